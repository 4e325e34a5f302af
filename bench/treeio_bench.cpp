// Saves and loads a data tree of 100 000 items and reports items per
// second and peak memory, next to what copying the same file costs with
// `cp` and a plain fwrite of its bytes (both synced, as the save is).
//
//   cmake --build build --target treeio_bench && ./build/treeio_bench [items]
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
    explicit TBenchLibrary(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {
        SetTextIndexDisabled(false);
    }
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Library.dat"));

    const long rssStart = CurrentRssKb();
    QElapsedTimer t;
    t.start();
    double buildS, saveS, loadS;
    long rssTree;
    {
        TBenchLibrary lib;
        for (int i = 0; i < n; ++i) {
            auto* s = new TBenchSongItem(&lib);
            s->Title = QStringLiteral("第%1首歌 Song %1").arg(i);
            s->Artist = QStringLiteral("歌手 Artist %1").arg(i % 500);
            s->FileName = QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 - Track.mp3").arg(i % 500).arg(i % 37).arg(i);
            s->FileSize = 3000000 + i;
            s->Length = 180000 + i % 60000;
            s->Added = QDate(2006, 1, 1).addDays(i % 5000);
            lib.Add(s);
        }
        buildS = Seconds(t);
        rssTree = CurrentRssKb() - rssStart;
        t.restart();
        lib.SaveToFile(file);
        saveS = Seconds(t);
    }
    const qint64 bytes = QFile(file).size();

    t.restart();
    long rssLoaded;
    int loadedCount;
    {
        TBenchLibrary lib;
        lib.LoadFromFile(file);
        loadS = Seconds(t);
        loadedCount = lib.GetCount();
        rssLoaded = CurrentRssKb() - rssStart;
        if (lib.FindByText(IntToKeyText(n / 2)) == -1) std::fprintf(stderr, "index lookup failed\n");
    }

    // The tools a user would reach for to write the same bytes.
    const QString copy = dir.filePath(QStringLiteral("copy.dat"));
    t.restart();
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cp '%1' '%2' && sync '%2'").arg(file, copy)});
    const double cpS = Seconds(t);

    QFile in(file);
    in.open(QIODevice::ReadOnly);
    const QByteArray all = in.readAll();
    const QString raw = dir.filePath(QStringLiteral("raw.dat"));
    t.restart();
    {
        FILE* f = std::fopen(raw.toLocal8Bit().constData(), "wb");
        std::fwrite(all.constData(), 1, static_cast<size_t>(all.size()), f);
        std::fflush(f);
        fsync(fileno(f));
        std::fclose(f);
    }
    const double fwriteS = Seconds(t);

    std::printf("items                 %d (loaded %d)\n", n, loadedCount);
    std::printf("file                  %.1f MB\n", bytes / 1e6);
    std::printf("build tree            %.3f s\n", buildS);
    std::printf("save                  %.3f s  %10.0f items/s  %6.1f MB/s\n", saveS, n / saveS, bytes / 1e6 / saveS);
    std::printf("load                  %.3f s  %10.0f items/s  %6.1f MB/s\n", loadS, n / loadS, bytes / 1e6 / loadS);
    std::printf("cp + sync             %.3f s  (save is %.1fx)\n", cpS, saveS / cpS);
    std::printf("fwrite + fsync        %.3f s  (save is %.1fx)\n", fwriteS, saveS / fwriteS);
    std::printf("tree in memory        %.1f MB (%.0f bytes per item)\n", rssTree / 1024.0, rssTree * 1024.0 / n);
    std::printf("loaded tree in memory %.1f MB\n", rssLoaded / 1024.0);
    std::printf("peak RSS              %.1f MB (file %.1f MB)\n", PeakRssKb() / 1024.0, bytes / 1e6);
    return 0;
}
