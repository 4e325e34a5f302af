// The library page on a generated library of 100 000 songs, in one run:
//  - opening: the loader reading the library's data files, the page made and
//    its first view painted, beside `cat` reading the same data files to
//    /dev/null;
//  - local search: a keyword typed into the search box to the search view
//    painted with every result, beside `grep -ci` of the keyword over a file
//    of the texts the search matches, each song's title, artist and album on
//    a line (its count written to a file: with its output
//    on /dev/null grep stops at the first match). The keyword is typed once
//    the page has settled, as a user types it: two seconds after the window
//    showed, with the work the page leaves for idle time (the search's
//    prepared texts) done. A search typed right after the first paint, which
//    finishes that work first, is shown on a line of its own for information.
// Process start-up counts on neither side: the page's times start inside its
// running process (a fresh one each round), and each tool's start is taken
// off by a run of the same tool over an empty file in the same round. The
// tools read their input 16 times over (the data files named 16 times, the
// titles file 16 copies long) and their time, less that start, is divided
// by 16, so that their reading and matching, not their start, make most of
// what is timed.
// The page's program folder holds the program's own language tables, skins
// and pictures (links to the build's program folder), so it paints its texts
// and pictures as the program does.
// Both sides read files that are in the page cache (they were just written
// and are read by every round). Rounds alternate which side goes first (the
// page's two runs, then the tools, or the other way round); minimum, median
// and maximum of wall and CPU time and the load average are shown, and the
// ratios against the targets (open at most 10x cat's time, search at most
// 2x grep's).
//
//   cmake --build build --target librarypage_bench
//   ./build/librarypage_bench [songs] [keyword] [rounds=5] [--keep dir]
// --keep makes the library in dir and leaves it there, for profiling one
// page run:  ./build/librarypage_bench --child dir keyword settled
#include "benchlibrary.h"
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/fmlocalmanloader.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// CPU seconds (user and system) of this process so far: the page's search
// runs on a thread of its own, so the whole process is counted.
double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return CpuSeconds(ru);
}

// One fresh process: open, paint, search, paint. Prints
// "openWall openCpu searchWall searchCpu songsFound". Settled: the keyword
// is typed when the page has settled; otherwise right after the first paint.
int RunChild(const QString& Dir, const QString& Keyword, bool Settled) {
    SetApplicationFile(Dir + QStringLiteral("/ZynPlayer"));
    QElapsedTimer t;
    double cpu = ProcessCpuSeconds();
    t.start();
    TfmLocalManLoader loader;
    loader.BeginOpenLibrary();
    TfmLocalManager* page = loader.CreateLibraryPage();
    page->resize(1000, 700);
    page->show();
    loader.OpenLibrary();
    // Painted as a window is painted, into its backing store: the window is
    // shown (exposed) and painted here, and later paints reuse its store (a
    // grab would paint each time into a fresh picture, a cost no window on
    // a screen pays).
    QCoreApplication::processEvents();
    page->repaint();
    const double openWall = t.nsecsElapsed() / 1e9, openCpu = ProcessCpuSeconds() - cpu;

    TKvoSongSearcher* searcher = loader.SongsManager()->LocalSongSearcher.get();
    if (Settled) {
        // Bounded: a page that never settles is measured as it is then.
        while ((searcher->IndexPending() || t.elapsed() < 2000) && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
    }
    bool done = false;
    auto pageDone = searcher->OnSearchDone;
    searcher->OnSearchDone = [&](TUltraComponent* s) {
        pageDone(s);
        done = true;
    };
    cpu = ProcessCpuSeconds();
    t.restart();
    page->cbSearch->setEditText(Keyword);
    page->SearchLocalSongs();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    page->repaint();
    const double searchWall = t.nsecsElapsed() / 1e9, searchCpu = ProcessCpuSeconds() - cpu;
    std::printf("%.4f %.4f %.4f %.4f %d\n", openWall, openCpu, searchWall, searchCpu, searcher->SongResultCount());
    loader.CloseLibrary();
    return 0;
}

// The program folder's shipped files, beside the library: the page reads its
// texts and pictures from there.
bool LinkProgramFiles(const QString& Dir) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/program/");
    for (const char* name : {"Languages", "Images", "Skins"}) {
        const QString from = program + QLatin1String(name), to = Dir + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo(to).isSymLink()) QFile::remove(to);  // a kept folder's link of an earlier run
        if (!QFileInfo(from).isDir() || !QFile::link(from, to)) {
            std::fprintf(stderr, "cannot give the page the program's %s (build the program_pictures target)\n", name);
            return false;
        }
    }
    return true;
}

