// Benchmark: loads that look up many names that do not exist, beside the
// same loads in a folder that holds nothing else. A missing name is looked
// up without regard to case, which needs a listing of its folder; what a
// load costs must not grow with what else the folder holds.
//  - the download list ("DownloadingItems.dat") with 100 queued jobs (no
//    working file yet, as a job added from a search waits) and their user
//    data, as the download page reads it, in a folder that also holds 1,000
//    finished songs, beside the same list in a folder without them;
//  - an M3U list of 10,000 names of missing songs, beside 1,000 songs,
//    beside the same list in an empty folder.
//  - job lists of 50 and 500 jobs that all download the same song (the
//    numbered names, "Song(1).mp3" on, that many runs leave), beside lists
//    of as many distinct songs: naming the jobs as the page adds them, and
//    loading the saved list.
// Each load runs in rounds that alternate the two folders; min, median and
// max of the wall time, and the ratio of the medians (goal: within 2x).
// Last, an M3U of 1,000,000 missing names: its wall time and the growth of
// the process's peak memory while it loads.
//
//   cmake --build build --target loadlookups_bench && ./build/loadlookups_bench [rounds]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "benchstats.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "search/kvoonlinesonglinkdataitem.h"

namespace {

constexpr int kQueuedJobs = 100;
constexpr int kSongsBeside = 1000;
constexpr int kMissingNames = 10000;
constexpr int kHugeList = 1000000;

void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    if (f.open(QIODevice::WriteOnly)) f.write(Bytes);
}

void FillWithSongs(const QString& Folder) {
    for (int i = 0; i < kSongsBeside; ++i)
        WriteFile(QDir(Folder).filePath(QStringLiteral("Finished Song %1.mp3").arg(i, 4, 10, QLatin1Char('0'))),
                  QByteArray(64, 'x'));
}

// The list the download page saves after queuing kQueuedJobs search results
// into Folder: each job with two links and its search result as user data.
QString SaveQueuedList(const QString& Folder) {
    TUltraMultiLinkDownloadMan man;
    std::vector<std::unique_ptr<TKvoSongDownloadItemExData>> data;
    man.OnSaveUserData = [](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        static_cast<TKvoSongDownloadItemExData*>(JobUserData(Job))->SaveToStream(Stream);
    };
    for (int i = 0; i < kQueuedJobs; ++i) {
        TUltraMultiLinkDownloadItem* job = man.AddItem();
        const QString name = QStringLiteral("Queued Song %1").arg(i, 3, 10, QLatin1Char('0'));
        job->Title = name;
        job->SetTargetPath(QDir(Folder).filePath(name + QStringLiteral(".mp3")));
        job->AddUrl(QStringLiteral("http://127.0.0.1:1/a/%1.mp3").arg(i));
        job->AddUrl(QStringLiteral("http://127.0.0.1:1/b/%1.mp3").arg(i));
        auto d = std::make_unique<TKvoSongDownloadItemExData>();
        d->Job = job;
        d->SearchResult->Title = name;
        d->SearchResult->AddUrl(QStringLiteral("http://127.0.0.1:1/a/%1.mp3").arg(i), QString(), 0, 0);
        SetJobUserData(job, d.get());
        data.push_back(std::move(d));
    }
    const QString list = QDir(Folder).filePath(QStringLiteral("DownloadingItems.dat"));
    man.SaveToFile(list);
    for (int i = 0; i < man.ItemCount(); ++i) SetJobUserData(man.GetJob(i), nullptr);
    return list;
}

// Loads the list as the download page does; returns the jobs read.
int LoadList(const QString& List) {
    TUltraMultiLinkDownloadMan man;
    std::vector<std::unique_ptr<TKvoSongDownloadItemExData>> data;
    man.OnLoadUserData = [&data](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        auto d = std::make_unique<TKvoSongDownloadItemExData>();
        d->Job = Job;
        SetJobUserData(Job, d.get());
        d->LoadFromStream(Stream);
        data.push_back(std::move(d));
    };
    man.LoadFromFile(List);
    const int n = man.ItemCount();
    for (int i = 0; i < n; ++i) SetJobUserData(man.GetJob(i), nullptr);
    return n;
}

// Adds Jobs jobs to Man as the download page does, all for "Song.mp3" when
// Repeated (each gets the next number), else each for a song of its own.
void AddJobs(TUltraMultiLinkDownloadMan& Man, const QString& Folder, int Jobs, bool Repeated) {
    for (int i = 0; i < Jobs; ++i) {
        TUltraMultiLinkDownloadItem* job = Man.AddItem();
        job->AddUrl(QStringLiteral("http://127.0.0.1:1/a/%1.mp3").arg(i));
        const QString name = Repeated ? QStringLiteral("Song.mp3") : QStringLiteral("Song %1.mp3").arg(i);
        job->SetTargetPath(QDir(Folder).filePath(name));
    }
}

// The list of Jobs queued jobs saved in Folder (each job's resume file
// beside its song); returns the list's path.
QString SaveNamedList(const QString& Folder, int Jobs, bool Repeated) {
    TUltraMultiLinkDownloadMan man;
    AddJobs(man, Folder, Jobs, Repeated);
    const QString list = QDir(Folder).filePath(QStringLiteral("DownloadingItems.dat"));
    man.SaveToFile(list);
    return list;
}

