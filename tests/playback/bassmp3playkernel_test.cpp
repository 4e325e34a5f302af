// The MP3 back end driven through the play core, heard through SDL's disk
// driver: files and songs fed by the core's stream events, the hand-over to
// the finished file, volume and pan in the back end's units, the end of a
// song, and failures reported as failures.
#include "corefeed.h"
#include "platform/ffmpegapi.h"
#include "platform/sounddevice.h"
#include "platform/soundstream.h"
#include "playback/bassmp3playkernel.h"
#include "playback/playcore.h"
#include "support/audiocapture.h"
#include "support/playcoreevents.h"
#include "support/throttledfeeder.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

using namespace audiotest;

namespace {

QTemporaryDir* g_kernelDir = nullptr;
QString KernelMedia(const QString& name) { return g_kernelDir->path() + "/" + name; }

using KernelEvents = PlayCoreEvents;

void FeedKernel(TKvoPlayCore& core, ThrottledFeeder& feeder, KernelEvents& ev) { FeedCore(core, feeder, ev.closes); }

class BassKernelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_kernelDir = new QTemporaryDir;
        StartAudioLibrary();
        // The kernels' streams open on their decoder threads, where the first
        // one would load FFmpeg's libraries (seconds on a busy machine) inside
        // a test's bounded wait: load them here, where nothing counts.
        ASSERT_TRUE(FFmpeg().Loaded) << FFmpeg().Error.toStdString();
        const QString noise = "anoisesrc=d=1.5:c=pink:r=44100:a=0.4:seed=11";
        ASSERT_TRUE(
            MakeWithFfmpeg({"-f", "lavfi", "-i", noise, "-ac", "2", "-c:a", "pcm_s16le"}, KernelMedia("noise.wav")));
        ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", KernelMedia("noise.wav"), KernelMedia("cbr.mp3")}));
        ASSERT_TRUE(
            RunTool("lame", {"--quiet", "-V", "4", "-t", KernelMedia("noise.wav"), KernelMedia("vbr-noxing.mp3")}));
        QFile junk(KernelMedia("junk.mp3"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(20000, 'x'));
    }
    static void TearDownTestSuite() {
        delete g_kernelDir;
        g_kernelDir = nullptr;
    }
    // The stall rule (a late tick on a position standing still jumps a
    // second ahead) has its own test with the play core; here a loaded
    // machine, which can starve the decoder and delay the main loop at
    // once, must not make a song jump: the tick clock stands still.
    void SetUp() override {
        SetKvoTickCountSource([] { return 0u; });
    }
    void TearDown() override { SetKvoTickCountSource(nullptr); }
};

}  // namespace

TEST_F(BassKernelTest, PlaysAFileToItsEndOnceWithTheLengthInMilliseconds) {
    const QString file = KernelMedia("cbr.mp3");
    const Samples reference = ReferenceDecode(file);
    TKvoPlayCore core;
    KernelEvents ev;
    ev.Wire(core);
    core.SetFileName(file);
    ASSERT_NE(core.Kernel, nullptr);
    EXPECT_EQ(core.Kernel->Kind, 0);
    Capture capture;
    ASSERT_TRUE(core.Open());
    auto* kernel = static_cast<TKvoBassMp3PlayKernel*>(core.Kernel);
    EXPECT_EQ(kernel->SourceMode, 0);
    const uint32_t trueLength = static_cast<uint32_t>(std::lround(reference.size() / 2 * 1000.0 / 44100));
    // Before the end the length is the container's estimate (which counts
    // the encoder's padding too); at the end it is the position reached.
    EXPECT_NEAR(core.GetLength(), trueLength, 60);
    core.Play();
    EXPECT_TRUE(core.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0; }, 60000));
    EXPECT_EQ(core.GetPosition(), core.GetLength());
    EXPECT_NEAR(core.GetLength(), trueLength, 1);
    ASSERT_TRUE(PassKernelTicks(core));  // more ticks would fire a second completion
    EXPECT_EQ(ev.complete, 1);
    EXPECT_EQ(ev.after, 1);
    EXPECT_EQ(ev.failed, 0);
    EXPECT_GT(ev.seek, 1);
    EXPECT_FALSE(core.IsPlaying());
    EXPECT_EQ(kernel->State, 2);
    ExpectSameContent(StripSilence(capture.Finish()), reference);
}

