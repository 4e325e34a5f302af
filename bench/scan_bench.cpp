// The library scan: the drive scanner walking a music tree on its own thread
// (accelerated, every found file handed over to the main thread), once
// alone and once with the song getter reading each file's tags and frames,
// beside find(1) walking the same tree (the walk floor), find(1) testing
// each file's size as the scanner's size filter does (the same work), its
// parallel form (xargs -P starting one find per top folder, as many at once
// as our scan has threads walking), and TagLib reading the same files in
// this process (a walk with fts and FileRef with audio properties), on one
// thread and on as many. Everything warm: the tree is walked once before
// timing; rounds alternate which side goes first.
//
// Our scan starts no process, so the finds' start-up counts on neither side:
// each round the same commands run over empty folders (one find on an empty
// folder, and the same xargs -P over as many empty folders as there are top
// folders, so xargs's own start and its one find per folder, at the same
// parallelism), and the median of three such runs is taken off each find
// figure (a remainder below zero, the start-up's spread on a small tree,
// counts as none). What is left is find's walking.
//
//   scan_bench [files=50000] [folders=2000] [runs=5] [walk] [normal] [helpers=N]
//
// With "walk" only the walks are timed (find, find -size, the frame alone).
// The scan thread runs at idle priority, as in the program; on a machine
// busy with other work that makes it wait for free cores, which find at
// normal priority does not: "normal" runs it at find's priority instead.
// The frame also walks with no read-ahead helpers, for comparison
// ("helpers=N" sets how many the other walks have).
//
// The tree is made here by mp3tree.h: each file an ID3v2.3 tag, a few real
// MPEG frames from lame, then made sparse up to 4 MB.
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "foundation/messagewindow.h"
#include "foundation/ultrathread.h"
#include "library/kvolocalmanager.h"
#include "library/kvosonggetter.h"
#include "library/ultrascanframe.h"
#include "mp3tree.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <fts.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#ifdef ZYN_HAVE_TAGLIB
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace {

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The frame on a scan thread, the main thread serving its hand-overs from
// its event loop, as the program's main thread does while a scan runs.
bool gNormalPriority = false;
int gHelpers = 0;  // set in main: the frame's own number unless given

int OurWalk(const QString& tree, bool withGetter, TKvoSongGetter* getter, int helpers = gHelpers) {
    int found = 0;
    TUltraMessageWindow window(QStringLiteral("BenchReceiver"), [&](TMessage& m) {
        auto* frame = reinterpret_cast<TUltraScanFrame*>(m.WParam);
        ++found;
        if (withGetter) {
            getter->SetFileName(frame->CurrentFileName);
            getter->NormalizeNames();
        }
    });
    TUltraScanFrame frame;
    frame.ReceiverWindow = &window;
    frame.ScanAccelerated = true;
    frame.ReadAheadHelpers = helpers;
    frame.Mode = TUltraScanFrame::smMasks | TUltraScanFrame::smFolderList | TUltraScanFrame::smSubFolders;
    frame.Masks = QStringLiteral("*.MP3;*.WMA;");
    frame.FolderList = {tree};
    TUltraThread thread;
    thread.SetPriority(gNormalPriority ? QThread::NormalPriority : QThread::IdlePriority);
    thread.OnExecute = [&](TUltraThread*) { frame.Walk(); };
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    frame.SetRunning(true);
    thread.Resume();
    if (!thread.isFinished()) loop.exec();
    thread.WaitFor();
    return found;
}

// With `sizeFilter`, find looks at each file's size as the scan's size
// filter does (it drops files under 102400 bytes): one status per file, as
// the scanner needs.
int FindWalk(const QString& tree, bool sizeFilter = false) {
    QProcess p;
    QStringList args{tree};
    if (sizeFilter) args << QStringLiteral("-size") << QStringLiteral("+102399c");
    p.start(QStringLiteral("find"), args);
    p.waitForFinished(-1);
    const int lines = static_cast<int>(p.readAllStandardOutput().count('\n'));
    return sizeFilter ? lines : lines - 1;  // every entry below the root, or the files big enough
}

// The top folders of the tree, each a path.
QStringList TopFolders(const QString& tree) {
    QStringList out;
    for (const QString& name : QDir(tree).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) out << tree + name;
    return out;
}

// find's parallel form: one find per top folder, `jobs` at once (xargs -P),
// with the size test; the files it found. Its start-up is timed by the same
// run over a list of empty folders.
int FindParallel(const QString& listFile, const QString& outFile, int jobs) {
    RunTool({"xargs", "-a", listFile, "-P", QString::number(jobs), "-I{}", "find", "{}", "-size", "+102399c"},
            QFile::encodeName(outFile).constData());
    QFile out(outFile);
    return out.open(QIODevice::ReadOnly) ? static_cast<int>(out.readAll().count('\n')) : -1;
}

#ifdef ZYN_HAVE_TAGLIB
int TagLibWalk(const QString& tree);

// TagLib on `jobs` threads, each walking the next top folder not yet taken.
int TagLibParallel(const QStringList& tops, int jobs) {
    std::atomic<int> next{0}, total{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
            for (int i = next++; i < tops.size(); i = next++) total += TagLibWalk(tops[i]);
        });
    for (auto& t : threads) t.join();
    return total;
}