QString WriteMissingM3u(const QString& Folder, int Names) {
    QByteArray text = "#EXTM3U\r\n";
    text.reserve(Names * 48);
    for (int i = 0; i < Names; ++i) {
        text += "#EXTINF:215,Artist - Missing " + QByteArray::number(i) + "\r\n";
        text += "Missing Song " + QByteArray::number(i) + ".mp3\r\n";
    }
    const QString path = QDir(Folder).filePath(QStringLiteral("Missing.m3u"));
    WriteFile(path, text);
    return path;
}

// Reads the list as the songs manager does; returns the entries found.
int LoadM3u(const QString& Path) {
    TKvoFormats formats;
    formats.SetFileName(Path);
    TKvoPlaylistFormat* p = formats.Playlist();
    if (!p) return -1;
    p->SetFileName(Path);
    p->LoadEntries();
    return p->GetEntryCount();
}

double Seconds(const std::function<void()>& Work) {
    QElapsedTimer t;
    t.start();
    Work();
    return t.nsecsElapsed() / 1e9;
}

double Max(const BenchRuns& r) { return r.values.empty() ? 0 : *std::max_element(r.values.begin(), r.values.end()); }

void Print(const char* Name, const BenchRuns& r) {
    std::printf("  %-40s min %8.4f s  median %8.4f s  max %8.4f s\n", Name, r.Min(), r.Median(), Max(r));
}

// Alternates the two loads, `Rounds` times each; prints both and the ratio.
void Compare(const char* Title, int Rounds, const std::function<int()>& Empty, const std::function<int()>& Full,
             int Expected) {
    BenchRuns empty, full;
    bool ok = true;
    for (int r = 0; r < Rounds; ++r) {
        int got = 0;
        empty.Add(Seconds([&] { got = Empty(); }));
        ok = ok && got == Expected;
        full.Add(Seconds([&] { got = Full(); }));
        ok = ok && got == Expected;
    }
    std::printf("%s (%d rounds, alternated)\n", Title, Rounds);
    Print("empty folder", empty);
    Print("beside 1,000 songs", full);
    std::printf("  ratio of medians %.2fx (goal: within 2x)%s\n\n",
                empty.Median() > 0 ? full.Median() / empty.Median() : 0.0, ok ? "" : "  WRONG RESULT");
}

// The process's peak resident memory in kB since the last ResetPeak.
long PeakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}
long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}
void ResetPeak() { WriteFile(QStringLiteral("/proc/self/clear_refs"), "5"); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::max(5, argc > 1 ? atoi(argv[1]) : 7);
    QTemporaryDir emptyDir, fullDir;
    if (!emptyDir.isValid() || !fullDir.isValid()) return 1;
    FillWithSongs(fullDir.path());

    const QString emptyList = SaveQueuedList(emptyDir.path());
    const QString fullList = SaveQueuedList(fullDir.path());
    Compare(
        "Download list of 100 queued jobs", rounds, [&] { return LoadList(emptyList); },
        [&] { return LoadList(fullList); }, kQueuedJobs);

    for (const int jobs : {50, 500}) {
        QTemporaryDir distinctDir, repeatedDir;
        const QString distinct = SaveNamedList(distinctDir.path(), jobs, false);
        const QString repeated = SaveNamedList(repeatedDir.path(), jobs, true);
        BenchRuns nameDistinct, nameRepeated, loadDistinct, loadRepeated;
        bool ok = true;
        for (int r = 0; r < rounds; ++r) {
            for (const bool rep : {false, true}) {
                QTemporaryDir folder;
                TUltraMultiLinkDownloadMan man;
                (rep ? nameRepeated : nameDistinct).Add(Seconds([&] { AddJobs(man, folder.path(), jobs, rep); }));
                ok = ok &&
                     man.GetJob(jobs - 1)->GetFinalPath().endsWith(rep ? QStringLiteral("Song(%1).mp3").arg(jobs - 1)
                                                                       : QStringLiteral("Song %1.mp3").arg(jobs - 1));
                int got = 0;
                (rep ? loadRepeated : loadDistinct).Add(Seconds([&] { got = LoadList(rep ? repeated : distinct); }));
                ok = ok && got == jobs;
            }
        }
        std::printf("Job list of %d jobs: one song repeated beside %d distinct songs (%d rounds, alternated)\n", jobs,
                    jobs, rounds);
        Print("naming, distinct songs", nameDistinct);
        Print("naming, one song repeated", nameRepeated);
        Print("loading, distinct songs", loadDistinct);
        Print("loading, one song repeated", loadRepeated);
        std::printf("  ratio of medians: naming %.2fx, loading %.2fx (goal: within 2x)%s\n\n",
                    nameDistinct.Median() > 0 ? nameRepeated.Median() / nameDistinct.Median() : 0.0,
                    loadDistinct.Median() > 0 ? loadRepeated.Median() / loadDistinct.Median() : 0.0,
                    ok ? "" : "  WRONG RESULT");
    }

    const QString emptyM3u = WriteMissingM3u(emptyDir.path(), kMissingNames);
    const QString fullM3u = WriteMissingM3u(fullDir.path(), kMissingNames);
    Compare(
        "M3U of 10,000 missing names", rounds, [&] { return LoadM3u(emptyM3u); }, [&] { return LoadM3u(fullM3u); }, 0);

    const QString huge = WriteMissingM3u(fullDir.path(), kHugeList);
    ResetPeak();
    const long before = ResidentKb();
    int got = 0;
    const double t = Seconds([&] { got = LoadM3u(huge); });
    std::printf(
        "M3U of 1,000,000 missing names (%lld bytes) beside 1,000 songs: %.2f s, %d entries, "
        "peak memory +%ld MB\n",
        static_cast<long long>(QFileInfo(huge).size()), t, got, (PeakKb() - before) / 1024);
    return 0;
}
