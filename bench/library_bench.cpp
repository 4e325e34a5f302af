// The library's ten data files for 100 000 songs (3 000 artists, 8 000
// albums and folders, 20 genres, 20 playlists of 1 000 songs): seconds to
// save and to load, and the peak memory of each, beside python3's sqlite3
// writing the same rows in one transaction (synchronous=full) and reading
// them all back. Each side runs in its own processes, in one run; ratios
// are ours divided by sqlite3's.
//
//   cmake --build build --target library_bench && ./build/library_bench [songs]
#include "foundation/apppaths.h"
#include "benchlibrary.h"
#include "library/kvomediamanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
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

const char* kSqlite = R"PY(
import sqlite3, sys, time, os, resource
def peak(): return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
mode, path, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
artists, albums, genres, playlists, psongs = max(1, n*3//100), max(1, n*8//100), 20, 20, max(1, n//100)
def title(i): return ('\u6b4c' if i % 10 == 0 else '') + 'Song %07d' % i
if mode == 'save':
    if os.path.exists(path): os.remove(path)
    art = [(a+1, 'Artist %05d' % a, 2) for a in range(artists)]
    alb = [(a+1, 'Album %05d' % a, a % artists + 1, 'Pop', '%d-%d-%d' % (2000+a%20, 1+a%12, 1+a%28), '', '') for a in range(albums)]
    dirs = [(a+1, 'Album %05d' % a, '/home/user/Music/Album %05d' % a) for a in range(albums)]
    comb = [(a+1, 'Album %05d' % a) for a in range(albums)]
    gen = [(g+1, 'Genre %02d' % g) for g in range(genres)]
    files, songs, refs = [], [], []
    for i in range(n):
        a = i % albums
        files.append((i+1, a+1, '/home/user/Music/Album %05d/%s.mp3' % (a, title(i)), 0, i+1, 4000000+i, 200000+i%1000))
        songs.append((i+1, i+1, a % artists + 1, a+1, title(i), 200000+i%1000, 0, 0, 6, 'Pop', 0, 0, 0, 0, '',
                      '2024-1-%d %d:%02d:00' % (1+i%28, 12, i%60), '', '', 128, 44100, 1))
        refs += [('album', a+1, i+1), ('combine', a+1, i+1), ('genre', i%genres+1, i+1), ('dir', a+1, i+1)]
    pls = [(p+1, 'Playlist %d' % p) for p in range(playlists)]
    pl = [(p+1, (p*7919+k*13) % n + 1) for p in range(playlists) for k in range(psongs)]
    t, c = time.perf_counter(), cpu()
    db = sqlite3.connect(path)
    db.execute('pragma synchronous=full')
    db.execute('create table artists(id integer primary key, name text, type int)')
    db.execute('create table albums(id integer primary key, name text, artist int, genres text, released text, intro text, cover text)')
    db.execute('create table dirs(id integer primary key, title text, path text)')
    db.execute('create table combined(id integer primary key, name text)')
    db.execute('create table genres(id integer primary key, name text)')
    db.execute('create table files(id integer primary key, dir int, name text, type int, song int, size int, length int)')
    db.execute('create table songs(id integer primary key, file int, artist int, album int, title text, length int, type int, online int, rate int, genres text, cue int, cstart int, cend int, plays int, lastplay text, added text, keytext text, reserved text, bitrate int, samplerate int, stereo int)')
    db.execute('create table refs(kind text, holder int, song int)')
    db.execute('create table playlists(id integer primary key, name text)')
    db.execute('create table playlist_songs(playlist int, song int)')
    db.executemany('insert into artists values(?,?,?)', art)
    db.executemany('insert into albums values(?,?,?,?,?,?,?)', alb)
    db.executemany('insert into dirs values(?,?,?)', dirs)
    db.executemany('insert into combined values(?,?)', comb)
    db.executemany('insert into genres values(?,?)', gen)
    db.executemany('insert into files values(?,?,?,?,?,?,?)', files)
    db.executemany('insert into songs values(%s)' % ','.join('?'*21), songs)
    db.executemany('insert into refs values(?,?,?)', refs)
    db.executemany('insert into playlists values(?,?)', pls)
    db.executemany('insert into playlist_songs values(?,?)', pl)
    db.commit()
    db.close()
    print('%.3f %d %d %.3f' % (time.perf_counter() - t, peak(), len(songs), cpu() - c))
else:
    t, c = time.perf_counter(), cpu()
    db = sqlite3.connect(path)
    data = {}
    for table in ('artists', 'albums', 'dirs', 'combined', 'genres', 'files', 'songs', 'refs', 'playlists', 'playlist_songs'):
        data[table] = db.execute('select * from ' + table).fetchall()
    db.close()
    print('%.3f %d %d %.3f' % (time.perf_counter() - t, peak(), len(data['songs']), cpu() - c))
)PY";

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
        return args[3] == QLatin1String("save") ? RunSave(shape) : RunLoad();
    }
    if (args.size() >= 2) shape.Songs = args[1].toInt();
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString n = QString::number(shape.Songs);
    const Result ourSave = RunChild(self, {QStringLiteral("--child"), dir.path(), QStringLiteral("save"), n}, dir.path());
    const Result ourLoad = RunChild(self, {QStringLiteral("--child"), dir.path(), QStringLiteral("load"), n}, dir.path());
    const QString db = dir.path() + QStringLiteral("/library.sqlite");
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                            : QStringLiteral("python3");
    const Result sqlSave = RunChild(python,
                                    {QStringLiteral("-c"), QString::fromUtf8(kSqlite), QStringLiteral("save"), db, n}, dir.path());
    const Result sqlLoad = RunChild(python,
                                    {QStringLiteral("-c"), QString::fromUtf8(kSqlite), QStringLiteral("load"), db, n}, dir.path());
    qint64 ourBytes = 0;
    for (const QFileInfo& fi : QDir(dir.path() + QStringLiteral("/Librarys")).entryInfoList(QDir::Files))
        ourBytes += fi.size();
    std::printf("library_bench: %d songs (%s songs read back; sqlite3 read %s)\n", shape.Songs,
                qPrintable(ourLoad.Out.section(QLatin1Char(' '), 2, 2)), qPrintable(sqlLoad.Out.section(QLatin1Char(' '), 2, 2)));
    std::printf("  data: ours %.1f MB in ten files, sqlite3 %.1f MB\n", ourBytes / 1e6, QFileInfo(db).size() / 1e6);
    // CPU time beside wall time: on a busy machine a child's wall time is
    // partly waits for a core.
    auto timeLine = [](const char* what, const Result& ours, const Result& sql) {
        std::printf("  %s: ours %.3f s, sqlite3 %.3f s, ratio %.2f | cpu ours %.3f s, sqlite3 %.3f s, ratio %.2f\n", what,
                    ours.Seconds, sql.Seconds, ours.Seconds / std::max(1e-9, sql.Seconds), ours.CpuSeconds,
                    sql.CpuSeconds, ours.CpuSeconds / std::max(1e-9, sql.CpuSeconds));
    };
    timeLine("save", ourSave, sqlSave);
    timeLine("load", ourLoad, sqlLoad);
    std::printf("  peak RSS while saving: ours %.1f MB, sqlite3 %.1f MB, ratio %.2f\n", ourSave.PeakKb / 1024.0,
                sqlSave.PeakKb / 1024.0, double(ourSave.PeakKb) / std::max(1L, sqlSave.PeakKb));
    std::printf("  peak RSS while loading: ours %.1f MB, sqlite3 %.1f MB, ratio %.2f\n", ourLoad.PeakKb / 1024.0,
                sqlLoad.PeakKb / 1024.0, double(ourLoad.PeakKb) / std::max(1L, sqlLoad.PeakKb));
    return 0;
}
