// Benchmark: one 50 MB file from five rate-limited mirrors (2 MB/s per
// connection, five loopback addresses) with the download engine, with
// aria2c -x5 -s5 over the same five mirrors, and with curl from one mirror.
// Prints wall time, the ratio to aria2c -x5 -s5 -k1M (its setting that uses
// all five mirrors, as the engine does), and CPU time per MB.
//
//   cmake --build build --target download_bench && ./build/download_bench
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
#include <sys/resource.h>

#include "benchstats.h"
#include "benchtools.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"

// The tests' loopback servers and their bounded waits.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

constexpr qint64 kSize = 50LL * 1000 * 1000;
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

void Print(const Result& r, double Reference) {
    std::printf("%-34s %8.2f s  %6.2fx aria2c -k1M  %7.2f ms CPU/MB  %s\n", r.Name, r.Wall,
                Reference > 0 ? r.Wall / Reference : 0.0, r.Cpu * 1000.0 / (kSize / 1e6),
                r.Ok ? "ok" : "WRONG BYTES");
}

Result RunTool(const char* Name, const QString& Program, const QStringList& Args, const QString& Output,
               const QByteArray& Sha) {
    Result r{Name};
    QFile::remove(Output);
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

    std::printf("50 MB from %d mirrors of 2 MB/s each (loopback)\n", kMirrors);
    Result aria{"aria2c -x5 -s5 (5 mirrors)"};
    const QString aria2c = QStandardPaths::findExecutable("aria2c");
    if (!aria2c.isEmpty()) {
        aria = RunTool("aria2c -x5 -s5 (5 mirrors)", aria2c,
                       QStringList{"-q", "-x5", "-s5", "--allow-overwrite=true", "--auto-file-renaming=false",
                                   "-d", dir.path(), "-o", "aria.bin"} +
                           urls,
                       dir.filePath("aria.bin"), sha);
    }

    // aria2c splits no piece below 20 MB by default (3 pieces of a 50 MB
    // file); with 1 MB pieces it uses all five mirrors.
    Result ariaSmall{"aria2c -x5 -s5 -k1M (5 mirrors)"};
    if (!aria2c.isEmpty()) {
        ariaSmall = RunTool("aria2c -x5 -s5 -k1M (5 mirrors)", aria2c,
                            QStringList{"-q", "-x5", "-s5", "-k1M", "--allow-overwrite=true",
                                        "--auto-file-renaming=false", "-d", dir.path(), "-o", "aria.bin"} +
                                urls,
                            dir.filePath("aria.bin"), sha);
    }

    Result ours{"download engine (5 links)"};
    {
        const QString target = dir.filePath("ours.bin");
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
            if (s == mldsDownloadFailed || (s == mldsDownloadDone && !job->TargetPath().endsWith(".down")))
                app.quit();
        });
        poll.start(20);
        job->Start();
        app.exec();
        ours.Wall = t.elapsed() / 1000.0;
        ours.Cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
        ours.Ok = job->DownloadState() == mldsDownloadDone && FileSha(target) == sha;
    }

    const QString curl = QStandardPaths::findExecutable("curl");
    Result one{"curl (one mirror)"};
    if (!curl.isEmpty())
        one = RunTool("curl (one mirror)", curl, {"-s", "-o", dir.filePath("curl.bin"), urls.first()},
                      dir.filePath("curl.bin"), sha);

    // The ratio column compares with aria2c at its fair setting (1 MB
    // pieces, all five mirrors in use), the one doing the same work.
    const double reference = ariaSmall.Wall > 0 ? ariaSmall.Wall : aria.Wall > 0 ? aria.Wall : 0;
    Print(ours, reference);
    if (aria.Wall > 0) Print(aria, reference);
    if (ariaSmall.Wall > 0) Print(ariaSmall, reference);
    if (one.Wall > 0) Print(one, reference);
    // One run of each side: the summary's figures are against aria2c at its
    // fair setting only.
    if (ariaSmall.Wall > 0) {
        BenchRuns oursWall, ariaWall, oursCpu, ariaCpu;
        oursWall.Add(ours.Wall);
        ariaWall.Add(ariaSmall.Wall);
        oursCpu.Add(ours.Cpu * 1000.0 / (kSize / 1e6));
        ariaCpu.Add(ariaSmall.Cpu * 1000.0 / (kSize / 1e6));
        PrintComparison("50 MB from 5 mirrors, wall", "s", oursWall, ariaSmall.Name, ariaWall);
        PrintComparison("50 MB from 5 mirrors, CPU", "ms/MB", oursCpu, ariaSmall.Name, ariaCpu);
    }
    web.Stop();
    return ours.Ok ? 0 : 2;
}
