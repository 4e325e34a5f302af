// Benchmark: what the program holds while a person leaves it open. The
// program is started as a first copy with a profile of its own, left alone
// for some seconds (8 unless told), and then the RSS and the PSS of its
// whole process tree (itself and every process it started, the browser
// engine's helpers among them) are read from /proc/<pid>/smaps_rollup; then
// it is asked to end. Beside it, Strawberry (Debian's Qt music player, when
// installed) is started and read the same way, on the same platform, with a
// profile of its own. Two libraries: empty (a new user), and N songs (30 000
// unless told): ours the generated library of the other benchmarks saved
// into the program folder, Strawberry's the same titles, artists and albums
// written into its collection database (made by its own first start). The
// two take turns going first over the rounds. A round of each, not counted,
// warms the page cache first.
//
//   idle_memory_bench [rounds=3] [songs=30000] [seconds=8] [platform=offscreen] [build]
//
// build: the build folder whose program is measured (default: this
// benchmark's own), e.g. an older build for a figure before a change.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <functional>

#include "benchlibrary.h"
#include "benchprogram.h"
#include "benchstats.h"
#include "foundation/apppaths.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"

namespace {

// The process and every process below it.
QList<qint64> Tree(qint64 Root) {
    QList<qint64> out{Root};
    for (int i = 0; i < out.size(); ++i) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok || out.contains(pid)) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            if (close < 0) continue;
            const QList<QByteArray> rest = text.mid(close + 2).split(' ');
            if (rest.size() > 1 && rest[1].toLongLong() == out[i]) out << pid;
        }
    }
    return out;
}

// Sum of a smaps_rollup field over the tree, in MB.
struct Memory {
    double Rss = 0, Pss = 0;
    int Processes = 0;
};

Memory TreeMemory(qint64 Root) {
    Memory m;
    for (qint64 pid : Tree(Root)) {
        QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        ++m.Processes;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2) continue;
            if (parts[0] == "Rss:") m.Rss += parts[1].toDouble() / 1024;
            if (parts[0] == "Pss:") m.Pss += parts[1].toDouble() / 1024;
        }
    }
    return m;
}

// Starts Program, waits Seconds, reads its tree, asks it to end (SIGTERM;
// killed after 15 s). Processes of the tree that outlive it are killed.
Memory RunIdle(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env, int Seconds,
               const QString& WaitForFile = QString()) {
    QProcess p;
    p.setProcessEnvironment(Env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(Program, Args);
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(Program));
        return {};
    }
    QThread::sleep(Seconds);
    // A first start that makes a file: until it is there (a minute at most).
    for (int i = 0; !WaitForFile.isEmpty() && !QFile::exists(WaitForFile) && i < 600; ++i) QThread::msleep(100);
    const Memory m = TreeMemory(p.processId());
    const QList<qint64> tree = Tree(p.processId());
    p.terminate();
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    for (qint64 pid : tree)
        if (pid != p.processId()) ::kill(pid_t(pid), SIGKILL);
    return m;
}

QProcessEnvironment Profile(const QString& Home, const QString& Runtime, const QString& Platform) {
    return benchprogram::ProgramEnvironment(Platform, Runtime, Home);
}

