// Import Folder through the whole program: the main window started as the
// program's main starts it (its pages, its now-playing list, its library
// views), the library page's Functions > Import Folder given one flat folder
// of small MP3s, once with nothing playing and once with a long song playing
// in Now Playing (SDL's disk driver into /dev/null, at the device's pace);
// beside `find` listing the same folder. Each import starts from an empty
// library (a fresh start of the window in a program folder of its own) and
// runs from the action until every file is a song of the library. Rounds
// alternate which side goes first.
//
//   programimport_bench [files=20000] [rounds=2]
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "mp3tree.h"
#include "platform/inifile.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/centerpages.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

bool ProgramImportWait(const std::function<bool()>& Done, int TimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > TimeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(200);
    }
    return true;
}

// The program's shipped files beside the program folder's (links to the
// build's program folder).
bool ProgramImportLinkFiles(const QString& Dir) {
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

struct ProgramImportResult {
    double Seconds = -1;
    int Songs = 0;
    bool Played = true;
};

// A fresh program folder and start of the window, the folder imported by the
// library page's action; with Song playing in Now Playing when given.
ProgramImportResult ImportThroughProgram(const QString& Root, const QString& Folder, int Files, const QString& Song) {
    ProgramImportResult r;
    const QString dir = Root + QStringLiteral("/program"), config = Root + QStringLiteral("/config");
    QDir(dir).removeRecursively();
    QDir(config).removeRecursively();
    QDir().mkpath(dir);
    QDir().mkpath(config);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Root + QStringLiteral("/data")));
    if (!ProgramImportLinkFiles(dir)) return r;
    SetApplicationFile(dir + QStringLiteral("/ZynPlayer"));
    ResetLanguageSelection();
    FreeUltraGlobalRes();
    CreateUltraGlobalRes();
    FreeGlobalResource();
    CreateGlobalResource();
    TfmZynPlayer::ExitProcess = [](int) {};
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
    {
        std::unique_ptr<TfmZynPlayer> window(TfmZynPlayer::StartProgram());
        if (!ProgramImportWait(
                [&] {
                    for (int page : {cpPlayCenter, cpWebBrowser, cpLocalMan, cpSearchCenter, cpDownloadCenter})
                        if (!window->PageWidget(page)) return false;
                    return true;
                },
                30000)) {
            std::fprintf(stderr, "the program's pages were not built\n");
            return r;
        }
        auto* page = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
        TKvoSongsManager* songs = window->LibraryPage() ? window->Core().Library().SongsManager.get() : nullptr;
        if (!page || !songs) return r;
        TKvoMediaManager* media = songs->LocalMan()->MediaManager.get();
        if (!Song.isEmpty()) {
            TKvoCoreNowPlaying& now = window->Core().NowPlaying();
            window->SwitchToPage(cpPlayCenter);
            now.AddFiles({Song});
            if (!ProgramImportWait([&] { return !now.IsAdding() && now.Entry(0).Valid; }, 20000)) return r;
            now.PlayIndex(0);
            if (!ProgramImportWait([&] { return now.IsPlaying(); }, 20000)) {
                std::fprintf(stderr, "the song did not play\n");
                return r;
            }
        }
        // Functions > Import Folder on the library page, as a person does it.
        window->SwitchToPage(cpLocalMan);
        const int before = media->Songs()->SongCount();
        page->ChooseFolder = [&] { return Folder; };
        QElapsedTimer t;
        t.start();
        page->actImportDirectory->trigger();
        const bool done =
            ProgramImportWait([&] { return media->Songs()->SongCount() - before >= Files; }, 30 * 60 * 1000);
        r.Seconds = t.nsecsElapsed() / 1e9;
        r.Songs = media->Songs()->SongCount() - before;
        if (!done) std::fprintf(stderr, "the import did not finish (%d songs)\n", r.Songs);
        if (!Song.isEmpty()) r.Played = window->Core().NowPlaying().IsPlaying();
        window->Core().NowPlaying().StopPlayback();
    }
    FreeGlobalResource();
    FreeUltraGlobalRes();
    qApp->setStyleSheet(QString());
    IniFile::FlushAll();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "disk");
    if (qgetenv("SDL_DISKAUDIOFILE").isEmpty()) qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/programimport_bench_XXXXXX"));
    std::printf("making %d files in one flat folder...\n", files);
    if (!MakeTree(dir.path(), files, 1)) {
        std::fprintf(stderr, "could not make the files (ffmpeg and lame are needed)\n");
        return 1;
    }
    const QString tree = dir.path() + QStringLiteral("/tree");
    const QString flat = dir.path() + QStringLiteral("/flat");
    QDir().mkpath(flat);
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray to = QFile::encodeName(flat + QLatin1Char('/') + it.fileName());
        if (::link(QFile::encodeName(file).constData(), to.constData()) != 0) return 1;
    }
    const QString song = dir.path() + QStringLiteral("/playing.mp3");
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=900:c=pink:a=0.3:r=44100", "-ac", "2",
                           "-c:a", "libmp3lame", "-b:a", "192k", song}) != 0) {
        std::fprintf(stderr, "could not make the song to play\n");
        return 1;
    }
    const QString work = dir.path() + QStringLiteral("/run");
    BenchRuns quiet, playing, find;
    int nQuiet = 0, nPlaying = 0;
    bool played = true;
    std::vector<std::function<void()>> sides = {
        [&] {
            const ProgramImportResult r = ImportThroughProgram(work, flat, files, QString());
            quiet.Add(r.Seconds);
            nQuiet = r.Songs;
        },
        [&] {
            const ProgramImportResult r = ImportThroughProgram(work, flat, files, song);
            playing.Add(r.Seconds);
            nPlaying = r.Songs;
            played = played && r.Played;
        },
        [&] {
            const ToolRun r = RunTool({"find", flat, "-type", "f", "-name", "*.mp3"});
            if (r.Status == 0) find.Add(r.Wall);
        },
    };
    PrintLoadAverage("before");
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k) {
            sides[(k + size_t(r)) % sides.size()]();
            std::fflush(stdout);
        }
    PrintLoadAverage("after");
    std::printf("%d files; songs: import %d, import with a song playing %d%s; %d rounds, sides rotating\n", files,
                nQuiet, nPlaying, played ? "" : " (the song stopped)", rounds);
    PrintComparison("program's Import Folder, a song playing", "s", playing, "program's Import Folder, nothing playing",
                    quiet);
    PrintComparison("program's Import Folder, nothing playing", "s", quiet, "find -type f (listing only)", find);
    PrintComparison("program's Import Folder, a song playing", "s", playing, "find -type f (listing only)", find);
    return 0;
}
