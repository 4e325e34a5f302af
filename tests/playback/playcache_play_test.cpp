// A song played while the play cache downloads it: the play core and its MP3
// back end read the cache through the core's stream events on the decoder
// thread, from three rate-limited mirrors on loopback, and what is heard is
// what ffmpeg decodes from the file itself.
#include "download/ultradownloadcaches.h"
#include "playback/bassmp3playkernel.h"
#include "playback/playcore.h"
#include "support/audiocapture.h"
#include "support/testservers.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

using namespace audiotest;

namespace {

// The core's stream events served by the cache, as the now-playing list
// wires them.
void ServeFromCache(TKvoPlayCore& Core, TUltraDownloadCacheItem* Slot, std::atomic<int>& Closes) {
    Core.OnStreamCanCreate = [](TKvoPlayCore*) { return 1; };
    Core.OnStreamLength = [Slot](TKvoPlayCore*) { return Slot->StreamLength(); };
    Core.OnStreamClose = [Slot, &Closes](TKvoPlayCore*) {
        ++Closes;
        Slot->CloseReader();
    };
    Core.OnStreamRead = [Slot](TKvoPlayCore*, char* b, int n) { return int(Slot->Read(b, n)); };
    Core.OnStreamQuery = [Slot](TKvoPlayCore*, int n) { return int(Slot->QueryAvailable(n)); };
    Core.OnStreamSeek = [Slot](TKvoPlayCore*, int64_t o) { return Slot->Seek(o); };
}

}  // namespace

TEST(PlayCacheSong, PlaysWhileItDownloadsAndSoundsAsTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(StartAudioLibrary());
    const QString wav = dir.filePath("noise.wav");
    const QString mp3 = dir.filePath("song.mp3");
    ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=22:c=pink:r=44100:a=0.4:seed=5", "-ac", "2",
                                "-c:a", "pcm_s16le"},
                               wav));
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, mp3}));
    QFile f(mp3);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 307200);

    // Three loopback addresses, 100 KB/s per connection: the song arrives
    // at about the speed it plays.
    zyntest::NginxServer web;
    const quint16 p2 = zyntest::FreeTcpPort(), p3 = zyntest::FreeTcpPort();
    web.AddFile("m/song.mp3", bytes);
    web.AddLocation(QStringLiteral("    listen 127.0.0.2:%1;\n    listen 127.0.0.3:%2;\n"
                                   "    location /slow/ { alias %3/m/; limit_rate 100k; }\n")
                        .arg(p2)
                        .arg(p3)
                        .arg(web.Root()));
    ASSERT_TRUE(web.Start());

    TUltraDownloadCaches caches;
    caches.SetCacheFolder(dir.filePath("Caches"));
    caches.SetConnectionCount(3);
    TUltraDownloadCacheItem* slot = caches.Item();
    slot->Urls = {web.Url("/slow/song.mp3"), QStringLiteral("http://127.0.0.2:%1/slow/song.mp3").arg(p2),
                  QStringLiteral("http://127.0.0.3:%1/slow/song.mp3").arg(p3)};
    slot->FileSize = bytes.size();

    TKvoPlayCore core;
    std::atomic<int> closes{0}, complete{0}, failed{0};
    core.OnPlayComplete = [&](TKvoPlayCore*, int) { ++complete; };
    core.OnPlayFailed = [&](TKvoPlayCore*, int) { ++failed; };
    ServeFromCache(core, slot, closes);
    Capture capture;
    // Played as soon as the cache is ready, as the now-playing list does.
    slot->OnReady = [&](TUltraDownloadCacheItem*) {
        core.SetFileName(web.Url("/slow/song.mp3"));
        if (core.Open()) core.Play();
    };
    int done = 0;
    slot->OnDone = [&](TUltraDownloadCacheItem*) { ++done; };
    slot->StartDownload();
    ASSERT_TRUE(WaitFor([&] { return complete > 0 || failed > 0; }, 90000));
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(done, 1);
    ASSERT_NE(core.Kernel, nullptr);
    EXPECT_EQ(static_cast<TKvoBassMp3PlayKernel*>(core.Kernel)->SourceMode, 2);
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(mp3));
    core.Close();
    caches.Stop();
}
