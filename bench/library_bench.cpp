// The library's ten data files for 100 000 songs (3 000 artists, 8 000
// albums and folders, 20 genres, 20 playlists of 1 000 songs): seconds to
// save and to load, and the peak memory of each, beside the sqlite3 C API
// writing the same rows in one transaction (tables made inside it; rollback
// journal, synchronous=FULL) and stepping through them all. Each
// side runs in a fresh process of this program (so both carry the same
// libraries), timed inside it; rounds alternate which side goes first.
//
// Then the autosave of a person's edits at that size: a song rated, a song
// renamed and a song added, then the autosave once its 15 s interval is
// over, as the program does every 15 s while someone edits. Ours: the
// save's wall time until its files are on disk, the CPU time of the threads
// other than the main one (the save thread and the one that makes its
// memory ahead), the main thread's CPU time and its longest stall (how late
// a 10 ms timer came) from the autosave's start to the files on disk (and,
// apart, while the edits are made). The peer: the
// same three edits in one sqlite3 transaction (synchronous=FULL) on the
// same rows, the commit timed, as a database program makes an edit durable.
//
//   cmake --build build --target library_bench && ./build/library_bench [songs] [rounds=5] [edits=5]
#include "benchlibrary.h"
#include "foundation/apppaths.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "benchstats.h"
#ifdef ZYN_HAVE_SQLITE
#include <sqlite3.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

namespace {
using Shape = BenchLibraryShape;

// CPU seconds (user and system) of this process so far.
double CpuSeconds() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

long PeakKb() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Builds the library in memory and saves it; prints the save seconds.
int RunSave(const Shape& S) {
    // Every round saves into an empty library, as the peer into a new file.
    QDir(TKvoMediaManager::LibraryPath()).removeRecursively();
    TKvoMediaManager m;
    m.LoadLibrary();
    BuildBenchLibrary(m, S);
    QElapsedTimer timer;
    timer.start();
    const double cpu = CpuSeconds();
    m.SaveLibrary(false);
    std::printf("%.3f %ld %d %.3f\n", timer.nsecsElapsed() / 1e9, PeakKb(), m.Songs()->SongCount(), CpuSeconds() - cpu);
    return 0;
}

int RunLoad() {
    TKvoMediaManager m;
    QElapsedTimer timer;
    timer.start();
    const double cpu = CpuSeconds();
    m.LoadLibrary();
    const double s = timer.nsecsElapsed() / 1e9;
    std::printf("%.3f %ld %d %.3f\n", s, PeakKb(), m.Songs()->SongCount(), CpuSeconds() - cpu);
    return 0;
}

// The longest time the main thread's 10 ms timer came late while it runs.
class StallMeter {
public:
    StallMeter() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FWorst = std::max(FWorst, FClock.nsecsElapsed() / 1e6 - 10.0);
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
        FWorst = std::max(FWorst, FClock.nsecsElapsed() / 1e6 - 10.0);
        return std::max(FWorst, 0.0);
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    double FWorst = 0;
};

// Runs the event loop until no save of Songs runs.
void WaitForSaveOnDisk(TKvoSongsManager& Songs) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!Songs.SaveRunning()) loop.quit();
    });
    poll.start(1);
    if (Songs.SaveRunning()) loop.exec();
}

