// Benchmark: one file (50 MB unless told) from five rate-limited mirrors
// (2 MB/s per connection, five loopback addresses) with the download engine,
// with aria2c -x5 -s5 over the same five mirrors (its default pieces, and
// -k1M: 1 MB pieces, its setting that uses all five mirrors, as the engine
// does), and with curl from one mirror. All are processes of their own but
// ours, which runs in this process: a tool's start-up (`aria2c --version`,
// timed every round and printed) is some tens of milliseconds, under 1% of
// the five seconds or more of transfer at the mirrors' pace. The four sides
// take turns going first over the rounds (each round starts one side later
// in the order), every side starting from no file. Prints the minimum,
// median and maximum wall time and CPU time per MB of each, with the load
// average; the summary's figures are against aria2c -k1M, the one doing the
// same work (curl from one mirror is shown for scale only).
//
//   download_bench [rounds=5] [megabytes=50]     (about 45 s a round at 50 MB: 4 minutes)
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <vector>

#include "benchstats.h"
#include "benchtools.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"

// The tests' loopback servers and their bounded waits.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

constexpr int kMirrors = 5;

double CpuSeconds(int Who) {
    rusage u{};
    getrusage(Who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    const char* Name;
    double Wall = 0, Cpu = 0;
    bool Ok = false;
};

Result RunTool(const char* Name, const QString& Program, const QStringList& Args, const QString& Output,
               const QByteArray& Sha) {
    Result r{Name};
    QFile::remove(Output);
    QFile::remove(Output + ".aria2");
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(Program, Args);
    p.waitForFinished(-1);
    r.Wall = t.elapsed() / 1000.0;
    r.Cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    r.Ok = FileSha(Output) == Sha;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const qint64 kSize = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 50) * 1000LL * 1000;
    const double megabytes = kSize / 1e6;
    QTemporaryDir dir;
    // The mirrors: one nginx on 127.0.0.1 and up, each answer rate-limited.
    zyntest::NginxServer web;
    web.LoopbackMirrors = kMirrors;
    web.AddLocation("    location / { limit_rate 2m; }\n");
    const QString root = web.Root();
    {
        QByteArray data(kSize, Qt::Uninitialized);
        QRandomGenerator gen(2024);
        gen.fillRange(reinterpret_cast<quint32*>(data.data()), kSize / 4);
        QFile f(root + "/big.bin");
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != kSize) return 1;
    }
    const QByteArray sha = FileSha(root + "/big.bin");

    if (!web.Start()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const QStringList urls = web.MirrorUrls("/big.bin");
    const QString aria2c = QStandardPaths::findExecutable("aria2c");
    const QString curl = QStandardPaths::findExecutable("curl");

    struct Side {
        Side(const char* name, std::function<Result()> run) : Name(name), Run(std::move(run)) {}
        const char* Name;
        std::function<Result()> Run;
        BenchRuns Wall, CpuPerMb;
        bool Ok = true;
    };
    std::vector<Side> sides;
    if (!aria2c.isEmpty()) {
        sides.push_back({"aria2c -x5 -s5 (5 mirrors)", [&] {
                             return RunTool("aria2c -x5 -s5 (5 mirrors)", aria2c,
                                            QStringList{"-q", "-x5", "-s5", "--allow-overwrite=true",
                                                        "--auto-file-renaming=false", "-d", dir.path(), "-o",
                                                        "aria.bin"} +
                                                urls,
                                            dir.filePath("aria.bin"), sha);
                         }});
        // aria2c splits no piece below 20 MB by default (3 pieces of a 50 MB
        // file); with 1 MB pieces it uses all five mirrors.
        sides.push_back({"aria2c -x5 -s5 -k1M (5 mirrors)", [&] {
                             return RunTool("aria2c -x5 -s5 -k1M (5 mirrors)", aria2c,
                                            QStringList{"-q", "-x5", "-s5", "-k1M", "--allow-overwrite=true",
                                                        "--auto-file-renaming=false", "-d", dir.path(), "-o",
                                                        "aria.bin"} +
                                                urls,
                                            dir.filePath("aria.bin"), sha);
                         }});
    }
    sides.push_back({"download engine (5 links)", [&] {
                         Result ours{"download engine (5 links)"};
                         const QString target = dir.filePath("ours.bin");
                         // A finished file would keep its name and a working
                         // file would be resumed: every round starts from none.
                         for (const char* ext : {"", ".down", ".cfg"}) QFile::remove(target + ext);
                         TUltraMultiLinkDownloadMan man;
                         TUltraMultiLinkDownloadItem* job = man.AddItem();
                         for (const QString& u : urls) job->AddUrl(u);
                         job->SetTargetPath(target);
                         const double cpu0 = CpuSeconds(RUSAGE_SELF);
                         QElapsedTimer t;
                         t.start();
                         QTimer poll;
                         QObject::connect(&poll, &QTimer::timeout, [&] {
                             const auto s = job->DownloadState();
                             if (s == mldsDownloadFailed ||
                                 (s == mldsDownloadDone && !job->TargetPath().endsWith(".down")))
                                 app.quit();
                         });
                         poll.start(20);
                         job->Start();
                         app.exec();
                         ours.Wall = t.elapsed() / 1000.0;
                         ours.Cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
                         ours.Ok = job->DownloadState() == mldsDownloadDone && FileSha(target) == sha;
                         return ours;
                     }});
    if (!curl.isEmpty()) {
        sides.push_back({"curl (one mirror)", [&] {
                             return RunTool("curl (one mirror)", curl,
                                            {"-s", "-o", dir.filePath("curl.bin"), urls.first()},
                                            dir.filePath("curl.bin"), sha);
                         }});
    }

    std::printf("%.0f MB from %d mirrors of 2 MB/s each (loopback), %d rounds, sides taking turns going first\n",
                megabytes, kMirrors, rounds);
    PrintLoadAverage("before");
    const int n = static_cast<int>(sides.size());
    BenchRuns ariaStart;
    for (int r = 0; r < rounds; ++r) {
        if (!aria2c.isEmpty()) ariaStart.Add(RunTool({aria2c, "--version"}).Wall);
        for (int k = 0; k < n; ++k) {
            Side& side = sides[(r + k) % n];
            const Result res = side.Run();
            side.Wall.Add(res.Wall);
            side.CpuPerMb.Add(res.Cpu * 1000.0 / megabytes);
            if (!res.Ok) {
                side.Ok = false;
                std::printf("%s: WRONG BYTES in round %d\n", side.Name, r + 1);
            }
        }
    }
    PrintLoadAverage("after");
    for (const Side& side : sides) {
        std::printf("%s%s:\n", side.Name, side.Ok ? "" : " (WRONG BYTES)");
        PrintRuns("wall", side.Wall, "s");
        PrintRuns("CPU", side.CpuPerMb, "ms/MB");
    }
    if (ariaStart.Count()) std::printf("a tool's start-up, for scale:\n");
    if (ariaStart.Count()) PrintRuns("aria2c --version (its start-up)", ariaStart, "s");
    const Side* ours = nullptr;
    const Side* fair = nullptr;
    for (const Side& side : sides) {
        if (std::strcmp(side.Name, "download engine (5 links)") == 0) ours = &side;
        if (std::strcmp(side.Name, "aria2c -x5 -s5 -k1M (5 mirrors)") == 0) fair = &side;
    }
    // The summary's figures are against aria2c at its fair setting only.
    if (fair) {
        char what[96];
        std::snprintf(what, sizeof what, "%.0f MB from 5 mirrors, wall", megabytes);
        PrintComparison(what, "s", ours->Wall, fair->Name, fair->Wall);
        std::snprintf(what, sizeof what, "%.0f MB from 5 mirrors, CPU", megabytes);
        PrintComparison(what, "ms/MB", ours->CpuPerMb, fair->Name, fair->CpuPerMb);
    }
    web.Stop();
    return ours->Ok ? 0 : 2;
}