TEST_F(BassKernelTest, VbrSongWithoutXingHeaderStillEnds) {
    // Its length is estimated from the first frame and is wrong.
    const QString file = KernelMedia("vbr-noxing.mp3");
    TKvoPlayCore core;
    KernelEvents ev;
    ev.Wire(core);
    core.SetFileName(file);
    ASSERT_TRUE(core.Open());
    core.Play();
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0; }, 60000));
    const Samples reference = StripSilence(ReferenceDecode(file));
    EXPECT_NEAR(core.GetLength(), reference.size() / 2 * 1000.0 / 44100, 30);
    ASSERT_TRUE(PassKernelTicks(core));
    EXPECT_EQ(ev.complete, 1);
}

TEST_F(BassKernelTest, VolumeAndPanInTheKernelsUnits) {
    const QString file = KernelMedia("cbr.mp3");
    const Samples reference = StripSilence(ReferenceDecode(file));
    TKvoPlayCore core;
    KernelEvents ev;
    ev.Wire(core);
    core.SetFileName(KernelMedia("vbr-noxing.mp3"));  // the MP3 kernel: 0..100 and -100..100
    core.SetVolume(50);
    core.SetPan(-100);
    // The next song keeps both.
    core.SetFileName(file);
    EXPECT_EQ(core.Volume, 50);
    EXPECT_EQ(core.Pan, -100);
    Capture capture;
    ASSERT_TRUE(core.Open());
    core.Play();
    EXPECT_EQ(core.Kernel->GetVolume(), 50);
    EXPECT_EQ(core.Kernel->GetPan(), -100);
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0; }, 60000));
    const Samples heard = StripSilence(capture.Finish());
    EXPECT_EQ(Rms(heard, 1), 0.0);
    EXPECT_NEAR(20 * std::log10(Rms(heard, 0) / Rms(reference, 0)), -6.02, 0.05);
}

TEST_F(BassKernelTest, PauseResumeAndSeekLandWhereAsked) {
    const QString file = KernelMedia("cbr.mp3");
    const Samples reference = ReferenceDecode(file);
    TKvoPlayCore core;
    KernelEvents ev;
    ev.Wire(core);
    core.SetFileName(file);
    Capture capture;
    ASSERT_TRUE(core.Open());
    core.Play();
    ASSERT_TRUE(WaitFor([&] { return core.GetPosition() >= 300; }, 60000));
    core.Pause();
    const uint32_t pausedAt = core.GetPosition();
    // The device rests only once no channel would be heard; a song still
    // taking frames would keep it running and its position moving.
    ASSERT_TRUE(WaitFor([] { return SoundDevice::IsResting(); }, 60000)) << "the paused song is still heard";
    EXPECT_EQ(core.GetPosition(), pausedAt);
    core.SetPosition(1000);
    EXPECT_EQ(core.GetPosition(), 1000u);
    core.Resume();
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0; }, 60000));
    // The MP3 seek lands by byte estimate: within a frame plus the decoder
    // delay; compared a little after the seek, once the decoder has its bit
    // reservoir again.
    const Samples heard = StripSilence(capture.Finish());
    const Samples ref = StripSilence(reference);
    const int64_t first = BestOffset(heard, ref, 2000, 1024) - 2000;
    ASSERT_GE(first, 0);
    const size_t splice = static_cast<size_t>(first) + pausedAt * 44100 / 1000;
    ASSERT_GT(heard.size() / 2, splice + 7000);
    Samples segment(heard.begin() + (splice + 4000) * 2, heard.begin() + (splice + 4000 + 2048) * 2);
    const double target = 44100.0 - static_cast<double>(reference.size() - ref.size()) / 2;
    EXPECT_NEAR(static_cast<double>(BestOffset(ref, segment, 0, 2048) - 4000), target, 1152 + 1105);
    EXPECT_EQ(ev.complete, 1);
}