// Our autosave of Edits rounds of edits; prints the medians of the save's
// wall time and of the other threads' and the main thread's CPU time, and
// the longest stall of all rounds (ms) while the save is taken and written,
// then the longest while the edits are made (the edits' own cost, which
// the save does not change).
int RunAutosave(const Shape& S, int Edits) {
    QDir(TKvoMediaManager::LibraryPath()).removeRecursively();
    const QString work = AppPath() + QStringLiteral("work/");
    QDir().mkpath(work);
    TKvoMediaCenter center;
    center.SetWorkPath(work);
    TKvoSongsManager songs;
    songs.SetMediaCenter(&center);
    songs.OpenLibrary();
    TKvoMediaManager& m = *center.LocalMan()->MediaManager;
    BuildBenchLibrary(m, S);
    // The autosave's clock: the interval passes between the rounds.
    uint32_t now = 1000000;
    songs.TickCount = [&] { return now; };
    songs.SetDataModified(true);
    WaitForSaveOnDisk(songs);
    BenchRuns wall, others, main;
    double stall = 0, editStall = 0;
    for (int e = 0; e < Edits; ++e) {
        StallMeter meter;
        meter.Start();
        const double processCpu = CpuSeconds(), mainCpu = ThreadCpuSeconds();
        // Within the interval of the last autosave: held back.
        now += 1000;
        TKvoSongItem* rated = m.Songs()->GetSong((e * 7919) % m.Songs()->SongCount());
        songs.SetSongRate(rated, rated->Rate == 8 ? 4 : 8);
        songs.SetDataModified(true);
        songs.RenameSong(m.Songs()->GetSong((e * 104729) % m.Songs()->SongCount()),
                         QStringLiteral("Renamed %1").arg(e));
        TKvoFileItem* f = m.Files()->NewFile();
        f->SetFileName(S.Root + QStringLiteral("/Added/Added %1.mp3").arg(e));
        TKvoSongItem* added = m.Songs()->NewSong();
        f->SongId = added->SongId;
        m.Files()->Add(f);
        added->SetTitle(QStringLiteral("Added %1").arg(e));
        added->SetFileId(f->FileId);
        m.Songs()->AddSong(added);
        songs.SetDataModified(true);
        // The interval is over: the autosave writes (what its timer does).
        now += songs.AutoSaveInterval;
        editStall = std::max(editStall, meter.Stop());
        meter.Start();
        QElapsedTimer t;
        t.start();
        songs.SetDataModified(true);
        WaitForSaveOnDisk(songs);
        wall.Add(t.nsecsElapsed() / 1e9);
        const double mainUsed = ThreadCpuSeconds() - mainCpu;
        main.Add(mainUsed);
        others.Add(std::max(0.0, CpuSeconds() - processCpu - mainUsed));
        stall = std::max(stall, meter.Stop());
    }
    std::printf("%.3f %.3f %.3f %.1f %.1f\n", wall.Median(), others.Median(), main.Median(), stall, editStall);
    songs.CloseLibrary();
    return 0;
}

#ifdef ZYN_HAVE_SQLITE
// The peer: the same rows through the sqlite3 C API, in one table each,
// every statement of the save (the tables too) in one transaction. A
// database program keeps its rows in the database, not in memory: the save
// makes each row as it inserts it (the making timed apart and taken off)
// and the load steps through every row, reading each column, without
// keeping them. Journal mode: the default rollback journal, with
// synchronous=FULL, as our save syncs its files.
using SqlValue = std::variant<sqlite3_int64, std::string>;
using SqlRow = std::vector<SqlValue>;
struct SqlTable {
    const char* Name;
    const char* Columns;
};

std::string Pad(const char* prefix, int v, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, v);
    return buf;
}

std::string SqlTitle(int i) { return (i % 10 == 0 ? std::string("\xe6\xad\x8c") : std::string()) + Pad("Song ", i, 7); }

const SqlTable kSqlTables[] = {
    {"artists", "id integer primary key, name text, type int"},
    {"albums", "id integer primary key, name text, artist int, genres text, released text, intro text, cover text"},
    {"dirs", "id integer primary key, title text, path text"},
    {"combined", "id integer primary key, name text"},
    {"genres", "id integer primary key, name text"},
    {"files", "id integer primary key, dir int, name text, type int, song int, size int, length int"},
    {"songs",
     "id integer primary key, file int, artist int, album int, title text, length int, type int, online int,"
     " rate int, genres text, cue int, cstart int, cend int, plays int, lastplay text, added text, keytext text,"
     " reserved text, bitrate int, samplerate int, stereo int"},
    {"refs", "kind text, holder int, song int"},
    {"playlists", "id integer primary key, name text"},
    {"playlist_songs", "playlist int, song int"},
};

