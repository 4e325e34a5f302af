// The library scan: the drive scanner walking a music tree on its own thread
// (accelerated, every found file handed over to the main thread), once
// alone and once with the song getter reading each file's tags and frames,
// beside find(1) walking the same tree (the walk floor), find(1) testing
// each file's size as the scanner's size filter does (the same work), and
// TagLib reading
// the same files in this process (a walk with fts and FileRef with audio
// properties). Everything warm: the tree is walked once before timing.
//
//   scan_bench [files=50000] [folders=2000] [runs=2] [walk] [normal] [helpers=N]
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
#include "mp3tree.h"
#include "foundation/apppaths.h"
#include "foundation/messagewindow.h"
#include "foundation/ultrathread.h"
#include "library/kvolocalmanager.h"
#include "library/kvosonggetter.h"
#include "library/ultrascanframe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fts.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef ZYN_HAVE_TAGLIB
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace {

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// How busy the machine was (other work slows the sides that wait for cores).
QByteArray LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readLine() : QByteArray("?\n");
}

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

#ifdef ZYN_HAVE_TAGLIB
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
    const int runs = argc > 3 ? std::atoi(argv[3]) : 2;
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
    const int entries = FindWalk(tree);  // also warms the page cache for every side

    TKvoMediaCenter center;
    TKvoSongGetter getter;
    getter.SetMediaCenter(&center);
    BenchRuns find, findSize, walk, walkAlone, tags, taglib;
    int nFind = 0, nFindSize = 0, nWalk = 0, nWalkAlone = 0, nTags = 0, nTagLib = -1;
    std::printf("scan thread at %s priority, %d read-ahead helpers; load average before: %s",
                gNormalPriority ? "normal" : "idle", gHelpers, LoadAverage().constData());
    long rssWalk = 0, rssTags = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        nFind = FindWalk(tree);
        find.Add(Seconds(t));
        t.restart();
        nFindSize = FindWalk(tree, true);
        findSize.Add(Seconds(t));
        t.restart();
        nWalk = OurWalk(tree, false, &getter);
        walk.Add(Seconds(t));
        rssWalk = std::max(rssWalk, PeakRssKb());
        t.restart();
        nWalkAlone = OurWalk(tree, false, &getter, 0);
        walkAlone.Add(Seconds(t));
        if (walkOnly) {
            std::printf("run %d: walk vs find %.2fx, vs find -size %.2fx; without helpers vs find %.2fx\n", r + 1,
                        find.values.back() / walk.values.back(), findSize.values.back() / walk.values.back(),
                        find.values.back() / walkAlone.values.back());
            continue;
        }
        t.restart();
        nTags = OurWalk(tree, true, &getter);
        tags.Add(Seconds(t));
        rssTags = std::max(rssTags, PeakRssKb());
#ifdef ZYN_HAVE_TAGLIB
        t.restart();
        nTagLib = TagLibWalk(tree);
        taglib.Add(Seconds(t));
#endif
    }
    std::printf("load average after: %s", LoadAverage().constData());
    std::printf("entries: find %d; files found: find -size %d, scan %d (without helpers %d), scan+getter %d, TagLib %d\n",
                nFind, nFindSize, nWalk, nWalkAlone, nTags, nTagLib);
    std::printf("%-26s %12s %12s\n", "side (median of runs)", "entries/s", "files/s");
    std::printf("%-26s %12.0f %12s\n", "find", nFind / find.Median(), "-");
    std::printf("%-26s %12.0f %12.0f\n", "find -size", entries / findSize.Median(), nFindSize / findSize.Median());
    std::printf("%-26s %12.0f %12.0f\n", "scan frame (walk)", entries / walk.Median(), nWalk / walk.Median());
    std::printf("%-26s %12.0f %12.0f\n", "scan frame, no helpers", entries / walkAlone.Median(),
                nWalkAlone / walkAlone.Median());
    std::printf("without helpers: walk vs find %.2fx, vs find -size %.2fx\n", find.Median() / walkAlone.Median(),
                findSize.Median() / walkAlone.Median());
    if (walkOnly) {
        std::printf("walk vs find: %.2fx (target >= 0.5x); vs find -size (same work): %.2fx\n",
                    find.Median() / walk.Median(), findSize.Median() / walk.Median());
        return 0;
    }
    std::printf("%-26s %12.0f %12.0f\n", "scan frame + song getter", entries / tags.Median(), nTags / tags.Median());
#ifdef ZYN_HAVE_TAGLIB
    std::printf("%-26s %12.0f %12.0f\n", "fts + TagLib FileRef", entries / taglib.Median(), nTagLib / taglib.Median());
    std::printf("walk vs find: %.2fx (target >= 0.5x); vs find -size (same work): %.2fx; walk with tags vs TagLib: "
                "%.2fx (target >= 1.0x)\n",
                find.Median() / walk.Median(), findSize.Median() / walk.Median(), taglib.Median() / tags.Median());
#else
    std::printf("walk vs find: %.2fx (target >= 0.5x); vs find -size (same work): %.2fx; TagLib not built in\n",
                find.Median() / walk.Median(), findSize.Median() / walk.Median());
#endif
    std::printf("peak RSS: after walks %ld KB, after walks with the getter %ld KB\n", rssWalk, rssTags);
    return 0;
}
