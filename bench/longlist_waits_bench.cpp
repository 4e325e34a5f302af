// The waits of a long now-playing list in the program's own window (started
// as the program's main starts it), with a saved list of N entries of which
// six are songs the list downloaded (a file of their own and the link they
// came from):
//  - read: the start's read of the saved list, from the window's start
//    until every entry is in the list, and the longest turn of the event
//    loop meanwhile; beside `wc -l` reading the same file;
//  - save as playlist: the page's Save as Playlist of the whole list into
//    the library, twice in a row (the second asked for while the first
//    fills), the longest turn until both playlists are filled, and the
//    time until then;
//  - download start: a search result's download begun on the download
//    page (a short song from nginx on loopback), the longest turn until
//    the download ended and the finished song, played from the list as the
//    download settings say, was saved with the list;
//  - quit after play: three songs played (no entry added, removed or
//    moved), then the quit: how long the quit took, the bytes the process
//    wrote meanwhile, and whether the list's file was put anew.
// With ZYN_GAP_STACKS=<ms> set, the window thread's stack is printed while
// its loop goes longer than that without a turn.
//
//   longlist_waits_bench [entries=1000000] [rounds=1]
#include "benchstats.h"
#include "benchtools.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/centerpages.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "support/loopgaps.h"
#include "support/testservers.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/stat.h>

// The tests' loopback servers.
#include "../tests/support/testservers.cpp"

namespace {

bool LongListWait(const std::function<bool()>& Done, int TimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > TimeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(200);
    }
    return true;
}

void LongListPump(int Ms) {
    QElapsedTimer t;
    t.start();
    LongListWait([&] { return t.elapsed() >= Ms; }, Ms + 1000);
}

// The bytes this process wrote to storage so far (/proc/self/io).
qint64 LongListWrittenBytes() {
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    return 0;
}

