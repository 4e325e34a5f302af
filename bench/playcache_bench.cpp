// Benchmark: the play cache on a 5 MB MP3 from five rate-limited mirrors
// (200 KB/s per connection, five loopback addresses): the time from
// StartDownload to OnReady (the first 307200 bytes in place), to the whole
// song, and the main thread's CPU time until the song is complete, beside
// curl -Z fetching the same ranges from the same mirrors at once. A song
// being played is planned beginning first: four small first slices (307200
// bytes over the connection count), one from each of the first four mirrors,
// and the rest of the song as one range from the fifth; a mirror that ends
// its slice takes no part of a range another connection is busy with. So
// curl gets those five ranges too, the same work. Our cache is made inside
// the timed stretch, as curl's process start is in its own; rounds alternate
// which side goes first.
//
//   cmake --build build --target playcache_bench && ./build/playcache_bench [rounds=5]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "benchplayranges.h"
#include "benchstats.h"
#include "download/multilinkdownloaditem.h"
#include "download/ultradownloadcaches.h"

// The tests' loopback servers and their bounded waits.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

constexpr int kMirrors = 5;
using benchplay::kPreBuffer;
using benchplay::PlayRanges;

bool Run(const QString& Program, const QStringList& Args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(Program, Args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// curl fetching bytes [0, bytes) of the ranges Ranges, range i from mirror
// i, all at once.
double CurlRanges(const QString& curl, const QStringList& urls, const std::vector<std::pair<qint64, qint64>>& Ranges,
                  qint64 bytes, const QString& dir) {
    const QString cfg = dir + "/curl.cfg";
    int count = 0;
    if (!benchplay::WriteCurlConfig(cfg, urls, Ranges, bytes, dir, &count)) return -1;
    QElapsedTimer t;
    t.start();
    if (!Run(curl, {"-s", "-Z", "--parallel-max", QString::number(count), "-K", cfg})) return -1;
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The mirrors: one nginx on 127.0.0.1 and up, each answer rate-limited.
    zyntest::NginxServer web;
    web.LoopbackMirrors = kMirrors;
    web.AddLocation("    location / { limit_rate 200k; }\n");
    const QString root = web.Root();
    // About 5 MB of MP3: 330 s of pink noise at 128 kbit/s, made by lame.
    const QString wav = dir.filePath("noise.wav"), mp3 = root + "/song.mp3";
    if (!Run("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=330:c=pink:r=44100:a=0.4", "-ac",
                        "2", "-c:a", "pcm_s16le", wav}) ||
        !Run("lame", {"--quiet", "-b", "128", wav, mp3})) {
        std::fprintf(stderr, "ffmpeg or lame failed\n");
        return 1;
    }
    const qint64 size = QFileInfo(mp3).size();

    if (!web.Start()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const QStringList urls = web.MirrorUrls("/song.mp3");
    std::printf("%.1f MB MP3 from %d mirrors of 200 KB/s each (loopback)\n", size / 1e6, kMirrors);

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        std::fprintf(stderr, "curl is needed\n");
        return 1;
    }
    const std::vector<std::pair<qint64, qint64>> ranges = PlayRanges(size, kMirrors);
    BenchRuns ready, done, cpuRuns, curlReady, curlDone;
    bool ok = true;
    auto ours = [&](int r) {
        double readyWall = 0, doneWall = 0;
        bool good = false;
        QElapsedTimer t;
        t.start();
        const double cpu0 = ThreadCpuSeconds();
        {
            TUltraDownloadCaches caches;
            caches.SetCacheFolder(dir.filePath(QString("Caches%1").arg(r)));
            caches.SetConnectionCount(kMirrors);
            TUltraDownloadCacheItem* slot = caches.Item();
            slot->Urls = urls;
            slot->FileSize = size;
            slot->OnReady = [&](TUltraDownloadCacheItem*) { readyWall = t.nsecsElapsed() / 1e9; };
            slot->OnDone = [&](TUltraDownloadCacheItem* s) {
                doneWall = t.nsecsElapsed() / 1e9;
                QFile got(s->GetDownloadItem()->TargetPath()), want(mp3);
                good =
                    got.open(QIODevice::ReadOnly) && want.open(QIODevice::ReadOnly) && got.readAll() == want.readAll();
                app.quit();
            };
            slot->OnFailed = [&](TUltraDownloadCacheItem*) { app.quit(); };
            slot->StartDownload();
            app.exec();
        }
        cpuRuns.Add(ThreadCpuSeconds() - cpu0);
        ready.Add(readyWall);
        done.Add(doneWall);
        ok = ok && good;
    };
    auto theirs = [&](int r) {
        const QString partDir = dir.filePath(QString("curl%1").arg(r));
        QDir().mkpath(partDir);
        curlReady.Add(CurlRanges(curl, urls, ranges, kPreBuffer, partDir));
        curlDone.Add(CurlRanges(curl, urls, ranges, size, partDir));
    };
    PrintLoadAverage("before");
    Alternate(rounds, ours, theirs);
    PrintLoadAverage("after");
    PrintComparison("play cache, first 307200 bytes", "s", ready, "curl -Z, the same 5 ranges", curlReady, true);
    PrintComparison("play cache, whole song", "s", done, "curl -Z, the same 5 ranges", curlDone, true);
    PrintRuns("main-thread CPU until complete", cpuRuns, "s");
    std::printf("main-thread CPU per MB: %.2f ms; bytes %s\n", cpuRuns.Median() * 1000.0 / (size / 1e6),
                ok ? "ok" : "WRONG");
    web.Stop();
    return ok ? 0 : 2;
}
