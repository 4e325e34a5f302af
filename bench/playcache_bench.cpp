// Benchmark: the play cache on a 5 MB MP3 from five rate-limited mirrors
// (200 KB/s per connection, five loopback addresses): the time from
// StartDownload to OnReady (the first 307200 bytes in place) and the main
// thread's CPU time until the song is complete, beside curl fetching the
// same first 307200 bytes from one mirror in the same run.
//
//   cmake --build build --target playcache_bench && ./build/playcache_bench
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

#include "download/multilinkdownloaditem.h"
#include "download/ultradownloadcaches.h"

// The tests' loopback servers and their bounded waits.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

constexpr int kMirrors = 5;
constexpr qint64 kPreBuffer = 307200;

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Run(const QString& Program, const QStringList& Args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(Program, Args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
    if (!Run("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=330:c=pink:r=44100:a=0.4",
                        "-ac", "2", "-c:a", "pcm_s16le", wav}) ||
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

    // curl: the same first 307200 bytes from one mirror, a fresh process.
    double curlWall = 0;
    const QString curl = QStandardPaths::findExecutable("curl");
    if (!curl.isEmpty()) {
        QElapsedTimer t;
        t.start();
        Run(curl, {"-s", "-r", QString("0-%1").arg(kPreBuffer - 1), "-o", dir.filePath("curl.bin"), urls.first()});
        curlWall = t.elapsed() / 1000.0;
    }

    double readyWall = 0, doneWall = 0, cpu = 0;
    bool ok = false;
    {
        TUltraDownloadCaches caches;
        caches.SetCacheFolder(dir.filePath("Caches"));
        caches.SetConnectionCount(kMirrors);
        TUltraDownloadCacheItem* slot = caches.Item();
        slot->Urls = urls;
        slot->FileSize = size;
        QElapsedTimer t;
        slot->OnReady = [&](TUltraDownloadCacheItem*) { readyWall = t.elapsed() / 1000.0; };
        slot->OnDone = [&](TUltraDownloadCacheItem* s) {
            doneWall = t.elapsed() / 1000.0;
            QFile got(s->GetDownloadItem()->TargetPath()), want(mp3);
            ok = got.open(QIODevice::ReadOnly) && want.open(QIODevice::ReadOnly) && got.readAll() == want.readAll();
            app.quit();
        };
        slot->OnFailed = [&](TUltraDownloadCacheItem*) { app.quit(); };
        const double cpu0 = ThreadCpuSeconds();
        t.start();
        slot->StartDownload();
        app.exec();
        cpu = ThreadCpuSeconds() - cpu0;
    }
    std::printf("%-36s %7.3f s\n", "play cache: StartDownload to OnReady", readyWall);
    if (curlWall > 0)
        std::printf("%-36s %7.3f s   (ready in %.2fx curl's time; target 0.5x)\n", "curl -r 0-307199 (one mirror)",
                    curlWall, readyWall / curlWall);
    std::printf("%-36s %7.3f s   main-thread CPU %.3f s (%.2f ms/MB)  %s\n", "play cache: whole song", doneWall, cpu,
                cpu * 1000.0 / (size / 1e6), ok ? "ok" : "WRONG BYTES");
    web.Stop();
    return ok ? 0 : 2;
}