struct LongListStamp {
    ino_t Inode = 0;
    qint64 Mtime = 0;
};
LongListStamp LongListStampOf(const QString& Path) {
    struct stat st {};
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0) return {};
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool LongListLinkFiles(const QString& Dir) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/program/");
    for (const char* name : {"Languages", "Skins", "Images"}) {
        const QString from = program + QLatin1String(name), to = Dir + QLatin1Char('/') + QLatin1String(name);
        if (!QFile::exists(to) && !QFile::link(from, to)) {
            std::fprintf(stderr, "cannot give the program its %s (build the program_pictures target)\n", name);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "disk");
    if (qgetenv("SDL_DISKAUDIOFILE").isEmpty()) qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/longlist_waits_bench_XXXXXX"));
    const QString dir = work.filePath(QStringLiteral("program")), config = work.filePath(QStringLiteral("config"));
    const QString music = work.filePath(QStringLiteral("music")), downloads = work.filePath(QStringLiteral("down"));
    for (const QString& d : {dir, config, music, downloads}) QDir().mkpath(d);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    if (!LongListLinkFiles(dir)) return 1;
    SetApplicationFile(dir + QStringLiteral("/ZynPlayer"));

    const QString song = music + QStringLiteral("/song.mp3");
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=3", "-c:a", "libmp3lame",
                                     "-b:a", "64k", "-metadata", "title=Song", "-metadata", "artist=Band", song}) !=
        0) {
        std::fprintf(stderr, "ffmpeg could not make the song\n");
        return 1;
    }
    // The saved list, kept aside: each round starts from it.
    const QString saved = work.filePath(QStringLiteral("Playlist.saved"));
    const int kDownloaded = 6;
    QList<int> downloadedAt;
    {
        TKvoSimplePlaylistManager list;
        for (int i = 0; i < entries; ++i) {
            TKvoSimplePlaylistItem* e = list.AddNewItem();
            e->FilePath = song;
            e->Title = QStringLiteral("Song %1").arg(i);
            e->Artist = QStringLiteral("Band");
            e->Duration = 3000;
        }
        for (int k = 1; k <= kDownloaded; ++k) {
            const int at = int(qint64(entries - 1) * k / kDownloaded);
            downloadedAt << at;
            TKvoSimplePlaylistItem* e = list.GetItem(at);
            const QString own = music + QStringLiteral("/downloaded%1.mp3").arg(k);
            QFile::copy(song, own);
            e->FilePath = own;
            e->Title = QStringLiteral("Downloaded %1").arg(k);
            TKvoSongSearchSongLinksGroupItem* g = e->LinkGroups->AddGroupItem();
            g->Result->Title = e->Title;
            g->Result->SearchKeyword = e->Title;
            g->Result->AddUrl(QStringLiteral("http://127.0.0.1:9/downloaded%1.mp3").arg(k), QString(), 0, 0);
            e->SelectedLink = 0;
        }
        list.SaveToFile(saved);
    }
    const QString file = dir + QStringLiteral("/Playlist.dat");

    zyntest::NginxServer web;
    QByteArray data;
    {
        QFile f(song);
        if (f.open(QIODevice::ReadOnly)) data = f.readAll();
    }
    for (int round = 0; round < rounds; ++round) web.AddFile(QStringLiteral("songs/fetched%1.mp3").arg(round), data);
    if (!web.Start()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }

    BenchRuns read, readCounted, readGap, saveAs, saveAsGap, download, downloadGap, quit, quitWritten, rewritten, wc;
    bool ok = true;
    auto ours = [&](int round) {
        QFile::remove(file);
        QFile::copy(saved, file);
        QFile::remove(dir + QStringLiteral("/") + AppIniFileName());
        ResetLanguageSelection();
        FreeUltraGlobalRes();
        CreateUltraGlobalRes();
        FreeGlobalResource();
        CreateGlobalResource();
        TfmZynPlayer::ExitProcess = [](int) {};
        TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get();
        s->General->ShowTipsOfDay = false;
        s->General->MsgPrompt->ExitProgram = false;
        s->Download->DownloadTargetFolder = downloads + QStringLiteral("/");
        s->Download->DownloadSelectorVisible = false;

        QElapsedTimer t;
        t.start();
        std::unique_ptr<TfmZynPlayer> window(TfmZynPlayer::StartProgram());
        zyntest::LoopGapMeter gaps;
        gaps.Start();
        TKvoCoreNowPlaying& part = window->Core().NowPlaying();
        TKvoSimplePlaylistManager* list = part.NowPlayingList.get();
        double counted = -1;
        if (!LongListWait(
                [&] {
                    if (counted < 0 && part.ListEntriesRead() == entries) counted = t.nsecsElapsed() / 1e9;
                    for (int page : {cpPlayCenter, cpWebBrowser, cpLocalMan, cpSearchCenter, cpDownloadCenter})
                        if (!window->PageWidget(page)) return false;
                    return part.IsLoaded() && !part.IsReadingList() && list->GetCount() == entries;
                },
                600000)) {
            std::fprintf(stderr, "round %d: the list never came in (%d entries)\n", round, list->GetCount());
            ok = false;
            return;
        }
        gaps.Stop();
        read.Add(t.nsecsElapsed() / 1e9);
        readCounted.Add(counted);
        readGap.Add(gaps.Longest() / 1e3);
        LongListWait([&] { return !part.IsSaving(); }, 600000);
        window->ShowPage(cpPlayCenter);
        LongListPump(200);

        // Save as Playlist.
        auto* page = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
        gaps.Start();
        t.start();
        // Twice in a row: the second is asked for while the first fills.
        for (int k = 0; k < 2; ++k)
            if (page->SaveAsPlaylist(QStringLiteral("Long %1.%2").arg(round).arg(k)) < 0) {
                std::fprintf(stderr, "round %d: no playlist made\n", round);
                ok = false;
            }
        LongListWait([&] { return !page->IsSavingAsPlaylist(); }, 600000);
        gaps.Stop();
        saveAs.Add(t.nsecsElapsed() / 1e9);
        saveAsGap.Add(gaps.Longest() / 1e3);
        LongListPump(300);

        // A download begun.
        window->ShowPage(cpDownloadCenter);
        auto* downloadsPage = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
        TKvoOnlineSongLinkDataItem result;
        result.Title = QStringLiteral("Fetched %1").arg(round);
        result.Artist = QStringLiteral("Band");
        result.SearchKeyword = result.Title;
        result.FileSize = data.size();
        const QString url = web.Url(QStringLiteral("/songs/fetched%1.mp3").arg(round));
        result.AddUrl(url, url, 10, 1.0f);
        TUltraMultiLinkDownloadItem* job = downloadsPage->AddSearchResultJob(&result);
        if (!job) {
            std::fprintf(stderr, "round %d: no download made\n", round);
            ok = false;
            return;
        }
        const quint64 serial = job->Serial();
        LongListPump(200);
        gaps.Start();
        t.start();
        job->Start();
        if (!LongListWait([&] { return window->Core().Downloads().FindJob(serial) == nullptr; }, 60000)) {
            std::fprintf(stderr, "round %d: the download did not end\n", round);
            ok = false;
        }
        // A finished download is played from the list, which is saved.
        LongListPump(500);
        LongListWait([&] { return !part.IsSaving(); }, 600000);
        gaps.Stop();
        download.Add(t.nsecsElapsed() / 1e9);
        downloadGap.Add(gaps.Longest() / 1e3);

        // Songs played, nothing else done, then the quit.
        window->ShowPage(cpPlayCenter);
        int started = 0;
        QObject::connect(&window->Core(), &TKvoProgramCore::SongStarted, window.get(), [&] { ++started; });
        part.PlayIndex(downloadedAt[1]);
        LongListWait([&] { return started >= 1; }, 30000);
        for (int k = 0; k < 2; ++k) {
            const int wanted = started + 1;
            list->Next();
            LongListWait([&] { return started >= wanted; }, 30000);
        }
        LongListPump(300);
        part.StopPlayback();
        LongListWait([&] { return !part.IsSaving(); }, 600000);
        const int atQuit = list->GetCount();
        const LongListStamp before = LongListStampOf(file);
        const qint64 written = LongListWrittenBytes();
        t.start();
        window->CloseProgram();
        window.reset();
        quit.Add(t.nsecsElapsed() / 1e9);
        quitWritten.Add((LongListWrittenBytes() - written) / 1e6);
        const LongListStamp after = LongListStampOf(file);
        rewritten.Add(after.Inode != before.Inode ? 1 : 0);
        TKvoSimplePlaylistManager back;
        back.LoadFromFile(file);
        if (back.GetCount() != atQuit) {
            std::fprintf(stderr, "round %d: the saved list has %d entries\n", round, back.GetCount());
            ok = false;
        }
    };
    auto theirs = [&](int) { wc.Add(RunMeasured({"wc", "-l", saved}).first); };
    std::printf("now-playing list of %d entries (%d downloaded), %.0f MB saved, %d rounds\n", entries, kDownloaded,
                QFileInfo(saved).size() / 1e6, rounds);
    PrintLoadAverage("before");
    Alternate(rounds, ours, theirs);
    PrintLoadAverage("after");
    PrintComparison("read of the saved list at the start", "s", read, "wc -l of the saved list", wc);
    PrintRuns("read: every entry counted", readCounted, "s");
    PrintRuns("read: longest turn", readGap, "s");
    PrintRuns("save as playlist: until filled", saveAs, "s");
    PrintRuns("save as playlist: longest turn", saveAsGap, "s");
    PrintRuns("download start: until done", download, "s");
    PrintRuns("download start: longest turn", downloadGap, "s");
    PrintRuns("quit after play: the quit", quit, "s");
    PrintRuns("quit after play: MB written", quitWritten, "MB");
    PrintRuns("quit after play: list file put anew (1) or kept (0)", rewritten, "");
    return ok ? 0 : 2;
}
