// The library page on a generated library of 100 000 songs, in one run:
//  - opening: the loader reading the library's data files, the page made and
//    its first view painted, beside `cat` reading the same data files to
//    /dev/null;
//  - local search: a keyword typed into the search box to the search view
//    painted with every result, beside `grep -ci` of the keyword over a file
//    of the same song titles.
// Both sides read files that are in the page cache (they were just written
// and are read by every round). Each side runs three times in fresh
// processes; medians of wall and CPU seconds are shown, and the ratios
// against the targets (open 10x cat, search 2x grep).
//
//   cmake --build build --target librarypage_bench && ./build/librarypage_bench [songs] [keyword]
#include "benchlibrary.h"
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "shell/fmlocalmanager.h"
#include "shell/fmlocalmanloader.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
// "openWall openCpu searchWall searchCpu songsFound".
int RunChild(const QString& Dir, const QString& Keyword) {
    SetApplicationFile(Dir + QStringLiteral("/ZynPlayer"));
    QElapsedTimer t;
    double cpu = ProcessCpuSeconds();
    t.start();
    TfmLocalManLoader loader;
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--child")) return RunChild(args[2], args[3]);

    BenchLibraryShape shape;
    if (args.size() >= 2) shape.Songs = std::max(1, args[1].toInt());
    // Matches one song in a hundred or so: a real result list to lay out.
    const QString keyword = args.size() >= 3 ? args[2] : QStringLiteral("song 00012");
    QTemporaryDir dir;
    SetApplicationFile(dir.path() + QStringLiteral("/ZynPlayer"));
    {
        TKvoMediaManager m;
        m.LoadLibrary();
        BuildBenchLibrary(m, shape);
        m.SaveLibrary(false);
    }
    QStringList dataFiles;
    for (const QFileInfo& fi : QDir(dir.path() + QStringLiteral("/Librarys")).entryInfoList(QDir::Files))
        dataFiles << fi.absoluteFilePath();
    const QString titles = dir.path() + QStringLiteral("/titles.txt");
    {
        QFile f(titles);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QTextStream out(&f);
        for (int i = 0; i < shape.Songs; ++i) out << SongTitle(i) << '\n';
    }

    BenchRuns openWall, openCpu, searchWall, searchCpu, catWall, catCpu, grepWall, grepCpu;
    QString found;
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path(), keyword});
        child.waitForFinished(-1);
        const QStringList v = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        if (v.size() < 5) {
            std::fprintf(stderr, "the page's run failed\n");
            return 1;
        }
        openWall.Add(v[0].toDouble());
        openCpu.Add(v[1].toDouble());
        searchWall.Add(v[2].toDouble());
        searchCpu.Add(v[3].toDouble());
        found = v[4];
        const auto [cw, cc] = RunMeasured(QStringList{QStringLiteral("cat")} + dataFiles);
        catWall.Add(cw);
        catCpu.Add(cc);
        const auto [gw, gc] = RunMeasured({QStringLiteral("grep"), QStringLiteral("-ci"), keyword, titles});
        grepWall.Add(gw);
        grepCpu.Add(gc);
    }
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-ci"), keyword, titles});
    grep.waitForFinished(-1);
    std::printf("librarypage_bench: %d songs in %lld data files, keyword \"%s\": page found %s, grep counted %s\n",
                shape.Songs, static_cast<long long>(dataFiles.size()), qPrintable(keyword), qPrintable(found),
                qPrintable(QString::fromLocal8Bit(grep.readAllStandardOutput()).trimmed()));
    auto line = [](const char* what, const char* peer, const BenchRuns& w, const BenchRuns& c, const BenchRuns& pw,
                   const BenchRuns& pc, double target) {
        const double ratio = w.Median() / std::max(1e-9, pw.Median());
        std::printf("  %s: page %.3f s wall (%.3f s CPU), %s %.4f s wall (%.4f s CPU); ratio %.1fx wall, %.1fx CPU "
                    "(target %.0fx: %s)\n",
                    what, w.Median(), c.Median(), peer, pw.Median(), pc.Median(), ratio,
                    c.Median() / std::max(1e-9, pc.Median()), target, ratio <= target ? "met" : "missed");
    };
    line("open to first painted view", "cat", openWall, openCpu, catWall, catCpu, 10);
    line("search to results painted", "grep -ci", searchWall, searchCpu, grepWall, grepCpu, 2);
    return 0;
}
