// A song played while the play cache downloads it: the play core and its MP3
// back end read the cache through the core's stream events on the decoder
// thread, from three rate-limited mirrors on loopback, and what is heard is
// what ffmpeg decodes from the file itself.
#include "download/multilinkdownloadman.h"
#include "download/ultradownloadcaches.h"
#include "playback/bassmp3playkernel.h"
#include "playback/playcore.h"
#include "support/audiocapture.h"
#include "support/testservers.h"

#include <QFile>
#include <QTcpSocket>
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

bool Answers(const char* Host, quint16 Port) {
    QTcpSocket s;
    s.connectToHost(QString::fromLatin1(Host), Port);
    return s.waitForConnected(2000);
}

// Plays the song from the cache; with FailMidSong the mirrors stop in the
// middle of the song and are back before the cache restarts its download.
void PlayFromCache(bool FailMidSong) {
    QTemporaryDir dir;
    ASSERT_TRUE(StartAudioLibrary());
    const QString wav = dir.filePath("noise.wav");
    const QString mp3 = dir.filePath("song.mp3");
    // The song plays in real time, so its size comes from a high bit rate
    // rather than from its length: about as many bytes as 22 s (40 s) at
    // 128 kbit/s, in 9 s (20 s) of play.
    ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i",
                                FailMidSong ? "anoisesrc=d=20:c=pink:r=44100:a=0.4:seed=5"
                                            : "anoisesrc=d=9:c=pink:r=44100:a=0.4:seed=5",
                                "-ac", "2", "-c:a", "pcm_s16le"},
                               wav));
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", FailMidSong ? "256" : "320", wav, mp3}));
    QFile f(mp3);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 307200);

    // Three loopback addresses, 100 KB/s per connection: the song arrives
    // at about the speed it plays. The second and third keep their ports
    // when the server starts again.
    zyntest::NginxServer web;
    const quint16 p2 = zyntest::FreeTcpPort(), p3 = zyntest::FreeTcpPort();
    web.AddFile("m/song.mp3", bytes);
    web.AddLocation(QStringLiteral("    listen 127.0.0.2:%1;\n    listen 127.0.0.3:%2;\n"
                                   "    location /slow/ { alias %3/m/; limit_rate %4; }\n")
                        .arg(p2)
                        .arg(p3)
                        .arg(web.Root())
                        // Slower when the mirrors go away: much of the song is
                        // then still on the server, however late this test runs.
                        .arg(FailMidSong ? QStringLiteral("40k") : QStringLiteral("100k")));
    ASSERT_TRUE(web.Start());

    TUltraDownloadCaches caches;
    caches.SetCacheFolder(dir.filePath("Caches"));
    caches.SetConnectionCount(3);
    TUltraDownloadCacheItem* slot = caches.Item();
    slot->Urls = {QStringLiteral("http://127.0.0.2:%1/slow/song.mp3").arg(p2),
                  QStringLiteral("http://127.0.0.3:%1/slow/song.mp3").arg(p3)};
    // Three links give small first slices and one large last slice, so the
    // mirrors stop with much of the song still to come.
    if (FailMidSong) slot->Urls << QStringLiteral("http://127.0.0.2:%1/slow/song.mp3?third").arg(p2);
    else slot->Urls.prepend(web.Url("/slow/song.mp3"));
    slot->FileSize = bytes.size();
    int jobFailures = 0;
    if (FailMidSong) {
        TUltraMultiLinkDownloadMan* man = caches.GetDownloadMan();
        man->LinkWatchdogMs = 100;
        auto cacheHandler = man->OnItemDownloadFailed;
        man->OnItemDownloadFailed = [&, cacheHandler](TUltraMultiLinkDownloadMan* m, TUltraMultiLinkDownloadItem* j) {
            ++jobFailures;
            // Started again until the second address answers: the stopped
            // server may still hold its sockets for a moment.
            bool back = false;
            for (int i = 0; i < 10 && !back; ++i) back = web.Start() && Answers("127.0.0.2", p2);
            EXPECT_TRUE(back);
            cacheHandler(m, j);
        };
    }

    TKvoPlayCore core;
    std::atomic<int> closes{0}, complete{0}, failed{0};
    core.OnPlayComplete = [&](TKvoPlayCore*, int) { ++complete; };
    core.OnPlayFailed = [&](TKvoPlayCore*, int) { ++failed; };
    ServeFromCache(core, slot, closes);
    Capture capture;
    int readies = 0;
    // Played as soon as the cache is ready, as the now-playing list does.
    slot->OnReady = [&](TUltraDownloadCacheItem*) {
        core.SetFileName(slot->Urls.first());
        if (core.Open()) core.Play();
        // The mirrors go away with most of the song still to come.
        if (FailMidSong) web.Stop();
        ++readies;
    };
    int done = 0, cacheFailed = 0;
    slot->OnDone = [&](TUltraDownloadCacheItem*) { ++done; };
    slot->OnFailed = [&](TUltraDownloadCacheItem*) { ++cacheFailed; };
    slot->StartDownload();
    ASSERT_TRUE(WaitFor([&] { return complete > 0 || failed > 0; }, 150000));
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cacheFailed, 0);
    EXPECT_EQ(jobFailures, FailMidSong ? 1 : 0);
    EXPECT_EQ(readies, 1);  // a restart of the same song is not announced again
    ASSERT_NE(core.Kernel, nullptr);
    EXPECT_EQ(static_cast<TKvoBassMp3PlayKernel*>(core.Kernel)->SourceMode, 2);
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(mp3));
    core.Close();
    caches.Stop();
}

}  // namespace

TEST(PlayCacheSong, PlaysWhileItDownloadsAndSoundsAsTheFile) { PlayFromCache(false); }

TEST(PlayCacheSong, ADownloadFailingMidSongContinuesAndTheSongSoundsTheSame) { PlayFromCache(true); }