template <class Take>
void ForEachSqlRow(const Shape& S, Take&& take) {
    const int n = S.Songs, artists = S.Artists(), albums = S.Albums();
    using I = sqlite3_int64;
    for (int a = 0; a < artists; ++a) take(0, SqlRow{I(a + 1), Pad("Artist ", a, 5), I(2)});
    for (int a = 0; a < albums; ++a) {
        const std::string name = Pad("Album ", a, 5);
        char date[32];
        std::snprintf(date, sizeof date, "%d-%d-%d", 2000 + a % 20, 1 + a % 12, 1 + a % 28);
        take(1, SqlRow{I(a + 1), name, I(a % artists + 1), std::string("Pop"), std::string(date), std::string(),
                       std::string()});
        take(2, SqlRow{I(a + 1), name, "/home/user/Music/" + name});
        take(3, SqlRow{I(a + 1), name});
    }
    for (int g = 0; g < S.Genres; ++g) take(4, SqlRow{I(g + 1), Pad("Genre ", g, 2)});
    for (int i = 0; i < n; ++i) {
        const int a = i % albums;
        char added[48];
        std::snprintf(added, sizeof added, "2024-1-%d 12:%02d:00", 1 + i % 28, i % 60);
        take(5, SqlRow{I(i + 1), I(a + 1), "/home/user/Music/" + Pad("Album ", a, 5) + "/" + SqlTitle(i) + ".mp3", I(0),
                       I(i + 1), I(4000000 + i), I(200000 + i % 1000)});
        take(6, SqlRow{I(i + 1),
                       I(i + 1),
                       I(a % artists + 1),
                       I(a + 1),
                       SqlTitle(i),
                       I(200000 + i % 1000),
                       I(0),
                       I(0),
                       I(6),
                       std::string("Pop"),
                       I(0),
                       I(0),
                       I(0),
                       I(0),
                       std::string(),
                       std::string(added),
                       std::string(),
                       std::string(),
                       I(128),
                       I(44100),
                       I(1)});
        for (const char* kind : {"album", "combine"}) take(7, SqlRow{std::string(kind), I(a + 1), I(i + 1)});
        take(7, SqlRow{std::string("genre"), I(i % S.Genres + 1), I(i + 1)});
        take(7, SqlRow{std::string("dir"), I(a + 1), I(i + 1)});
    }
    for (int p = 0; p < S.Playlists; ++p) {
        take(8, SqlRow{I(p + 1), "Playlist " + std::to_string(p)});
        for (int k = 0; k < S.PlaylistSongs(); ++k)
            take(9, SqlRow{I(p + 1), I((static_cast<long long>(p) * 7919 + k * 13) % n + 1)});
    }
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

int RunSqliteSave(const QString& Path, const Shape& S) {
    QFile::remove(Path);
    // The rows made alone first: their making is no work of the store.
    size_t made = 0, songs = 0;
    QElapsedTimer timer;
    timer.start();
    double cpu = CpuSeconds();
    ForEachSqlRow(S, [&](int, const SqlRow& row) { made += row.size(); });
    const double makeSeconds = timer.nsecsElapsed() / 1e9, makeCpu = CpuSeconds() - cpu;
    timer.restart();
    cpu = CpuSeconds();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(Path).constData(), &db) != SQLITE_OK) return 1;
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db, "BEGIN");
    std::vector<sqlite3_stmt*> inserts;
    for (const SqlTable& t : kSqlTables) {
        Exec(db, (std::string("CREATE TABLE ") + t.Name + "(" + t.Columns + ")").c_str());
        std::string sql = std::string("INSERT INTO ") + t.Name + " VALUES(?";
        for (const char* c = t.Columns; *c; ++c)
            if (*c == ',') sql += ",?";
        sql += ")";
        inserts.push_back(nullptr);
        sqlite3_prepare_v2(db, sql.c_str(), -1, &inserts.back(), nullptr);
    }
    ForEachSqlRow(S, [&](int table, const SqlRow& row) {
        sqlite3_stmt* insert = inserts[table];
        for (size_t c = 0; c < row.size(); ++c) {
            if (const auto* v = std::get_if<sqlite3_int64>(&row[c]))
                sqlite3_bind_int64(insert, static_cast<int>(c + 1), *v);
            else {
                const std::string& text = std::get<std::string>(row[c]);
                sqlite3_bind_text(insert, static_cast<int>(c + 1), text.data(), static_cast<int>(text.size()),
                                  SQLITE_STATIC);
            }
        }
        if (sqlite3_step(insert) == SQLITE_DONE && table == 6) ++songs;
        sqlite3_reset(insert);
    });
    for (sqlite3_stmt* insert : inserts) sqlite3_finalize(insert);
    const bool ok = Exec(db, "COMMIT");
    sqlite3_close(db);
    const double seconds = timer.nsecsElapsed() / 1e9 - makeSeconds;
    std::printf("%.3f %ld %zu %.3f\n", std::max(0.0, seconds), PeakKb(), songs,
                std::max(0.0, CpuSeconds() - cpu - makeCpu));
    return ok && made > 0 ? 0 : 1;
}

