// Benchmark: an online entry of the now-playing list whose links are known
// (adopted from the link search), from Play to the first non-silent sample
// the sound device writes out (SDL's disk driver writing a file at
// real-time pace, watched as it grows), with the song on five nginx mirrors
// of 256 KB/s per connection (five loopback addresses). Beside it, in the
// same run, rounds alternating which side goes first:
// - curl -Z fetching the play cache's pre-buffer (the first 307200 bytes)
//   as the cache asks for it: a song being played is planned beginning
//   first, four slices of 307200 bytes over the connection count from the
//   first four mirrors and the rest from the fifth, so curl gets those five
//   ranges cut at 307200 bytes, range i from mirror i, all at once: the same
//   mirrors and the same bytes from each;
// - `ffmpeg -t 0.05 -f null` on one mirror's URL (ffmpeg takes one URL).
// Our side starts no process, so neither peer's start-up counts: each round
// curl is timed fetching a tiny local file (file://) and ffmpeg decoding a
// tiny local MP3 the same way, the median of three runs each, and that is
// taken off the peer's time (for ffmpeg, which streams and so starts sound
// from a few KB, its opening and first decoding of the MP3 go with it:
// that errs toward ffmpeg). Each side starts cold: a new list, an empty
// cache folder, a new curl or ffmpeg process.
//
//   cmake --build build --target playlistonline_bench && ./build/playlistonline_bench [rounds=5]
#include "benchplayranges.h"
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
#include <QUrl>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

// The tests' loopback servers and their bounded waits.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

constexpr int kMirrors = 5;
using benchplay::kPreBuffer;
using benchplay::PlayRanges;
using benchplay::WriteCurlConfig;

bool Run(const QString& Program, const QStringList& Args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(Program, Args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The median wall milliseconds of three runs of a tool; Ok turns false when
// a run fails.
double MedianMs(const QStringList& Argv, bool* Ok = nullptr) {
    BenchRuns r;
    for (int i = 0; i < 3; ++i) {
        const ToolRun run = RunTool(Argv);
        if (Ok && run.Status != 0) *Ok = false;
        r.Add(run.Wall * 1000);
    }
    return r.Median();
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
    if (!Run("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=190:c=pink:r=44100:a=0.4", "-ac",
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
    const QString curl = QStandardPaths::findExecutable("curl");

    const QString heard = dir.filePath("heard.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", heard.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    SoundDevice::Start();
    InstallPlayKernelFactories();
    QFile heardFile(heard);
    heardFile.open(QIODevice::ReadOnly);

    // The peers' start-up is timed on these: a tiny local file for curl,
    // a tiny local MP3 for ffmpeg.
    const QString tiny = dir.filePath("tiny.mp3");
    if (!Run("ffmpeg",
             {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.05", "-c:a", "libmp3lame", tiny})) {
        std::fprintf(stderr, "ffmpeg could not make the tiny MP3\n");
        return 1;
    }
    const std::vector<std::pair<qint64, qint64>> ranges = PlayRanges(size, kMirrors);

    std::printf("%.1f MB MP3 on %d mirrors of 256 KB/s each (loopback), %d rounds, sides alternating\n", size / 1e6,
                kMirrors, rounds);
    BenchRuns ours, curlRuns, ff, ffWhole, curlStart, ffStart;
    int silent = 0;
    bool curlOk = true, ffOk = true;
    auto oursRound = [&](int i) {
        const QString caches = dir.filePath(QStringLiteral("Caches%1").arg(i));
        qint64 at = -1;
        {
            TKvoSimplePlaylistManager list;
            list.DownloadCaches->SetCacheFolder(caches);
            list.DownloadCaches->SetConnectionCount(kMirrors);
            list.CacheDoneMoveToDownloaded = false;
            TKvoSimplePlaylistItem* e = list.AddNewItem();
            e->ItemKind = TKvoPlayItemKind::OnlineSong;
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
                scanned = ScanFrom(heardFile, scanned);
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
    };
    auto theirs = [&](int i) {
        if (!curl.isEmpty()) {
            const QString partDir = dir.filePath(QStringLiteral("curl%1").arg(i));
            QDir().mkpath(partDir);
            const QString cfg = partDir + "/curl.cfg";
            int count = 0;
            if (WriteCurlConfig(cfg, urls, ranges, kPreBuffer, partDir, &count)) {
                const double start = MedianMs({curl, "-s", "-o", "/dev/null", QUrl::fromLocalFile(tiny).toString()});
                const ToolRun run = RunTool({curl, "-s", "-Z", "--parallel-max", QString::number(count), "-K", cfg});
                qint64 got = 0;
                for (int k = 0; k < count; ++k) got += QFileInfo(partDir + QStringLiteral("/part%1").arg(k)).size();
                curlOk = curlOk && run.Status == 0 && got == kPreBuffer;
                curlStart.Add(start);
                curlRuns.Add(run.Wall * 1000 - start);
            }
        }
        const double start = MedianMs({"ffmpeg", "-v", "error", "-i", tiny, "-t", "0.05", "-f", "null", "-"}, &ffOk);
        ffStart.Add(start);
        // ffmpeg streams from the URL and needs only its first frames: the
        // median of three runs on each side, the remainder as measured (a
        // remainder within the start-up's spread is printed as it is).
        const double wall =
            MedianMs({"ffmpeg", "-v", "error", "-i", urls.first(), "-t", "0.05", "-f", "null", "-"}, &ffOk);
        ffWhole.Add(wall);
        ff.Add(wall - start);
    };
    PrintLoadAverage("before");
    Alternate(rounds, oursRound, theirs);
    PrintLoadAverage("after");
    if (silent) std::printf("SOME ROUNDS NEVER SOUNDED (%d of %d)\n", silent, rounds);
    if (!curlOk) std::printf("CURL DID NOT FETCH THE %lld BYTES\n", static_cast<long long>(kPreBuffer));
    if (!ffOk) std::printf("FFMPEG FAILED IN SOME ROUNDS: its figures below are not a decoding\n");
    // Ours is the list's Play to the first sound written.
    if (!curl.isEmpty()) {
        PrintRuns("curl start-up (tiny file://)", curlStart, "ms");
        PrintComparison("online entry, Play to first sound", "ms", ours, "curl -Z, 5 ranges, less start", curlRuns,
                        true, ">= 1.0x");
    }
    PrintRuns("ffmpeg start-up (tiny local MP3)", ffStart, "ms");
    PrintRuns("ffmpeg, 1 URL, with its start", ffWhole, "ms");
    if (ff.Min() <= 0) std::printf("ffmpeg's time past its start-up is within its start-up's spread in some rounds\n");
    PrintComparison("online entry, Play to first sound (ffmpeg)", "ms", ours, "ffmpeg, 1 URL, less start", ff);
    SoundDevice::Shutdown();
    web.Stop();
    return silent || !curlOk || !ffOk ? 2 : 0;
}