// Writes Songs songs (the generated library's names) into Strawberry's
// collection database, made by its own first start; false without it.
bool FillStrawberryCollection(const QString& DataHome, int Songs) {
    const QString db = DataHome + "/strawberry/strawberry/strawberry.db";
    if (!QFile::exists(db)) {
        std::fprintf(stderr, "no collection database at %s\n", qPrintable(db));
        return false;
    }
    // Every column the songs table asks for, filled with a plain value; the
    // names as the generated library has them.
    const char* script = R"PY(
import sqlite3, sys
db, n, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
c = sqlite3.connect(db)
cols = c.execute("pragma table_info(songs)").fetchall()
c.execute("insert into directories (path, subdirs) values (?, 0)", (folder,))
dir_id = c.execute("select max(rowid) from directories").fetchone()[0]
artists, albums = max(1, n * 3 // 100), max(1, n * 8 // 100)
rows = []
for i in range(n):
    v = {"title": ("\u6b4c" if i % 10 == 0 else "") + "Song %07d" % i,
         "artist": "Artist %05d" % (i % artists), "album": "Album %05d" % (i % albums),
         "albumartist": "", "genre": "Genre %d" % (i % 20), "track": i % 20 + 1, "year": 2000 + i % 20,
         "url": "file://%s/song%07d.mp3" % (folder, i), "directory_id": dir_id, "filetype": 8,
         "filesize": 4000000, "length": 240 * 10**9, "source": 2, "unavailable": 0}
    row = []
    for _, name, kind, notnull, default, _ in cols:
        if name in v: row.append(v[name])
        elif default is not None or not notnull: row.append(None if default is None else c.execute("select " + default).fetchone()[0])
        else: row.append(0 if "INT" in kind.upper() or "REAL" in kind.upper() else "")
    rows.append(row)
c.executemany("insert into songs (%s) values (%s)" % (",".join(x[1] for x in cols), ",".join("?" * len(cols))), rows)
c.commit()
print(c.execute("select count(*) from songs").fetchone()[0])
)PY";
    // The songs stand for files it does not find: no scan at start and no
    // folder watching, so it holds the collection as written.
    QFile conf(DataHome + "/../config/strawberry/strawberry.conf");
    if (conf.open(QIODevice::ReadOnly)) {
        QByteArray text = conf.readAll();
        conf.close();
        text.replace("[Collection]\n", "[Collection]\nstartup_scan=false\nmonitor=false\n");
        if (conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) conf.write(text);
    }
    QProcess py;
    py.start("python3", {"-c", QString::fromUtf8(script), db, QString::number(Songs), DataHome + "/music"});
    py.waitForFinished(300000);
    const int stored = QString::fromUtf8(py.readAllStandardOutput()).trimmed().toInt();
    if (stored != Songs) {
        std::fprintf(stderr, "Strawberry's collection holds %d songs: %s\n", stored,
                     py.readAllStandardError().constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    const int songs = args.size() > 2 ? std::max(1, args[2].toInt()) : 30000;
    const int seconds = args.size() > 3 ? std::max(1, args[3].toInt()) : 8;
    const QString platform = args.size() > 4 ? args[4] : QStringLiteral("offscreen");
    const QString benchDir = args.size() > 5 ? args[5] : QCoreApplication::applicationDirPath();

    QTemporaryDir work;
    const QString runtime = work.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Two program folders: a new user's, and one with the library.
    const QString emptyDir = work.filePath("empty"), fullDir = work.filePath("full");
    QDir().mkpath(emptyDir);
    QDir().mkpath(fullDir);
    const QString emptyExe = benchprogram::InstallProgram(benchDir, emptyDir);
    const QString fullExe = benchprogram::InstallProgram(benchDir, fullDir);
    if (emptyExe.isEmpty() || fullExe.isEmpty()) return 1;
    {
        // The library saved where the program with it finds it.
        SetApplicationFile(fullExe);
        TKvoMediaManager m;
        m.LoadLibrary();
        BenchLibraryShape shape;
        shape.Songs = songs;
        BuildBenchLibrary(m, shape);
        m.SaveLibrary(false);
        std::printf("our library: %d songs\n", m.Songs()->SongCount());
    }
    const QString strawberry = QStandardPaths::findExecutable("strawberry");
    const QString peerHomeEmpty = work.filePath("peer-empty"), peerHomeFull = work.filePath("peer-full");
    bool peerFull = false;
    if (strawberry.isEmpty()) {
        std::printf("strawberry is not installed (scripts/install-deps.sh installs it): ours alone\n");
    } else {
        // Its first start makes its settings and its collection database.
        RunIdle(strawberry, {}, Profile(peerHomeEmpty, runtime, platform), seconds);
        RunIdle(strawberry, {}, Profile(peerHomeFull, runtime, platform), seconds,
                peerHomeFull + "/data/strawberry/strawberry/strawberry.db");
        peerFull = FillStrawberryCollection(peerHomeFull + "/data", songs);
    }
    const QProcessEnvironment ours = Profile(work.filePath("home"), runtime, platform);
    struct Side {
        BenchRuns Rss, Pss;
        int Processes = 0;
    } oursEmpty, oursFull, peerEmpty, peerFullRuns;
    const auto note = [](Side& s, const Memory& m, bool counted) {
        if (!counted) return;
        s.Rss.Add(m.Rss);
        s.Pss.Add(m.Pss);
        s.Processes = m.Processes;
    };
    std::printf("idle for %d s, %s platform, %d rounds (+1 not counted)\n", seconds, qPrintable(platform), rounds);
    PrintLoadAverage("at start");
    Alternate(
        rounds + 1,
        [&](int r) {
            note(oursEmpty, RunIdle(emptyExe, {}, ours, seconds), r > 0);
            note(oursFull, RunIdle(fullExe, {}, ours, seconds), r > 0);
        },
        [&](int r) {
            if (strawberry.isEmpty()) return;
            note(peerEmpty, RunIdle(strawberry, {}, Profile(peerHomeEmpty, runtime, platform), seconds), r > 0);
            if (peerFull)
                note(peerFullRuns, RunIdle(strawberry, {}, Profile(peerHomeFull, runtime, platform), seconds), r > 0);
        });
    PrintLoadAverage("at end");
    std::printf("processes in the tree: ours %d, strawberry %d\n", oursEmpty.Processes, peerEmpty.Processes);
    const QString full = QStringLiteral("%1 songs").arg(songs);
    if (strawberry.isEmpty()) {
        PrintRuns("ours, empty, RSS MB", oursEmpty.Rss, "MB");
        PrintRuns("ours, empty, PSS MB", oursEmpty.Pss, "MB");
        PrintRuns("ours, library, RSS MB", oursFull.Rss, "MB");
        PrintRuns("ours, library, PSS MB", oursFull.Pss, "MB");
        return 0;
    }
    PrintComparison("idle process tree RSS, empty profile", "MB", oursEmpty.Rss, "strawberry", peerEmpty.Rss);
    PrintComparison("idle process tree PSS, empty profile", "MB", oursEmpty.Pss, "strawberry", peerEmpty.Pss);
    if (peerFull) {
        PrintComparison(qPrintable("idle process tree RSS, " + full), "MB", oursFull.Rss, "strawberry",
                        peerFullRuns.Rss);
        PrintComparison(qPrintable("idle process tree PSS, " + full), "MB", oursFull.Pss, "strawberry",
                        peerFullRuns.Pss);
    } else {
        PrintRuns("ours, library, RSS MB", oursFull.Rss, "MB");
        PrintRuns("ours, library, PSS MB", oursFull.Pss, "MB");
    }
    return 0;
}
