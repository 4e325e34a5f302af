// Benchmark: an online entry of the now-playing list whose links are known
// (adopted from the link search), from Play to the first non-silent sample
// the sound device writes out (SDL's disk driver writing a file at
// real-time pace, watched as it grows), with the song on five nginx mirrors
// of 256 KB/s per connection (five loopback addresses). Beside it, in the
// same run and round by round: curl fetching the first 307200 bytes (the
// play cache's pre-buffer) from one mirror, and `ffmpeg -t 0.05 -f null` on
// one mirror's URL. Each side starts cold: a new list, an empty cache
// folder, a new curl or ffmpeg process.
//
//   cmake --build build --target playlistonline_bench && ./build/playlistonline_bench [rounds=5]
#include "benchstats.h"
#include "benchtools.h"
#include "download/ultradownloadcaches.h"
#include "platform/sounddevice.h"
#include "playback/playcore.h"
#include "playback/playkernelfactories.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvosongsearchsonglinksgroupitem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

// The tests' loopback servers and their bounded waits.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

constexpr int kMirrors = 5;
constexpr qint64 kPreBuffer = 307200;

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
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    zyntest::NginxServer web;
    web.LoopbackMirrors = kMirrors;
    web.AddLocation("    location / { limit_rate 256k; }\n");
    // About 3 MB of MP3: 190 s of pink noise at 128 kbit/s, made by lame.
    const QString wav = dir.filePath("noise.wav"), mp3 = web.Root() + "/song.mp3";
    if (!Run("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=190:c=pink:r=44100:a=0.4",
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
    const QString curl = QStandardPaths::findExecutable("curl");

    const QString heard = dir.filePath("heard.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", heard.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    SoundDevice::Start();
    InstallPlayKernelFactories();
    QFile heardFile(heard);
    heardFile.open(QIODevice::ReadOnly);

    std::printf("%.1f MB MP3 on %d mirrors of 256 KB/s each (loopback), %d rounds\n", size / 1e6, kMirrors, rounds);
    BenchRuns ours, curlRuns, ff;
    int silent = 0;
    for (int i = 0; i < rounds; ++i) {
        const QString caches = dir.filePath(QStringLiteral("Caches%1").arg(i));
        qint64 at = -1;
        {
            TKvoSimplePlaylistManager list;
            list.DownloadCaches->SetCacheFolder(caches);
            list.DownloadCaches->SetConnectionCount(kMirrors);
            list.CacheDoneMoveToDownloaded = false;
            TKvoSimplePlaylistItem* e = list.AddNewItem();
            e->ItemKind = 1;
            e->Title = "song";
            TKvoOnlineSongLinkDataItem& r = *e->LinkGroups->AddGroupItem()->Result;
            for (const QString& u : urls) r.AddUrl(u, "", 0, 0);
            r.FileSize = static_cast<int32_t>(size);
            r.Title = "song";
            e->FileSize = static_cast<int32_t>(size);
            e->SelectedLink = 0;
            e->FilePath = urls.first();

            const qint64 from = heardFile.size() & ~qint64(3);
            qint64 scanned = from;
            QElapsedTimer t;
            t.start();
            list.Play(0);
            while (at < 0 && t.elapsed() < 20000) {
                at = FirstSound(heardFile, scanned);
                if (at < 0) {
                    scanned = std::max(scanned, heardFile.size() & ~qint64(1));
                    QCoreApplication::processEvents();
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
            if (at < 0) ++silent;
            ours.Add(t.nsecsElapsed() / 1e6);
            list.Shutdown();
        }
        // Let the device go back to silence before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!curl.isEmpty())
            curlRuns.Add(RunMeasured({curl, "-s", "-o", "/dev/null", "-r", QStringLiteral("0-%1").arg(kPreBuffer - 1),
                                      urls.first()})
                             .first *
                         1000);
        ff.Add(RunMeasured({"ffmpeg", "-v", "error", "-i", urls.first(), "-t", "0.05", "-f", "null", "-"}).first *
               1000);
    }
    if (silent) std::printf("SOME ROUNDS NEVER SOUNDED (%d of %d)\n", silent, rounds);
    // Ours is the list's Play to the first sound written.
    if (!curl.isEmpty())
        PrintComparison("online entry, Play to first sound", "ms", ours, "curl -r 0-307199 (one mirror)", curlRuns,
                        true, ">= 1.0x");
    PrintComparison("online entry, Play to first sound (ffmpeg)", "ms", ours, "ffmpeg -t 0.05 -f null (1 URL)", ff);
    SoundDevice::Shutdown();
    web.Stop();
    return silent ? 2 : 0;
}