TEST_F(BassKernelTest, FedSongHandsOverToTheFinishedFileSeamlessly) {
    const QString file = KernelMedia("cbr.mp3");
    ThrottledFeeder feeder(file, 2000, 100);
    TKvoPlayCore core;
    KernelEvents ev;
    ev.Wire(core);
    FeedKernel(core, feeder, ev);
    int creates = 0;
    core.OnStreamCanCreate = [&](TKvoPlayCore*) { return ++creates, 1; };
    // The download gets no further than the middle before it is done, so
    // the hand-over happens there however late this thread runs.
    feeder.HoldAt(feeder.Size() / 2);
    std::atomic<qint64> fromFeeder{0};
    core.OnStreamRead = [&](TKvoPlayCore*, char* b, int n) {
        const int got = int(feeder.Read(b, n));
        if (got > 0) fromFeeder += got;
        return got;
    };
    // A song still downloading is named by its address.
    core.SetFileName("http://127.0.0.1/music/song.mp3");
    ASSERT_NE(core.Kernel, nullptr);
    EXPECT_EQ(core.Kernel->Kind, 0);
    Capture capture;
    ASSERT_TRUE(core.Open());
    auto* kernel = static_cast<TKvoBassMp3PlayKernel*>(core.Kernel);
    EXPECT_EQ(kernel->SourceMode, 2);
    EXPECT_EQ(kernel->Stream, nullptr);
    EXPECT_EQ(creates, 0);
    core.Play();
    EXPECT_EQ(creates, 1);
    ASSERT_TRUE(WaitFor([&] { return core.GetPosition() >= 500; }, 60000));
    // The download is done: the rest comes from the finished file (a read
    // waiting for the download gets a last few bytes from it).
    const qint64 servedBefore = fromFeeder.load();
    core.SetCacheFile(file);
    feeder.HoldAt(feeder.Size() / 2 + 1000);
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0; }, 60000));
    EXPECT_LE(fromFeeder.load() - servedBefore, 1000);
    EXPECT_EQ(ev.failed, 0);
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(file));
    // The finished file also serves a seek back to its start.
    ASSERT_TRUE(kernel->FileProcSeek(0));
    char head[3] = {};
    ASSERT_EQ(kernel->FileProcRead(head, 3), 3);
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray(head, 3), original.read(3));
    core.Close();
    EXPECT_EQ(ev.closes, 0);  // the close action went to the finished file
    EXPECT_TRUE(kernel->CacheFileName.isEmpty());
}

TEST_F(BassKernelTest, SongsThatCannotPlayAreReportedAsFailures) {
    {
        // A file of garbage with an MP3 name.
        TKvoPlayCore core;
        KernelEvents ev;
        ev.Wire(core);
        core.SetFileName(KernelMedia("junk.mp3"));
        const bool opened = core.Open();
        core.Play();
        ASSERT_TRUE(WaitFor([&] { return ev.failed > 0; }, 60000));
        if (!opened) {
            EXPECT_EQ(ev.after, 0);
        }
        ASSERT_TRUE(PassKernelTicks(core));
        EXPECT_EQ(ev.failed, 1);
        EXPECT_EQ(ev.complete, 0);
        EXPECT_FALSE(core.IsPlaying());
    }
    {
        // Garbage fed through the stream events.
        ThrottledFeeder feeder(KernelMedia("junk.mp3"), 1 << 20, 10);
        TKvoPlayCore core;
        KernelEvents ev;
        ev.Wire(core);
        FeedKernel(core, feeder, ev);
        core.SetFileName("http://127.0.0.1/junk.mp3");
        ASSERT_TRUE(core.Open());
        core.Play();
        ASSERT_TRUE(WaitFor([&] { return ev.failed > 0; }, 60000));
        EXPECT_FALSE(core.IsPlaying());
        EXPECT_EQ(ev.complete, 0);
    }
    {
        // Nobody serves the stream.
        TKvoPlayCore core;
        KernelEvents ev;
        ev.Wire(core);
        core.SetFileName("http://127.0.0.1/song.mp3");
        ASSERT_TRUE(core.Open());
        core.Play();
        ASSERT_TRUE(WaitFor([&] { return ev.failed > 0; }, 60000));
        EXPECT_EQ(ev.after, 0);
    }
}

TEST_F(BassKernelTest, StreamBreakingOffIsReplayedAndThenFails) {
    ThrottledFeeder feeder(KernelMedia("cbr.mp3"), 1 << 20, 10);
    feeder.BreakOffAt(9000);
    TKvoPlayCore core;
    KernelEvents ev;
    ev.Wire(core);
    FeedKernel(core, feeder, ev);
    core.SetFileName("http://127.0.0.1/song.mp3");
    ASSERT_TRUE(core.Open());
    core.Play();
    ASSERT_TRUE(WaitFor([&] { return ev.failed > 0; }, 60000));
    EXPECT_GE(ev.closes, 1);  // the replay closed and opened the stream again
    EXPECT_EQ(ev.complete, 0);
    ASSERT_TRUE(PassKernelTicks(core));
    EXPECT_EQ(ev.failed, 1);
}

