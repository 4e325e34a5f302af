// The sync page over a long now-playing list, shown on the offscreen
// platform as the main window shows it, beside `stat` looking at the same
// files from a shell:
//  - first opening: the page made and shown; its first initialisation
//    takes the now-playing list (every song's file checked) a while later;
//    the longest the event loop went without a turn from the page's making
//    until every row was in and every state message of the sync engine was
//    handed out (the window's freeze), and the time from the first row to
//    the last;
//  - source box: the now-playing list chosen again in the source box with
//    the list shown (the rows there go first), the same two figures;
//  - the peer: `xargs stat` over a file that names the list's songs, one a
//    line (the file check of each song as a shell user makes it).
// The songs are one short MP3 named N times, so the file checks hit the
// kernel's caches on both sides.
//
//   syncpage_open_bench [rounds=3] [sizes=100000,1000000]
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "library/kvosynchronizecenter.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/zynprogram.h"
#include "shell/pages/sync/fmsynccenter.h"
#include "shell/pages/sync/syncitemmodel.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// The page on its own: nothing it asks of the rest of the program is done.
struct SyncBenchPageNeeds final : TKvoPageServices {
    void Notify(const QString&, const QString&) override {}
    void NotifyAt(QWidget*, const QString&, int) override {}
    void SearchLyricOnWeb(const QString&) override {}
    void SearchRingOnWeb(const QString&) override {}
    void ShowPage(int) override {}
    void StartSearch(const QString&, TKvoSearchStart) override {}
};

// Runs Work, then the event loop until Done: the longest stretch without a
// turn of the loop (a 1 ms timer notes each turn), the time from Work to
// Done, and the time from the first turn that Started held to Done.
template <class Work, class Started, class Done>
void MeasureLoad(Work&& work, Started&& started, Done&& done, BenchRuns& gap, BenchRuns& load) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, first = -1;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.nsecsElapsed() - last);
        last = clock.nsecsElapsed();
        if (first < 0 && started()) first = last;
    });
    clock.start();
    tick.start();
    work();
    if (first < 0 && started()) first = clock.nsecsElapsed();
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    gap.Add(longest / 1e9);
    load.Add((clock.nsecsElapsed() - std::max<qint64>(first, 0)) / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", qgetenv("SDL_AUDIODRIVER").isEmpty() ? "disk" : qgetenv("SDL_AUDIODRIVER"));
    if (qgetenv("SDL_DISKAUDIOFILE").isEmpty()) qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QList<int> sizes;
    for (const QString& s : QString::fromLocal8Bit(argc > 2 ? argv[2] : "100000,1000000").split(','))
        if (s.toInt() > 0) sizes << s.toInt();
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/syncpage_open_bench_XXXXXX"));
    SetApplicationFile(dir.filePath(QStringLiteral("ZynPlayer")));
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=5", "-c:a", "libmp3lame",
                                     "-b:a", "64k", song}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the song\n");
        return 1;
    }
    CreateGlobalResource();
    bool ok = true;
    for (int n : sizes) {
        const QString names = dir.filePath(QStringLiteral("names%1.txt").arg(n));
        {
            QFile f(names);
            if (!f.open(QIODevice::WriteOnly)) return 1;
            const QByteArray line = QFile::encodeName(song) + '\n';
            QByteArray text;
            text.reserve(qsizetype(line.size()) * n);
            for (int i = 0; i < n; ++i) text += line;
            f.write(text);
        }
        auto core = std::make_unique<TKvoProgramCore>(ProgramCoreSettings());
        TKvoSimplePlaylistManager* list = core->NowPlaying().NowPlayingList.get();
        for (int i = 0; i < n; ++i) {
            TKvoSimplePlaylistItem* e = list->AddNewItem();
            e->FilePath = song;
            e->Title = QStringLiteral("Song %1").arg(i);
            e->Duration = 5000;
        }
        SyncBenchPageNeeds needs;
        BenchRuns openGap, openLoad, chooseGap, chooseLoad, stat;
        auto ours = [&](int) {
            std::unique_ptr<TfmSyncCenter> page;
            int changes = 0;
            const auto allIn = [&] {
                return page && !page->IsLoading() && page->Model->rowCount() == n && changes >= n;
            };
            const auto started = [&] { return page && page->Model->rowCount() > 0; };
            MeasureLoad(
                [&] {
                    page = std::make_unique<TfmSyncCenter>(*core, needs);
                    page->SyncCenter->OnItemStateChanged = [&](auto*, TKvoSyncItem*) { ++changes; };
                    page->resize(1000, 640);
                    page->show();
                    page->ShowReady();
                },
                started, allIn, openGap, openLoad);
            changes = 0;
            page->cbLocalSongCatalog->setCurrentIndex(1);
            MeasureLoad([&] { page->cbLocalSongCatalogChange(); }, started, allIn, chooseGap, chooseLoad);
            if (page->Model->rowCount() != n || page->Model->Item(n - 1)->State() != sisWaitSync) {
                std::fprintf(stderr, "the page took %d of %d songs\n", page->Model->rowCount(), n);
                ok = false;
            }
        };
        auto theirs = [&](int) { stat.Add(RunMeasured({"xargs", "-d", "\n", "-a", names, "stat", "-c", "%s"}).first); };
        std::printf("sync page over a now-playing list of %d songs (one MP3), %d rounds, sides alternating\n", n,
                    rounds);
        PrintLoadAverage("before");
        Alternate(rounds, ours, theirs);
        PrintLoadAverage("after");
        const QByteArray tag = QByteArray::number(n);
        PrintComparison(("first opening over " + tag + ": longest turn").constData(), "s", openGap, "xargs stat", stat);
        PrintComparison(("first opening over " + tag + ": first row to last").constData(), "s", openLoad, "xargs stat",
                        stat);
        PrintComparison(("source box over " + tag + ": longest turn").constData(), "s", chooseGap, "xargs stat", stat);
        PrintComparison(("source box over " + tag + ": first row to last").constData(), "s", chooseLoad, "xargs stat",
                        stat);
    }
    return ok ? 0 : 2;
}