int RunSqliteLoad(const QString& Path) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = CpuSeconds();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(Path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    size_t songs = 0, bytes = 0;
    for (const SqlTable& t : kSqlTables) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + t.Name).c_str(), -1, &select, nullptr);
        const int columns = sqlite3_column_count(select);
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(select, c) == SQLITE_INTEGER) bytes += sqlite3_column_int64(select, c) & 1;
                else {
                    sqlite3_column_text(select, c);
                    bytes += sqlite3_column_bytes(select, c);
                }
            }
            if (&t == &kSqlTables[6]) ++songs;
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    std::printf("%.3f %ld %zu %.3f\n", timer.nsecsElapsed() / 1e9, PeakKb(), bytes > 0 ? songs : 0, CpuSeconds() - cpu);
    return 0;
}
#endif

#ifdef ZYN_HAVE_SQLITE
// The peer's edits: the rows saved as RunSqliteSave saves them, then each
// round's rating, rename and added song in one transaction; prints the
// median commit time (the transaction's seconds).
int RunSqliteAutosave(const QString& Path, const Shape& S, int Edits) {
    if (RunSqliteSave(Path, S) != 0) return 1;
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(Path).constData(), &db) != SQLITE_OK) return 1;
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, "PRAGMA synchronous=FULL");
    BenchRuns commits;
    bool ok = true;
    for (int e = 0; e < Edits; ++e) {
        QElapsedTimer t;
        t.start();
        const std::string n = std::to_string(e);
        ok = ok && Exec(db, "BEGIN");
        ok = ok &&
             Exec(db, ("UPDATE songs SET rate = 8 WHERE id = " + std::to_string(1 + (e * 7919) % S.Songs)).c_str());
        ok = ok && Exec(db, ("UPDATE songs SET title = 'Renamed " + n +
                             "' WHERE id = " + std::to_string(1 + (e * 104729) % S.Songs))
                                .c_str());
        const std::string id = std::to_string(S.Songs + 1 + e);
        ok = ok && Exec(db, ("INSERT INTO files(id, name) VALUES(" + id + ", '/Added/Added " + n + ".mp3')").c_str());
        ok = ok &&
             Exec(db, ("INSERT INTO songs(id, file, title) VALUES(" + id + ", " + id + ", 'Added " + n + "')").c_str());
        ok = ok && Exec(db, "COMMIT");
        commits.Add(t.nsecsElapsed() / 1e9);
    }
    sqlite3_close(db);
    std::printf("%.4f\n", commits.Median());
    return ok ? 0 : 1;
}
#endif

