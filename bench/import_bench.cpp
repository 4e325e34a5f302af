// Importing a folder into an empty library: the songs manager's
// ImportFolder of a generated tree (files read on the import thread, added
// on the main thread in short turns), then a save of the library (written
// into memory on the main thread, put on disk by the save thread; timed
// until the files are synced), beside a small importer that
// reads the same files with TagLib (tags and audio properties, as the
// scan benchmark does) into SQLite, all rows in one transaction. Both in
// this process, in the same run, on the same warm tree, taking turns going
// first. The main thread's longest stall is the lateness of a 10 ms timer,
// during our import and, apart, during the save.
//
// Apart, a save of the generated 100 000-song library of the library
// benchmark: the main thread's longest stall while it is saved (its bytes
// taken on the main thread, written by the save thread).
//
//   import_bench [files=20000] [folders=800] [runs=5] [save songs=100000]
#include "benchlibrary.h"
#include "benchstats.h"
#include "foundation/apppaths.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "mp3tree.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fts.h>

#ifdef ZYN_HAVE_TAGLIB_SQLITE
#include <sqlite3.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace {

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// The longest time the main thread's 10 ms timer came late while it runs.
class StallMeter {
public:
    StallMeter() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const double late = FClock.nsecsElapsed() / 1e6 - 10.0;
            FWorst = std::max(FWorst, late);
            FClock.restart();
        });
    }
    void Start() {
        FWorst = 0;
        FClock.start();
        FTimer.start();
    }
    double Stop() {
        FTimer.stop();
        // The stretch since the last tick counts too.
        FWorst = std::max(FWorst, FClock.nsecsElapsed() / 1e6 - 10.0);
        return std::max(FWorst, 0.0);
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    double FWorst = 0;
};

struct OurResult {
    int Songs = 0;
    double Import = 0, Save = 0, Stall = 0, SaveStall = 0;
};

// Saves the library and runs the event loop while the save thread writes,
// until the files are on disk.
void SaveAndWait(TKvoSongsManager& songs) {
    QEventLoop loop;
    songs.SaveIfModified(false);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!songs.SaveRunning()) loop.quit();
    });
    poll.start(1);
    if (songs.SaveRunning()) loop.exec();
}

OurResult OurImport(const QString& tree, const QString& work) {
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    // The library folder is the program folder's, shared by every run: each
    // run starts from an empty library, as the other importer does.
    QDir(TKvoMediaManager::LibraryPath()).removeRecursively();
    OurResult r;
    TKvoMediaCenter center;
    center.SetWorkPath(work + QStringLiteral("/"));
    TKvoSongsManager songs;
    songs.SetMediaCenter(&center);
    songs.OpenLibrary();
    QEventLoop loop;
    bool done = false;
    center.LocalMan()->OnScanDone = [&](TUltraComponent*) {
        done = true;
        loop.quit();
    };
    StallMeter meter;
    QElapsedTimer t;
    meter.Start();
    t.start();
    songs.ImportFolder(tree);
    if (!done) loop.exec();
    r.Import = Seconds(t);
    r.Stall = meter.Stop();
    songs.StopImportThread();
    meter.Start();
    t.restart();
    SaveAndWait(songs);
    r.Save = Seconds(t);
    r.SaveStall = meter.Stop();
    r.Songs = center.LocalMan()->MediaManager->Songs()->SongCount();
    songs.CloseLibrary();
    return r;
}

// The songs manager's save of a large library made in memory: seconds
// until the files are on disk and the longest main-thread stall meanwhile.
OurResult LargeSave(const QString& work, int songCount) {
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QDir(TKvoMediaManager::LibraryPath()).removeRecursively();
    OurResult r;
    TKvoMediaCenter center;
    center.SetWorkPath(work + QStringLiteral("/"));
    TKvoSongsManager songs;
    songs.SetMediaCenter(&center);
    songs.OpenLibrary();
    BenchLibraryShape shape;
    shape.Songs = songCount;
    BuildBenchLibrary(*center.LocalMan()->MediaManager, shape);
    // Marked changed with the autosave held back: the save below is the
    // one that writes.
    songs.TickCount = [] { return 1000u; };
    songs.AutoSaveInterval = 24 * 3600 * 1000;
    songs.SetDataModified(true);
    StallMeter meter;
    QElapsedTimer t;
    meter.Start();
    t.start();
    SaveAndWait(songs);
    r.Save = Seconds(t);
    r.SaveStall = meter.Stop();
    r.Songs = center.LocalMan()->MediaManager->Songs()->SongCount();
    songs.CloseLibrary();
    return r;
}

