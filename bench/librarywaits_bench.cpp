// The library's long maintenance at 100 000 songs (the benchmarks' library,
// its folders and files made empty on disk, every 50th folder and every
// 97th file left out): Remove Missing Files from the command to the last
// gone song removed, and Clear Library from the command to the last item
// freed, each with the longest turn of the event loop meanwhile; beside
// `find` listing the same files (what the removal asks the disk). Each
// round builds the library afresh; rounds alternate which side goes first.
//
//   librarywaits_bench [songs=100000] [rounds=3]
#include "benchlibrary.h"
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

bool Gone(int Album, int Song) { return Album % 50 == 0 || (Song >= 0 && Song % 97 == 0); }

QString FileOf(const BenchLibraryShape& S, int Song) {
    return S.Root + QStringLiteral("/Album %1/").arg(Song % S.Albums(), 5, 10, QLatin1Char('0')) + SongTitle(Song) +
           QStringLiteral(".mp3");
}

bool MakeFiles(const BenchLibraryShape& S) {
    for (int a = 0; a < S.Albums(); ++a)
        if (!Gone(a, -1) && !QDir().mkpath(S.Root + QStringLiteral("/Album %1").arg(a, 5, 10, QLatin1Char('0'))))
            return false;
    for (int i = 0; i < S.Songs; ++i) {
        if (Gone(i % S.Albums(), i)) continue;
        const int fd = ::open(QFile::encodeName(FileOf(S, i)).constData(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) return false;
        ::close(fd);
    }
    return true;
}

// The event loop runs until Done; the longest stretch between two turns of
// it is kept (a 2 ms timer notes each turn).
struct LoopRun {
    double Seconds = 0;
    qint64 LongestMs = 0;
};
LoopRun RunLoopUntil(const std::function<void()>& Begin, const std::function<bool()>& Done) {
    QElapsedTimer clock, gap;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
    clock.start();
    gap.start();
    tick.start();
    Begin();
    while (!Done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    longest = std::max(longest, gap.elapsed());
    return LoopRun{clock.nsecsElapsed() / 1e9, longest};
}

struct Library {
    std::unique_ptr<TKvoMediaCenter> Center;
    std::unique_ptr<TKvoSongsManager> Songs;
    TKvoMediaManager* Media() const { return Center->LocalMan()->MediaManager.get(); }
};

std::unique_ptr<Library> OpenLibrary(const QString& Work, const BenchLibraryShape& S) {
    auto l = std::make_unique<Library>();
    QDir(Work).removeRecursively();
    QDir().mkpath(Work);
    l->Center = std::make_unique<TKvoMediaCenter>();
    l->Center->SetWorkPath(Work + QLatin1Char('/'));
    l->Songs = std::make_unique<TKvoSongsManager>();
    l->Songs->SetMediaCenter(l->Center.get());
    l->Songs->OpenLibrary();
    // No save while it is measured.
    l->Songs->TickCount = [] { return 1000u; };
    l->Songs->AutoSaveInterval = 24 * 3600 * 1000;
    l->Songs->LargeLibraryInterval = 24 * 3600 * 1000;
    BuildBenchLibrary(*l->Media(), S);
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchLibraryShape shape;
    shape.Songs = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/librarywaits_bench_XXXXXX"));
    SetApplicationFile(dir.path() + QStringLiteral("/program/ZynPlayer"));
    QDir().mkpath(dir.path() + QStringLiteral("/program"));
    shape.Root = dir.path() + QStringLiteral("/music");
    std::printf("making the files of %d songs...\n", shape.Songs);
    if (!MakeFiles(shape)) {
        std::fprintf(stderr, "could not make the files\n");
        return 1;
    }
    const QString work = dir.path() + QStringLiteral("/library");
    BenchRuns remove, removeGap, clear, clearGap, find;
    int left = 0;
    std::vector<std::function<void()>> sides = {
        [&] {
            auto l = OpenLibrary(work, shape);
            const LoopRun r = RunLoopUntil([&] { l->Songs->RemoveMissingFiles(); },
                                           [&] { return !l->Songs->RemovingMissingFiles(); });
            remove.Add(r.Seconds);
            removeGap.Add(r.LongestMs / 1000.0);
            left = l->Media()->Songs()->SongCount();
            l->Songs->CloseLibrary();
        },
        [&] {
            auto l = OpenLibrary(work, shape);
            const LoopRun r =
                RunLoopUntil([&] { l->Songs->ClearLibrary(); }, [&] { return !l->Songs->ClearingLibrary(); });
            clear.Add(r.Seconds);
            clearGap.Add(r.LongestMs / 1000.0);
            l->Songs->CloseLibrary();
        },
        [&] {
            const ToolRun r = RunTool({"find", shape.Root, "-type", "f"});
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
    std::printf("%d songs, %d left after the removal; %d rounds, sides rotating\n", shape.Songs, left, rounds);
    PrintComparison("Remove Missing Files, command to the end", "s", remove, "find -type f (listing only)", find);
    PrintComparison("Remove Missing Files, longest turn", "s", removeGap, "Clear Library, longest turn", clearGap);
    PrintComparison("Clear Library, command to the last item freed", "s", clear, "find -type f (listing only)", find);
    return 0;
}