// A paused or stopped player lets the sound device rest: the disk driver
// lets go of its file, which stops growing; playing again opens the device
// and sound is written again.
TEST_F(BassKernelTest, APausedOrStoppedPlayerLetsTheDeviceRest) {
    const struct {
        const char* Name;
        void (TKvoPlayCore::*Halt)();
        void (TKvoPlayCore::*Go)();
    } cases[] = {
        {"paused, then resumed", &TKvoPlayCore::Pause, &TKvoPlayCore::Resume},
        {"stopped, then played", &TKvoPlayCore::Stop, &TKvoPlayCore::Play},
    };
    const QString heard = KernelMedia("rest.raw");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SoundDevice::Shutdown();
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(heard));
        const auto back = qScopeGuard([] {
            SoundDevice::Shutdown();
            qputenv("SDL_DISKAUDIOFILE", "/dev/null");
            SoundDevice::Start();
        });
        ASSERT_TRUE(SoundDevice::Start());
        TKvoPlayCore core;
        KernelEvents ev;
        ev.Wire(core);
        core.SetFileName(KernelMedia("cbr.mp3"));
        ASSERT_TRUE(core.Open());
        core.Play();
        ASSERT_TRUE(WaitFor([&] { return core.GetPosition() >= 300; }, 60000));
        (core.*c.Halt)();
        ASSERT_TRUE(WaitFor([&] { return !FileOpenHere(heard); }, 60000)) << "the device runs on";
        const qint64 size = QFileInfo(heard).size();
        // Only a Wake opens a resting device again, and nothing tells of one
        // that should not have come: this looks a while.
        Spin(300);
        EXPECT_EQ(QFileInfo(heard).size(), size);
        ASSERT_TRUE(QFile::remove(heard));
        (core.*c.Go)();
        ASSERT_TRUE(WaitFor(
            [&] {
                for (int16_t v : ReadRaw(heard))
                    if (v > 64 || v < -64) return true;
                return false;
            },
            60000))
            << "no sound after playing again";
        core.Close();
    }
}

// A rested device whose output cannot be opened when play comes again: the
// song is told as failed, with the device's reason as the kernel's message,
// and stands at its pause instead of playing on in silence. Once the output
// can be opened, the next Play is heard from the frame where it paused. The
// disk driver's file is made unopenable by naming it inside a regular file.
TEST_F(BassKernelTest, ARestedDeviceThatCannotOpenIsToldAndTheNextPlayIsHeardFromThePause) {
    const QString file = KernelMedia("cbr.mp3");
    const Samples reference = ReferenceDecode(file);
    const QString heard = KernelMedia("reopen.raw");
    const QString blocker = KernelMedia("not-a-folder");
    {
        QFile plain(blocker);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    SoundDevice::Shutdown();
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(heard));
    const auto back = qScopeGuard([] {
        SoundDevice::Shutdown();
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
        SoundDevice::Start();
    });
    ASSERT_TRUE(SoundDevice::Start());
    TKvoPlayCore core;
    KernelEvents ev;
    ev.Wire(core);
    QStringList messages;
    core.OnKernelMessage = [&messages](TKvoPlayKernelObject*, const QString& Text) { messages << Text; };
    core.SetFileName(file);
    ASSERT_TRUE(core.Open());
    core.Play();
    ASSERT_TRUE(WaitFor([&] { return core.GetPosition() >= 300; }, 60000));
    core.Pause();
    const uint32_t held = core.GetPosition();
    ASSERT_TRUE(WaitFor([&] { return SoundDevice::IsResting(); }, 60000)) << "the device runs on while paused";

    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(blocker + "/reopen.raw"));
    core.Resume();
    ASSERT_TRUE(WaitFor([&] { return ev.failed > 0; }, 60000)) << "the failed reopen was not told";
    EXPECT_FALSE(core.IsPlaying());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages.first().isEmpty());
    EXPECT_EQ(core.GetPosition(), held);
    EXPECT_EQ(ev.after, 1);

    ASSERT_TRUE(QFile::remove(heard));
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(heard));
    core.Play();
    EXPECT_TRUE(core.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0; }, 60000)) << "nothing played once the output could open";
    EXPECT_EQ(ev.failed, 1);
    // The last frames heard are written once the device has taken them: the
    // file is whole when the device, resting after the end, has closed it.
    ASSERT_TRUE(WaitFor([&] { return !FileOpenHere(heard); }, 60000)) << "the device runs on after the end";
    const Samples after = StripSilence(ReadRaw(heard));
    const size_t left = reference.size() / 2 - static_cast<size_t>(held) * 44100 / 1000;
    ASSERT_GE(after.size() / 2 + 64, left);
    // The first frames heard are those after the pause (the position is
    // read in whole milliseconds: within 23 frames).
    const int64_t at = BestOffset(reference, after, 0, 2048);
    EXPECT_NEAR(static_cast<double>(at), held * 44.1, 23.0);
    ASSERT_GE(at, 0);
    const size_t compared = std::min(after.size() / 2, reference.size() / 2 - static_cast<size_t>(at));
    EXPECT_LT(RelativeError(after, 0, reference, static_cast<size_t>(at), compared), 0.01);
}