#ifdef ZYN_HAVE_TAGLIB_SQLITE
// The same files through TagLib into one SQLite table, one transaction.
int TagLibSqliteImport(const QString& tree, const QString& db) {
    QFile::remove(db);
    sqlite3* s = nullptr;
    if (sqlite3_open(QFile::encodeName(db).constData(), &s) != SQLITE_OK) return -1;
    sqlite3_exec(s,
                 "CREATE TABLE songs(path TEXT PRIMARY KEY, title TEXT, artist TEXT, album TEXT,"
                 " length INTEGER, bitrate INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(s, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(s, "INSERT INTO songs VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
    const QByteArray root = QFile::encodeName(tree);
    char* paths[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* fts = fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    int n = 0;
    while (FTSENT* e = fts ? fts_read(fts) : nullptr) {
        if (e->fts_info != FTS_F) continue;
        TagLib::FileRef ref(e->fts_path, true, TagLib::AudioProperties::Average);
        TagLib::Tag* tag = ref.tag();
        TagLib::AudioProperties* audio = ref.audioProperties();
        if (!tag || !audio) continue;
        const std::string title = tag->title().to8Bit(true), artist = tag->artist().to8Bit(true),
                          album = tag->album().to8Bit(true);
        sqlite3_bind_text(insert, 1, e->fts_path, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, artist.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, album.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, audio->lengthInMilliseconds());
        sqlite3_bind_int(insert, 6, audio->bitrate());
        if (sqlite3_step(insert) == SQLITE_DONE) ++n;
        sqlite3_reset(insert);
    }
    if (fts) fts_close(fts);
    sqlite3_finalize(insert);
    sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(s);
    return n;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 800;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/import_bench_XXXXXX"));
    SetApplicationFile(dir.path() + QStringLiteral("/ZynPlayer"));
    std::printf("making %d files in %d folders...\n", files, folders);
    if (!MakeTree(dir.path(), files, folders)) {
        std::fprintf(stderr, "could not make the tree (ffmpeg and lame are needed)\n");
        return 1;
    }
    const QString tree = dir.path() + QStringLiteral("/tree");
    BenchRuns ours, saves, stalls, saveStalls, theirs;
    int nOurs = 0, nTheirs = -1;
    auto runOurs = [&](int r) {
        const OurResult o = OurImport(tree, dir.path() + QStringLiteral("/lib%1").arg(r));
        nOurs = o.Songs;
        ours.Add(o.Import + o.Save);
        saves.Add(o.Save);
        stalls.Add(o.Stall);
        saveStalls.Add(o.SaveStall);
    };
    auto runTheirs = [&](int r) {
#ifdef ZYN_HAVE_TAGLIB_SQLITE
        QElapsedTimer t;
        t.start();
        nTheirs = TagLibSqliteImport(tree, dir.path() + QStringLiteral("/songs%1.db").arg(r));
        theirs.Add(Seconds(t));
#else
        (void)r;
#endif
    };
    // A first pass of each warms the page cache for both.
    runOurs(-1);
    runTheirs(-1);
    ours = BenchRuns();
    saves = BenchRuns();
    stalls = BenchRuns();
    saveStalls = BenchRuns();
    theirs = BenchRuns();
    PrintLoadAverage("before");
    Alternate(runs, runOurs, runTheirs);
    PrintLoadAverage("after");
    std::printf("songs: ours %d, TagLib + SQLite %d (of %d files); %d rounds, sides alternating\n", nOurs, nTheirs,
                files, runs);
    PrintRuns("of which our save", saves, "s");
#ifdef ZYN_HAVE_TAGLIB_SQLITE
    PrintComparison("import of the tree (ImportFolder + save)", "s", ours, "TagLib + SQLite, one transaction", theirs,
                    true, ">= 1.0x");
#else
    PrintRuns("ImportFolder + save", ours, "s");
    std::printf("TagLib or SQLite not built in: no importer to compare with\n");
#endif
    auto worst = [](const BenchRuns& b) { return b.Max(); };
    std::printf("longest main-thread stall: import %.1f ms (target <= 50 ms), save %.1f ms\n", worst(stalls),
                worst(saveStalls));
    const int saveSongs = argc > 4 ? std::atoi(argv[4]) : 100000;
    if (saveSongs > 0) {
        BenchRuns large, largeStalls, idleStalls;
        int n = 0;
        for (int r = 0; r < runs; ++r) {
            const OurResult o = LargeSave(dir.path() + QStringLiteral("/large%1").arg(r), saveSongs);
            n = o.Songs;
            large.Add(o.Save);
            largeStalls.Add(o.SaveStall);
            // The same meter over an idle event loop as long as that save:
            // how late the timer comes on this machine with nothing to do.
            StallMeter idle;
            QEventLoop wait;
            idle.Start();
            QTimer::singleShot(static_cast<int>(o.Save * 1000), &wait, &QEventLoop::quit);
            wait.exec();
            idleStalls.Add(idle.Stop());
        }
        std::printf(
            "save of a %d-song library: %.3f s (median), longest main-thread stall %.1f ms"
            " (target <= 50 ms); idle event loop as long: %.1f ms\n",
            n, large.Median(), worst(largeStalls), worst(idleStalls));
    }
    return 0;
}
