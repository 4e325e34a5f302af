// Long now-playing lists through the program core, as the now-playing page
// drives it, beside `wc -l` reading the same M3U file:
//  - add: Add Local Songs of an M3U of N entries (the entries' files
//    checked, their tags read, the list saved at the end), from the call
//    until the last turn of the event loop added the last entry;
//  - step: one song start (Next: the song opened and started, the play
//    counted, the caches' look for work to do), from the call until the
//    start was told and the posted work after it ran; the median of ten;
//  - step with downloaded songs: the same once three entries spread over
//    the list are songs the list downloaded (a file of their own and the
//    link they came from), which the caches look at at every start;
//  - search: the search box's look for a song in the list (the entry
//    before the last), from the call until its index was handed over, and
//    the longest turn of the event loop meanwhile;
//  - song change: a song's length corrects its entry (the list's
//    OnSongChanged, as the play core raises it) with the list full, and
//  - delete: one entry deleted and the list saved, as the page does;
//    for both, the longest the event loop went without a turn from the
//    call until the list was saved (the window's freeze), and the time
//    until the save was on disk;
//  - clear: More > Clear (the list emptied and saved), the call, and the
//    longest turn of the event loop until the old entries were freed
//    (on a thread) and the time until then;
//  - the peer: `wc -l` counting the lines of the same M3U (its process
//    start included: a user runs it so).
// The entries are one short MP3 of N lines, so the tag reads hit the page
// cache on both sides. The memory the list takes per entry (resident size
// after the add, less before it) is shown too, and the resident size
// before the add, with the list full and after Clear (its entries freed).
//
//   nowplaying_list_bench [rounds=3] [sizes=10000,100000,1000000]
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/zynprogram.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the event loop until Done.
template <class Done>
void RunUntil(Done&& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// Runs Work, then the event loop until Done: the longest stretch without a
// turn of the loop (a 1 ms timer notes each turn), and the time to Done.
template <class Work, class Done>
std::pair<double, double> LongestGapUntil(Work&& work, Done&& done) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.nsecsElapsed() - last);
        last = clock.nsecsElapsed();
    });
    clock.start();
    tick.start();
    work();
    RunUntil(done);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return {longest / 1e9, clock.nsecsElapsed() / 1e9};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", qgetenv("SDL_AUDIODRIVER").isEmpty() ? "disk" : qgetenv("SDL_AUDIODRIVER"));
    if (qgetenv("SDL_DISKAUDIOFILE").isEmpty()) qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QList<int> sizes;
    for (const QString& s : QString::fromLocal8Bit(argc > 2 ? argv[2] : "10000,100000,1000000").split(','))
        if (s.toInt() > 0) sizes << s.toInt();
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/nowplaying_list_bench_XXXXXX"));
    SetApplicationFile(dir.filePath(QStringLiteral("ZynPlayer")));
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=30", "-c:a", "libmp3lame",
                                     "-b:a", "64k", "-metadata", "title=Song", "-metadata", "artist=Band", song}) !=
        0) {
        std::fprintf(stderr, "ffmpeg could not make the song\n");
        return 1;
    }
    CreateGlobalResource();
    bool ok = true;
    for (int n : sizes) {
        const QString m3u = dir.filePath(QStringLiteral("list%1.m3u").arg(n));
        {
            QFile f(m3u);
            if (!f.open(QIODevice::WriteOnly)) return 1;
            QByteArray text = "#EXTM3U\n";
            const QByteArray line = QFile::encodeName(song) + '\n';
            text.reserve(qsizetype(line.size()) * n + 8);
            for (int i = 0; i < n; ++i) text += line;
            f.write(text);
        }
        BenchRuns add, step, stepDownloaded, searchGap, searchDone, clear, clearGap, clearFreed, wc, perEntry,
            changeGap, changeSaved, deleteGap, deleteSaved, rssBefore, rssFull, rssCleared;
        auto ours = [&](int) {
            QFile::remove(dir.filePath(QStringLiteral("Playlist.dat")));
            auto core = std::make_unique<TKvoProgramCore>(ProgramCoreSettings());
            TKvoCoreNowPlaying& part = core->NowPlaying();
            TKvoSimplePlaylistManager* list = part.NowPlayingList.get();
            part.Load();
            const long before = ResidentKb();
            QElapsedTimer t;
            t.start();
            part.AddFiles({m3u});
            RunUntil([&] { return !part.IsAdding(); });
            add.Add(Seconds(t));
            RunUntil([&] { return !part.IsSaving(); });
            const long full = ResidentKb();
            perEntry.Add(double(full - before) * 1024.0 / n);
            rssBefore.Add(before / 1024.0);
            rssFull.Add(full / 1024.0);
            if (list->GetCount() != n) {
                std::fprintf(stderr, "the list took %d of %d entries\n", list->GetCount(), n);
                ok = false;
            }
            int started = 0;
            QObject::connect(core.get(), &TKvoProgramCore::SongStarted, core.get(), [&] { ++started; });
            part.PlayIndex(n / 2);
            RunUntil([&] { return started >= 1; });
            BenchRuns steps;
            for (int s = 0; s < 10; ++s) {
                const int wanted = started + 1;
                t.start();
                list->Next();
                RunUntil([&] { return started >= wanted; });
                // The posted look for caching work that follows a start.
                QCoreApplication::processEvents();
                steps.Add(Seconds(t));
            }
            step.Add(steps.Median());
            // A few entries become songs the list downloaded.
            for (int k = 1; k <= 3; ++k) {
                TKvoSimplePlaylistItem* e = list->GetItem(int(qint64(n) * k / 4));
                const QString own = dir.filePath(QStringLiteral("downloaded%1.mp3").arg(k));
                if (!QFile::exists(own)) QFile::copy(song, own);
                e->FilePath = own;
                TKvoSongSearchSongLinksGroupItem* g = e->LinkGroups->AddGroupItem();
                g->Result->SearchKeyword = e->Title;
                g->Result->AddUrl(QStringLiteral("http://127.0.0.1:9/downloaded%1.mp3").arg(k), QString(), 0, 0);
                e->SelectedLink = 0;
            }
            BenchRuns downloadedSteps;
            for (int s = 0; s < 10; ++s) {
                const int wanted = started + 1;
                t.start();
                list->Next();
                RunUntil([&] { return started >= wanted; });
                QCoreApplication::processEvents();
                downloadedSteps.Add(Seconds(t));
            }
            stepDownloaded.Add(downloadedSteps.Median());
            // The search box's look for the song of the entry before the last.
            list->GetItem(n - 2)->Title = QStringLiteral("Wanted Song");
            int found = -2;
            auto look = LongestGapUntil(
                [&] { part.FindKeyword(QStringLiteral("wanted song"), core.get(), [&](int i) { found = i; }); },
                [&] { return found != -2; });
            searchGap.Add(look.first);
            searchDone.Add(look.second);
            if (found != n - 2) {
                std::fprintf(stderr, "the search found %d, not %d\n", found, n - 2);
                ok = false;
            }
            part.StopPlayback();
            RunUntil([&] { return !part.IsSaving(); });
            // The song change: an entry's length corrected, as the play
            // core tells of it.
            auto change = LongestGapUntil(
                [&] {
                    list->GetItem(n / 2)->Duration += 1;
                    list->OnSongChanged(list);
                },
                [&] { return !part.IsSaving(); });
            changeGap.Add(change.first);
            changeSaved.Add(change.second);
            auto removal = LongestGapUntil(
                [&] {
                    part.DeleteRows({n / 3});
                    part.Save();
                },
                [&] { return !part.IsSaving(); });
            deleteGap.Add(removal.first);
            deleteSaved.Add(removal.second);
            if (list->GetCount() != n - 1) ok = false;
            // The clear: the call itself, and the longest turn until the
            // empty list is saved and the old entries are freed.
            auto cleared = LongestGapUntil(
                [&] {
                    t.start();
                    part.Clear();
                    clear.Add(Seconds(t));
                },
                [&] { return !part.IsSaving() && !list->IsFreeingEntries(); });
            clearGap.Add(cleared.first);
            clearFreed.Add(cleared.second);
            rssCleared.Add(ResidentKb() / 1024.0);
            if (list->GetCount() != 0) ok = false;
        };
        auto theirs = [&](int) { wc.Add(RunMeasured({"wc", "-l", m3u}).first); };
        std::printf("now-playing list of %d entries (one MP3), %d rounds, sides alternating\n", n, rounds);
        PrintLoadAverage("before");
        Alternate(rounds, ours, theirs);
        PrintLoadAverage("after");
        const QByteArray tag = QByteArray::number(n);
        PrintComparison(("add M3U of " + tag + " entries").constData(), "s", add, "wc -l of the M3U", wc);
        PrintComparison(("song start in a list of " + tag).constData(), "s", step, "wc -l of the M3U", wc);
        PrintComparison(("song start in a list of " + tag + " with 3 downloaded songs").constData(), "s",
                        stepDownloaded, "wc -l of the M3U", wc);
        PrintComparison(("search for the song before the last of " + tag + ": longest turn").constData(), "s",
                        searchGap, "wc -l of the M3U", wc);
        PrintRuns("search: until found", searchDone, "s");
        PrintComparison(("song change in a list of " + tag + ": longest turn").constData(), "s", changeGap,
                        "wc -l of the M3U", wc);
        PrintRuns("song change: until saved", changeSaved, "s");
        PrintComparison(("delete one of " + tag + ": longest turn").constData(), "s", deleteGap, "wc -l of the M3U",
                        wc);
        PrintRuns("delete one: until saved", deleteSaved, "s");
        PrintComparison(("clear a list of " + tag).constData(), "s", clear, "wc -l of the M3U", wc);
        PrintComparison(("clear a list of " + tag + ": longest turn").constData(), "s", clearGap, "wc -l of the M3U",
                        wc);
        PrintRuns("clear: until saved and freed", clearFreed, "s");
        PrintRuns("resident bytes per entry after the add", perEntry, "B");
        PrintRuns("resident before the add", rssBefore, "MB");
        PrintRuns("resident with the list full", rssFull, "MB");
        PrintRuns("resident after Clear", rssCleared, "MB");
    }
    return ok ? 0 : 2;
}
