// Saves and loads a data tree of 100 000 items and reports items per
// second and peak memory, next to a plain fwrite of its bytes (synced, as
// the save is) and a plain fread of the file, all in this process (no
// process start on either side); rounds alternate which side goes first.
//
//   cmake --build build --target treeio_bench && ./build/treeio_bench [items] [runs]
#include "benchstats.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraitemobject.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// Shaped like a library song: a few texts (some Chinese), numbers, a date.
class TBenchSongItem : public TUltraItemObject {
public:
    explicit TBenchSongItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    QString Title, Artist, FileName;
    int64_t FileSize = 0;
    int32_t Length = 0;
    QDate Added;

    void SaveToStream(TUltraStream* s) override {
        s->WriteInteger(1);
        s->WriteString(Title);
        s->WriteString(Artist);
        s->WriteString(FileName);
        s->WriteInt64(FileSize);
        s->WriteInteger(Length);
        s->WriteDate(Added);
        TUltraItemObject::SaveToStream(s);
    }
    void LoadFromStream(TUltraStream* s) override {
        if (s->ReadInteger() == 1) {
            Title = s->ReadString();
            Artist = s->ReadString();
            FileName = s->ReadString();
            FileSize = s->ReadInt64();
            Length = s->ReadInteger();
            Added = s->ReadDate();
        }
        TUltraItemObject::LoadFromStream(s);
    }
};
ULTRA_REGISTER_CLASS(TBenchSongItem);

// A collection keyed by the 8-digit id text of each song.
class TBenchLibrary : public TUltraItemObject {
public:
    explicit TBenchLibrary(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) { SetTextIndexDisabled(false); }
    void GetIndexKey(TUltraLinkObject* Item, int64_t& Id, QString& Text) override {
        Id = reinterpret_cast<intptr_t>(Item);
        Text = IntToKeyText(Item->ID);
    }
};

namespace {

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long CurrentRssKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

double Seconds(QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

// The tree the benchmark saves: n songs.
void Fill(TBenchLibrary& lib, int n) {
    for (int i = 0; i < n; ++i) {
        auto* s = new TBenchSongItem(&lib);
        s->Title = QStringLiteral("第%1首歌 Song %1").arg(i);
        s->Artist = QStringLiteral("歌手 Artist %1").arg(i % 500);
        s->FileName =
            QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 - Track.mp3").arg(i % 500).arg(i % 37).arg(i);
        s->FileSize = 3000000 + i;
        s->Length = 180000 + i % 60000;
        s->Added = QDate(2006, 1, 1).addDays(i % 5000);
        lib.Add(s);
    }
}

// The same bytes written the plainest way: fwrite, then fsync, as the save
// syncs its file.
double FwriteFsync(const QByteArray& all, const QString& path) {
    QElapsedTimer t;
    t.start();
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    std::fwrite(all.constData(), 1, static_cast<size_t>(all.size()), f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
    return Seconds(t);
}

// The file read back whole with fread.
double Fread(const QString& path, qint64 bytes) {
    QElapsedTimer t;
    t.start();
    std::vector<char> buf(static_cast<size_t>(bytes) + 1);
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "rb");
    const size_t got = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    const double s = Seconds(t);
    if (static_cast<qint64>(got) != bytes) std::fprintf(stderr, "fread came short\n");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Library.dat"));

    const long rssStart = CurrentRssKb();
    QElapsedTimer t;
    t.start();
    BenchRuns save, load, fwrite, fread;
    double buildS;
    long rssTree;
    const QString raw = dir.filePath(QStringLiteral("raw.dat"));
    qint64 bytes = 0;
    PrintLoadAverage("before");
    {
        TBenchLibrary lib;
        Fill(lib, n);
        buildS = Seconds(t);
        rssTree = CurrentRssKb() - rssStart;
        // A first save gives the peer its bytes and warms both.
        lib.SaveToFile(file);
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        const QByteArray all = in.readAll();
        bytes = all.size();
        FwriteFsync(all, raw);
        Alternate(
            runs,
            [&](int) {
                t.restart();
                lib.SaveToFile(file);
                save.Add(Seconds(t));
            },
            [&](int) { fwrite.Add(FwriteFsync(all, raw)); });
    }

    long rssLoaded = 0;
    int loadedCount = 0;
    Alternate(
        runs,
        [&](int) {
            TBenchLibrary lib;
            t.restart();
            lib.LoadFromFile(file);
            load.Add(Seconds(t));
            loadedCount = lib.GetCount();
            rssLoaded = std::max(rssLoaded, CurrentRssKb() - rssStart);
            if (lib.FindByText(IntToKeyText(n / 2)) == -1) std::fprintf(stderr, "index lookup failed\n");
        },
        [&](int) { fread.Add(Fread(file, bytes)); });
    PrintLoadAverage("after");

    std::printf("items                 %d (loaded %d), %d runs each\n", n, loadedCount, runs);
    std::printf("file                  %.1f MB\n", bytes / 1e6);
    std::printf("build tree            %.3f s\n", buildS);
    PrintComparison("tree save (synced)", "s", save, "fwrite + fsync", fwrite);
    PrintComparison("tree load", "s", load, "fread", fread);
    std::printf("tree in memory        %.1f MB (%.0f bytes per item)\n", rssTree / 1024.0, rssTree * 1024.0 / n);
    std::printf("loaded tree in memory %.1f MB\n", rssLoaded / 1024.0);
    std::printf("peak RSS              %.1f MB (file %.1f MB)\n", PeakRssKb() / 1024.0, bytes / 1e6);
    return 0;
}