struct TChildRun {
    double OpenWall = 0, OpenCpu = 0, SearchWall = 0, SearchCpu = 0;
    QString Found;
};

bool RunChildProcess(const QString& Dir, const QString& Keyword, bool Settled, TChildRun& Run) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), Dir, Keyword,
                 Settled ? QStringLiteral("settled") : QStringLiteral("early")});
    child.waitForFinished(-1);
    const QStringList v = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (v.size() < 5) return false;
    Run = {v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4]};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--child"))
        return RunChild(args[2], args[3], args.size() < 5 || args[4] != QLatin1String("early"));

    QStringList plain = args.mid(1);
    QString keep;
    if (const qsizetype k = plain.indexOf(QStringLiteral("--keep")); k >= 0 && k + 1 < plain.size()) {
        keep = QDir(plain[k + 1]).absolutePath();
        plain.remove(k, 2);
    }
    BenchLibraryShape shape;
    if (plain.size() >= 1) shape.Songs = std::max(1, plain[0].toInt());
    // Matches one song in a hundred or so: a real result list to lay out.
    const QString keyword = plain.size() >= 2 ? plain[1] : QStringLiteral("song 00012");
    const int rounds = plain.size() >= 3 ? std::max(1, plain[2].toInt()) : 5;
    QTemporaryDir temp;
    if (!keep.isEmpty() && !QDir().mkpath(keep)) return 1;
    const QString dir = keep.isEmpty() ? temp.path() : keep;
    SetApplicationFile(dir + QStringLiteral("/ZynPlayer"));
    if (!LinkProgramFiles(dir)) return 1;
    {
        TKvoMediaManager m;
        m.LoadLibrary();
        BuildBenchLibrary(m, shape);
        m.SaveLibrary(false);
    }
    QStringList dataFiles;
    for (const QFileInfo& fi : QDir(dir + QStringLiteral("/Librarys")).entryInfoList(QDir::Files))
        dataFiles << fi.absoluteFilePath();
    // The texts the page's search matches: each song's title, artist and
    // album, one song a line.
    const QString titles = dir + QStringLiteral("/titles.txt");
    {
        TKvoMediaManager m;
        m.LoadLibrary();
        QFile f(titles);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QTextStream out(&f);
        QString artist, album;
        for (int i = 0; i < m.Songs()->SongCount(); ++i) {
            TKvoSongItem* song = m.Songs()->GetSong(i);
            song->GetArtistName(artist);
            song->GetAlbumName(album);
            out << song->Title() << '\t' << artist << '\t' << album << '\n';
        }
    }

    // In milliseconds.
    BenchRuns openWall, openCpu, searchWall, searchCpu, earlyWall, earlyCpu, catWall, catCpu, grepWall, grepCpu;
    QString found;
    int grepCounted = -1;  // per copy
    bool failed = false;
    // A tool's run less its start: the same tool over an empty file, in the
    // same round, as the page's times start inside its running process.
    const QString empty = dir + QStringLiteral("/empty.txt");
    {
        QFile f(empty);
        if (!f.open(QIODevice::WriteOnly)) return 1;
    }
    // The tools read their input many times over, so that the reading and
    // matching, not the start, make most of their time; the start is taken
    // off and the rest divided by the copies: one copy's work remains.
    constexpr int kCopies = 16;
    QStringList catFiles;
    for (int i = 0; i < kCopies; ++i) catFiles += dataFiles;
    const QString titleCopies = dir + QStringLiteral("/titles-copies.txt");
    {
        QFile in(titles), out(titleCopies);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return 1;
        const QByteArray one = in.readAll();
        for (int i = 0; i < kCopies; ++i) out.write(one);
    }
    // grep's count goes into a file: with its output on /dev/null grep stops
    // at the first match.
    const QByteArray grepOut = QFile::encodeName(dir + QStringLiteral("/grep.out"));
    auto toolWork = [](const QStringList& Run, const QStringList& Start, BenchRuns& Wall, BenchRuns& Cpu,
                       const char* Out = "/dev/null") {
        const ToolRun start = RunTool(Start, Out);
        const ToolRun run = RunTool(Run, Out);
        Wall.Add((run.Wall - start.Wall) * 1000 / kCopies);
        Cpu.Add((run.Cpu - start.Cpu) * 1000 / kCopies);
    };
    PrintLoadAverage("before");
    Alternate(
        rounds,
        [&](int) {
            TChildRun settled, early;
            if (failed) return;
            if (!RunChildProcess(dir, keyword, true, settled) || !RunChildProcess(dir, keyword, false, early)) {
                std::fprintf(stderr, "the page's run failed\n");
                failed = true;
                return;
            }
            openWall.Add(settled.OpenWall * 1000);
            openCpu.Add(settled.OpenCpu * 1000);
            searchWall.Add(settled.SearchWall * 1000);
            searchCpu.Add(settled.SearchCpu * 1000);
            earlyWall.Add(early.SearchWall * 1000);
            earlyCpu.Add(early.SearchCpu * 1000);
            found = settled.Found;
            if (early.Found != settled.Found) {
                std::fprintf(stderr, "the search right after opening found %s songs, once settled %s\n",
                             qPrintable(early.Found), qPrintable(settled.Found));
                failed = true;
            }
        },
        [&](int) {
            toolWork(QStringList{QStringLiteral("cat")} + catFiles, {QStringLiteral("cat"), empty}, catWall, catCpu);
            const QStringList grepArgs = {QStringLiteral("grep"), QStringLiteral("-ci"), keyword};
            toolWork(grepArgs + QStringList{titleCopies}, grepArgs + QStringList{empty}, grepWall, grepCpu,
                     grepOut.constData());
            QFile counted(QString::fromLocal8Bit(grepOut));
            if (counted.open(QIODevice::ReadOnly)) grepCounted = counted.readAll().trimmed().toInt() / kCopies;
        });
    PrintLoadAverage("after");
    if (failed) return 1;
    qint64 dataBytes = 0;
    for (const QString& f : dataFiles) dataBytes += QFileInfo(f).size();
    std::printf(
        "librarypage_bench: %d songs in %lld data files (%lld KB), titles %lld KB, keyword \"%s\": page found"
        " %s, grep counted %d; %d rounds; the tools read %d copies, their start (a run over an empty file)"
        " taken off\n",
        shape.Songs, static_cast<long long>(dataFiles.size()), static_cast<long long>(dataBytes / 1024),
        static_cast<long long>(QFileInfo(titles).size() / 1024), qPrintable(keyword), qPrintable(found), grepCounted,
        rounds, kCopies);
    // The targets bound the page's wall time: open at most 10x cat's, search
    // at most 2x grep's, so the ratio (the peer's time over ours) at least
    // 0.1x and 0.5x.
    PrintComparison("open to first painted view, wall", "ms", openWall, "cat", catWall, true, ">= 0.1x");
    PrintComparison("open to first painted view, CPU", "ms", openCpu, "cat", catCpu);
    PrintComparison("search to results painted, wall", "ms", searchWall, "grep -ci", grepWall, true, ">= 0.5x");
    PrintComparison("search to results painted, CPU", "ms", searchCpu, "grep -ci", grepCpu);
    std::printf("targets on wall time: open %s, search %s\n",
                openWall.Median() <= 10 * catWall.Median() ? "met" : "missed",
                searchWall.Median() <= 2 * grepWall.Median() ? "met" : "missed");
    // For information, no target.
    PrintComparison("search typed right after the first paint, wall", "ms", earlyWall, "grep -ci", grepWall);
    PrintComparison("search typed right after the first paint, CPU", "ms", earlyCpu, "grep -ci", grepCpu);
    return 0;
}