struct Result {
    double Seconds = 0;
    long PeakKb = 0;
    double CpuSeconds = 0;
    QString Out;
};

// Runs a child; it prints its seconds, its peak resident memory (KB) and
// the number of songs.
Result RunChild(const QString& Program, const QStringList& Args, const QString& WorkDir) {
    Result r;
    QProcess p;
    p.setWorkingDirectory(WorkDir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(Program, Args);
    p.waitForFinished(-1);
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    r.Seconds = r.Out.section(QLatin1Char(' '), 0, 0).toDouble();
    r.PeakKb = r.Out.section(QLatin1Char(' '), 1, 1).toLong();
    r.CpuSeconds = r.Out.section(QLatin1Char(' '), 3, 3).toDouble();
    return r;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Shape shape;
    if (args.size() >= 3 && args[1] == QLatin1String("--child")) {
        SetApplicationFile(args[2] + QStringLiteral("/ZynPlayer"));
        if (args.size() >= 5) shape.Songs = args[4].toInt();
        const int edits = args.size() >= 6 ? std::max(1, args[5].toInt()) : 5;
        if (args[3] == QLatin1String("autosave")) return RunAutosave(shape, edits);
#ifdef ZYN_HAVE_SQLITE
        const QString db = args[2] + QStringLiteral("/library.sqlite");
        if (args[3] == QLatin1String("sqlite-autosave"))
            return RunSqliteAutosave(args[2] + QStringLiteral("/edits.sqlite"), shape, edits);
        if (args[3] == QLatin1String("sqlite-save")) return RunSqliteSave(db, shape);
        if (args[3] == QLatin1String("sqlite-load")) return RunSqliteLoad(db);
#endif
        return args[3] == QLatin1String("save") ? RunSave(shape) : RunLoad();
    }
    if (args.size() >= 2) shape.Songs = args[1].toInt();
    const int rounds = args.size() >= 3 ? std::max(1, args[2].toInt()) : 5;
    const QString edits = QString::number(args.size() >= 4 ? std::max(1, args[3].toInt()) : 5);
#ifndef ZYN_HAVE_SQLITE
    std::fprintf(stderr, "library_bench: built without sqlite3, no peer to compare with\n");
    return 1;
#else
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString n = QString::number(shape.Songs);
    auto child = [&](const char* mode) {
        return RunChild(self, {QStringLiteral("--child"), dir.path(), QString::fromLatin1(mode), n}, dir.path());
    };
    BenchRuns saveOurs, saveSql, loadOurs, loadSql, cpuSaveOurs, cpuSaveSql, cpuLoadOurs, cpuLoadSql;
    BenchRuns rssSaveOurs, rssSaveSql, rssLoadOurs, rssLoadSql;
    QString oursRead, sqlRead;
    std::printf("library_bench: %d songs, %d rounds, sides alternating\n", shape.Songs, rounds);
    PrintLoadAverage("before");
    Alternate(
        rounds,
        [&](int) {
            const Result save = child("save");
            const Result load = child("load");
            saveOurs.Add(save.Seconds);
            cpuSaveOurs.Add(save.CpuSeconds);
            rssSaveOurs.Add(save.PeakKb / 1024.0);
            loadOurs.Add(load.Seconds);
            cpuLoadOurs.Add(load.CpuSeconds);
            rssLoadOurs.Add(load.PeakKb / 1024.0);
            oursRead = load.Out.section(QLatin1Char(' '), 2, 2);
        },
        [&](int) {
            const Result save = child("sqlite-save");
            const Result load = child("sqlite-load");
            saveSql.Add(save.Seconds);
            cpuSaveSql.Add(save.CpuSeconds);
            rssSaveSql.Add(save.PeakKb / 1024.0);
            loadSql.Add(load.Seconds);
            cpuLoadSql.Add(load.CpuSeconds);
            rssLoadSql.Add(load.PeakKb / 1024.0);
            sqlRead = load.Out.section(QLatin1Char(' '), 2, 2);
        });
    PrintLoadAverage("after");
    const QString db = dir.path() + QStringLiteral("/library.sqlite");
    qint64 ourBytes = 0;
    for (const QFileInfo& fi : QDir(dir.path() + QStringLiteral("/Librarys")).entryInfoList(QDir::Files))
        ourBytes += fi.size();
    std::printf("songs read back: ours %s, sqlite3 %s\n", qPrintable(oursRead), qPrintable(sqlRead));
    const char* peer = "sqlite3 C API";
    // The data as the last round left it: the same rows every round.
    BenchRuns dataOurs, dataSql;
    dataOurs.Add(ourBytes / 1e6);
    dataSql.Add(QFileInfo(db).size() / 1e6);
    PrintComparison("library data on disk (ours in ten files)", "MB", dataOurs, peer, dataSql);
    // CPU time beside wall time: on a busy machine a child's wall time is
    // partly waits for a core.
    PrintComparison("library save, wall", "s", saveOurs, peer, saveSql);
    PrintComparison("library save, CPU", "s", cpuSaveOurs, peer, cpuSaveSql);
    PrintComparison("library load, wall", "s", loadOurs, peer, loadSql);
    PrintComparison("library load, CPU", "s", cpuLoadOurs, peer, cpuLoadSql);
    PrintComparison("library save, peak RSS", "MB", rssSaveOurs, peer, rssSaveSql);
    PrintComparison("library load, peak RSS", "MB", rssLoadOurs, peer, rssLoadSql);

    // The autosave of a person's edits, every 15 s while they edit.
    BenchRuns autoWall, autoOthers, autoMain, autoStall, editStall, sqlCommit;
    PrintLoadAverage("before the autosaves");
    Alternate(
        rounds,
        [&](int) {
            const Result r =
                RunChild(self, {QStringLiteral("--child"), dir.path(), QStringLiteral("autosave"), n, edits},
                         dir.path());
            autoWall.Add(r.Seconds);
            autoOthers.Add(r.Out.section(QLatin1Char(' '), 1, 1).toDouble());
            autoMain.Add(r.Out.section(QLatin1Char(' '), 2, 2).toDouble());
            autoStall.Add(r.Out.section(QLatin1Char(' '), 3, 3).toDouble());
            editStall.Add(r.Out.section(QLatin1Char(' '), 4, 4).toDouble());
        },
        [&](int) {
            const Result r =
                RunChild(self, {QStringLiteral("--child"), dir.path(), QStringLiteral("sqlite-autosave"), n, edits},
                         dir.path());
            // The rows' save prints its own line first.
            sqlCommit.Add(r.Out.section(QLatin1Char('\n'), -1).toDouble());
        });
    PrintLoadAverage("after the autosaves");
    std::printf("autosave of a rating, a rename and an added song at %d songs (%s edits a round):\n", shape.Songs,
                qPrintable(edits));
    PrintComparison("edits on disk, wall (ours: the whole library)", "s", autoWall, "sqlite3, one transaction",
                    sqlCommit);
    PrintRuns("ours: CPU off the main thread", autoOthers, "s");
    PrintRuns("ours: CPU on the main thread", autoMain, "s");
    PrintRuns("ours: longest stall, the save", autoStall, "ms");
    PrintRuns("ours: longest stall, the edits", editStall, "ms");
    std::printf(
        "ours every 15 s: %.1f%% of a core off the main thread; longest main-thread stall of the save"
        " %.1f ms (target <= 50 ms), of the edits themselves %.1f ms\n",
        autoOthers.Median() / 15.0 * 100.0, autoStall.Max(), editStall.Max());
    return 0;
#endif
}