int TagLibWalk(const QString& tree) {
    const QByteArray root = QFile::encodeName(tree);
    char* paths[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* fts = fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!fts) return -1;
    int n = 0;
    while (FTSENT* e = fts_read(fts)) {
        if (e->fts_info != FTS_F) continue;
        TagLib::FileRef ref(e->fts_path, true, TagLib::AudioProperties::Average);
        if (TagLib::Tag* tag = ref.tag()) {
            const TagLib::String t = tag->title();
            (void)t;
        }
        if (ref.audioProperties()) ++n;
    }
    fts_close(fts);
    return n;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    bool walkOnly = false;
    gHelpers = TUltraScanFrame().ReadAheadHelpers;
    for (int i = 4; i < argc; ++i) {
        walkOnly = walkOnly || QByteArray(argv[i]) == "walk";
        gNormalPriority = gNormalPriority || QByteArray(argv[i]) == "normal";
        if (QByteArray(argv[i]).startsWith("helpers=")) gHelpers = QByteArray(argv[i]).mid(8).toInt();
    }
    QTemporaryDir dir;
    SetApplicationFile(dir.path() + QStringLiteral("/ZynPlayer"));
    std::printf("making %d files in %d folders...\n", files, folders);
    if (!MakeTree(dir.path(), files, folders)) {
        std::fprintf(stderr, "could not make the tree (ffmpeg and lame are needed)\n");
        return 1;
    }
    const QString tree = dir.path() + QStringLiteral("/tree/");
    FindWalk(tree);  // warms the page cache for every side

    TKvoMediaCenter center;
    TKvoSongGetter getter;
    getter.SetMediaCenter(&center);
    const QStringList tops = TopFolders(tree);
    const QString topList = dir.path() + QStringLiteral("/tops.txt");
    {
        QFile f(topList);
        f.open(QIODevice::WriteOnly);
        f.write(tops.join(QLatin1Char('\n')).toLocal8Bit() + "\n");
    }
    // As many empty folders as top folders, for the finds' start-up.
    const QString emptyRoot = dir.path() + QStringLiteral("/empty/");
    const QString emptyList = dir.path() + QStringLiteral("/empties.txt");
    {
        QStringList empties;
        for (int i = 0; i < tops.size(); ++i) {
            empties << emptyRoot + QString::number(i);
            QDir().mkpath(empties.last());
        }
        QFile f(emptyList);
        f.open(QIODevice::WriteOnly);
        f.write(empties.join(QLatin1Char('\n')).toLocal8Bit() + "\n");
    }
    const QString emptyFolder = emptyRoot + QStringLiteral("0");
    const int jobs = gHelpers + 1;
    BenchRuns find, findSize, findPar, walk, walkAlone, tags, taglib, taglibPar, findStart, findParStart;
    int nFind = 0, nFindSize = 0, nFindPar = 0, nWalk = 0, nWalkAlone = 0, nTags = 0, nTagLib = -1, nTagLibPar = -1;
    std::printf(
        "scan thread at %s priority with %d read-ahead helpers (%d threads walking); find and TagLib on one"
        " thread, their parallel forms on %d; %d rounds, sides alternating\n",
        gNormalPriority ? "normal" : "idle", gHelpers, gHelpers + 1, jobs, runs);
    PrintLoadAverage("before");
    long rssWalk = 0, rssTags = 0;
    auto ours = [&](int) {
        QElapsedTimer t;
        t.start();
        nWalk = OurWalk(tree, false, &getter);
        walk.Add(Seconds(t));
        rssWalk = std::max(rssWalk, PeakRssKb());
        t.restart();
        nWalkAlone = OurWalk(tree, false, &getter, 0);
        walkAlone.Add(Seconds(t));
        if (walkOnly) return;
        t.restart();
        nTags = OurWalk(tree, true, &getter);
        tags.Add(Seconds(t));
        rssTags = std::max(rssTags, PeakRssKb());
    };
    auto theirs = [&](int) {
        // The start-up of this round: one find, and the parallel run, each
        // over empty folders (the median of three runs of each).
        QElapsedTimer t;
        BenchRuns one, par;
        for (int i = 0; i < 3; ++i) {
            t.start();
            FindWalk(emptyFolder, true);
            one.Add(Seconds(t));
            t.start();
            FindParallel(emptyList, dir.path() + QStringLiteral("/found-empty.txt"), jobs);
            par.Add(Seconds(t));
        }
        findStart.Add(one.Median());
        findParStart.Add(par.Median());
        t.start();
        nFind = FindWalk(tree);
        find.Add(std::max(0.0, Seconds(t) - one.Median()));
        t.restart();
        nFindSize = FindWalk(tree, true);
        findSize.Add(std::max(0.0, Seconds(t) - one.Median()));
        t.restart();
        nFindPar = FindParallel(topList, dir.path() + QStringLiteral("/found.txt"), jobs);
        findPar.Add(std::max(0.0, Seconds(t) - par.Median()));
        if (walkOnly) return;
#ifdef ZYN_HAVE_TAGLIB
        t.restart();
        nTagLib = TagLibWalk(tree);
        taglib.Add(Seconds(t));
        t.restart();
        nTagLibPar = TagLibParallel(tops, jobs);
        taglibPar.Add(Seconds(t));
#endif
    };
    Alternate(runs, ours, theirs);
    PrintLoadAverage("after");
    std::printf(
        "entries: find %d; files found: find -size %d, find per top folder %d, scan %d (without helpers %d),"
        " scan+getter %d, TagLib %d, TagLib on %d threads %d\n",
        nFind, nFindSize, nFindPar, nWalk, nWalkAlone, nTags, nTagLib, jobs, nTagLibPar);
    std::printf("find start-up (over empty folders), taken off each find figure below:\n");
    PrintRuns("one find", findStart, "s");
    std::printf("  (xargs -P %d over %d empty folders)\n", jobs, int(tops.size()));
    PrintRuns("xargs -P find per top folder", findParStart, "s");
    PrintRuns("find (entries only), less start", find, "s");
    PrintComparison("walk, size filter (same work)", "s", walk, "find -size, one thread", findSize);
    PrintComparison("walk, size filter, parallel peer", "s", walk, "xargs -P find -size, less start", findPar);
    PrintComparison("walk without read-ahead helpers", "s", walkAlone, "find -size, one thread", findSize);
    if (!walkOnly) {
#ifdef ZYN_HAVE_TAGLIB
        PrintComparison("walk with tags", "s", tags, "fts + TagLib FileRef, one thread", taglib, true, ">= 1.0x");
        PrintComparison("walk with tags, parallel peer", "s", tags, "TagLib on as many threads", taglibPar);
#else
        PrintRuns("walk with tags", tags, "s");
        std::printf("TagLib not built in\n");
#endif
    }
    std::printf("peak RSS: after walks %ld KB, after walks with the getter %ld KB\n", rssWalk, rssTags);
    return 0;
}
