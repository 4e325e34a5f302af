// The sound engine against ffmpeg's own decoding, captured through SDL's
// disk driver: what is heard, at which gain and pan, where pause, resume and
// seek land, when the end comes, and how broken sources are reported.
#include "platform/ffmpegapi.h"
#include "platform/sounddevice.h"
#include "platform/soundstream.h"
#include "support/audiocapture.h"
#include "support/testservers.h"
#include "support/throttledfeeder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace audiotest;

namespace {

QTemporaryDir* g_dir = nullptr;
QString MediaPath(const QString& name) { return g_dir->path() + "/" + name; }

class SoundStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_dir = new QTemporaryDir;
        SoundDevice::Start();  // streams are heard (on /dev/null) outside captures too
        // FFmpeg's libraries are opened on first use, and a stream of a
        // network address or of the program's own source opens on its
        // decoder thread: the first such stream would spend its tests'
        // bounded waits loading dozens of libraries (seconds on a busy
        // machine) instead of playing. Load them here, where nothing counts.
        ASSERT_TRUE(FFmpeg().Loaded) << FFmpeg().Error.toStdString();
        const QString noise = "anoisesrc=d=1.5:c=pink:r=44100:a=0.4:seed=7";
        ASSERT_TRUE(
            MakeWithFfmpeg({"-f", "lavfi", "-i", noise, "-ac", "2", "-c:a", "pcm_s16le"}, MediaPath("noise.wav")));
        ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", MediaPath("noise.wav"), MediaPath("cbr.mp3")}));
        ASSERT_TRUE(RunTool("lame", {"--quiet", "-V", "2", MediaPath("noise.wav"), MediaPath("vbr.mp3")}));
        ASSERT_TRUE(RunTool("lame", {"--quiet", "-V", "2", "-t", MediaPath("noise.wav"), MediaPath("vbr-noxing.mp3")}));
        ASSERT_TRUE(RunTool("lame", {"--quiet", "-m", "m", "--resample", "22.05", "-b", "64", MediaPath("noise.wav"),
                                     MediaPath("mono22.mp3")}));
        ASSERT_TRUE(
            MakeWithFfmpeg({"-i", MediaPath("noise.wav"), "-c:a", "wmav2", "-b:a", "128k"}, MediaPath("noise.wma")));
        ASSERT_TRUE(
            MakeWithFfmpeg({"-i", MediaPath("noise.wav"), "-c:a", "ac3", "-b:a", "192k"}, MediaPath("noise.rm")));
        QFile junk(MediaPath("junk.mp3"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(20000, 'x'));
    }
    static void TearDownTestSuite() {
        delete g_dir;
        g_dir = nullptr;
    }
};

// Plays `stream` to its end on a fresh capture and returns what was heard.
Samples PlayToEnd(SoundStream& stream, int timeoutMs = 60000) {
    Capture capture;
    EXPECT_TRUE(capture.started());
    stream.Play();
    EXPECT_TRUE(WaitFor([&] { return stream.Ended(); }, timeoutMs));
    return capture.Finish();
}

}  // namespace

class SoundStreamPlaysFormats : public SoundStreamTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SoundStreamPlaysFormats, HeardSamplesMatchFfmpegDecoding) {
    const QString file = MediaPath(GetParam());
    auto stream = SoundStream::OpenFile(file);
    ASSERT_EQ(stream->GetStatus(), SoundStream::Status::Ready) << stream->ErrorText().toStdString();
    const Samples heard = StripSilence(PlayToEnd(*stream));
    ExpectSameContent(heard, ReferenceDecode(file));
}

INSTANTIATE_TEST_SUITE_P(Files, SoundStreamPlaysFormats,
                         ::testing::Values("noise.wav", "cbr.mp3", "vbr.mp3", "mono22.mp3", "noise.wma", "noise.rm"));

TEST_F(SoundStreamTest, HalfVolumeIsMinusSixDecibelsAndFullLeftPanSilencesRight) {
    const Samples reference = ReferenceDecode(MediaPath("noise.wav"));
    {
        auto stream = SoundStream::OpenFile(MediaPath("noise.wav"));
        stream->SetVolume(0.5);
        const Samples heard = StripSilence(PlayToEnd(*stream));
        const double db = 20 * std::log10(Rms(heard, -1) / Rms(reference, -1));
        EXPECT_NEAR(db, -6.02, 0.05);
    }
    {
        auto stream = SoundStream::OpenFile(MediaPath("noise.wav"));
        stream->SetPan(-1.0);
        const Samples heard = StripSilence(PlayToEnd(*stream));
        EXPECT_EQ(Rms(heard, 1), 0.0);
        EXPECT_NEAR(Rms(heard, 0) / Rms(reference, 0), 1.0, 0.01);
    }
}

TEST_F(SoundStreamTest, PauseHoldsThePositionAndResumeContinuesSeamlessly) {
    const QString file = MediaPath("cbr.mp3");
    auto stream = SoundStream::OpenFile(file);
    Capture capture;
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return stream->PositionMs() >= 400; }, 60000));
    stream->Pause();
    const qint64 held = stream->PositionMs();
    // The device rests only once no channel would be heard; a stream still
    // taking frames would keep it running and its position moving.
    ASSERT_TRUE(WaitFor([] { return SoundDevice::IsResting(); }, 60000)) << "the paused stream is still heard";
    EXPECT_EQ(stream->PositionMs(), held);
    EXPECT_FALSE(stream->IsPlaying());
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return stream->Ended(); }, 60000));
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(file));
}

// A paused song lets the sound device rest: SDL's disk driver, writing a
// file of its own, lets go of the file and it stops growing (a paused SDL
// device would go on writing silence). Play opens the device again: the
// file grows again, and what it gets goes on from the frame heard last.
TEST_F(SoundStreamTest, APausedStreamLetsTheDeviceRestAndResumeGoesOnFromThePause) {
    const QString file = MediaPath("noise.wav");
    const Samples reference = ReferenceDecode(file);
    const QString heard = MediaPath("rest.raw");
    SoundDevice::Shutdown();
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(heard));
    const auto back = qScopeGuard([] {
        SoundDevice::Shutdown();
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
        SoundDevice::Start();
    });
    ASSERT_TRUE(SoundDevice::Start());
    auto stream = SoundStream::OpenFile(file);
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return stream->PositionMs() >= 400; }, 60000));
    EXPECT_TRUE(FileOpenHere(heard));
    stream->Pause();
    const qint64 held = stream->PositionMs();
    ASSERT_TRUE(WaitFor([&] { return !FileOpenHere(heard); }, 60000)) << "the device runs on while paused";
    const qint64 size = QFileInfo(heard).size();
    EXPECT_GT(size, 0);
    // Only a Wake opens a resting device again, and nothing tells of one
    // that should not have come: this looks a while.
    Spin(300);
    EXPECT_EQ(QFileInfo(heard).size(), size) << "the file grows while paused";
    EXPECT_EQ(stream->PositionMs(), held);

    // Whatever the driver does with an old file, the new one holds only
    // what is heard after the resume.
    ASSERT_TRUE(QFile::remove(heard));
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(heard).size() > 0; }, 60000)) << "nothing written after the resume";
    EXPECT_GE(stream->PositionMs(), held);
    ASSERT_TRUE(WaitFor([&] { return stream->Ended(); }, 60000));
    // The last frames heard are written once the device has taken them: the
    // file is whole when the device, resting after the end, has closed it.
    ASSERT_TRUE(WaitFor([&] { return !FileOpenHere(heard); }, 60000)) << "the device runs on after the end";
    const Samples after = StripSilence(ReadRaw(heard));
    const size_t left = reference.size() / 2 - static_cast<size_t>(held * 44100 / 1000);
    ASSERT_GE(after.size() / 2 + 64, left);
    // The first frames after the resume are those after the pause (the
    // position is read in whole milliseconds: within 23 frames).
    const int64_t at = BestOffset(reference, after, 0, 2048);
    EXPECT_NEAR(static_cast<double>(at), held * 44.1, 23.0);
    ASSERT_GE(at, 0);
    const size_t compared = std::min(after.size() / 2, reference.size() / 2 - static_cast<size_t>(at));
    EXPECT_LT(RelativeError(after, 0, reference, static_cast<size_t>(at), compared), 0.01);
}

class SoundStreamSeeks : public SoundStreamTest,
                         public ::testing::WithParamInterface<std::tuple<const char*, double>> {};

TEST_P(SoundStreamSeeks, SeekWhilePausedLandsOnTheTarget) {
    const QString file = MediaPath(std::get<0>(GetParam()));
    const Samples reference = ReferenceDecode(file);
    auto stream = SoundStream::OpenFile(file);
    Capture capture;
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return stream->PositionMs() >= 300; }, 60000));
    stream->Pause();
    const qint64 pausedAt = stream->PositionMs();
    stream->SetPositionMs(1000);
    EXPECT_EQ(stream->PositionMs(), 1000);
    ASSERT_TRUE(WaitFor([&] { return !stream->SeekPending(); }, 60000));
    EXPECT_EQ(stream->PositionMs(), 1000);
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return stream->Ended(); }, 60000));
    const Samples heard = StripSilence(capture.Finish());
    // The part after the pause starts at 1000 ms of the song: exactly for
    // PCM, within one frame (1152 samples) plus the decoder delay for MP3,
    // whose seek lands by byte estimate (compared a little after the seek,
    // once the decoder has its bit reservoir again).
    const Samples ref = StripSilence(reference);
    const int64_t firstStart = BestOffset(heard, ref, 2000, 1024) - 2000;
    ASSERT_GE(firstStart, 0);
    const size_t splice = static_cast<size_t>(firstStart) + static_cast<size_t>(pausedAt) * 44100 / 1000;
    ASSERT_GT(heard.size() / 2, splice + 7000);
    Samples segment(heard.begin() + (splice + 4000) * 2, heard.begin() + (splice + 4000 + 2048) * 2);
    const int64_t landed = BestOffset(ref, segment, 0, 2048) - 4000;
    const int64_t target = 44100 - (static_cast<int64_t>(reference.size() - ref.size()) / 2);
    EXPECT_NEAR(static_cast<double>(landed), static_cast<double>(target), std::get<1>(GetParam()));
    EXPECT_LT(RelativeError(heard, splice + 4000, ref, static_cast<size_t>(landed) + 4000, 2048), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Files, SoundStreamSeeks,
                         ::testing::Values(std::make_tuple("noise.wav", 25.0),
                                           std::make_tuple("cbr.mp3", 1152.0 + 1105.0)));

TEST_F(SoundStreamTest, LengthBecomesTheFinalPositionAndEndedComesOnce) {
    // Without the Xing header the length is only estimated from the first
    // frame's bit rate.
    const QString file = MediaPath("vbr-noxing.mp3");
    const Samples reference = ReferenceDecode(file);
    auto stream = SoundStream::OpenFile(file);
    int ended = 0;
    stream->OnEvent = [&](SoundStream::Event e) {
        if (e == SoundStream::Event::Ended) ++ended;
    };
    EXPECT_GT(stream->LengthMs(), 0);
    const Samples heard = StripSilence(PlayToEnd(*stream));
    ASSERT_TRUE(WaitFor([&] { return ended > 0; }, 60000));
    // A second end could only come from the decoder, which sleeps after the
    // first until a seek or the close, and tells nothing when it does not:
    // there is no later event to wait for, so this looks a while.
    Spin(300);
    EXPECT_EQ(ended, 1);
    const qint64 trueLength = static_cast<qint64>(reference.size() / 2) * 1000 / 44100;
    EXPECT_NEAR(stream->LengthMs(), trueLength, 2);
    EXPECT_EQ(stream->PositionMs(), stream->LengthMs());
    ExpectSameContent(heard, reference);
}

TEST_F(SoundStreamTest, ASeekAfterTheEndIsHeardFromItsTarget) {
    // Once the end has been heard the decoder has nothing to do until it is
    // asked again; the seek alone must set it going.
    const QString file = MediaPath("noise.wav");
    const Samples reference = ReferenceDecode(file);
    auto stream = SoundStream::OpenFile(file);
    int ended = 0;
    stream->OnEvent = [&](SoundStream::Event e) {
        if (e == SoundStream::Event::Ended) ++ended;
    };
    PlayToEnd(*stream);
    ASSERT_TRUE(WaitFor([&] { return ended == 1; }, 60000));
    Capture capture;
    stream->SetPositionMs(1000);
    ASSERT_TRUE(WaitFor([&] { return ended == 2; }, 60000));
    const Samples heard = StripSilence(capture.Finish());
    ASSERT_GT(heard.size() / 2, 4096u);
    const int64_t landed = BestOffset(reference, heard, 0, 2048);
    EXPECT_NEAR(static_cast<double>(landed), 44100.0, 25.0);
    ASSERT_GE(landed, 0);
    ExpectSameContent(heard, Samples(reference.begin() + landed * 2, reference.end()));
}

// Freeing a stream ends its decoder wherever it sleeps: on a full ring that
// nobody drains, on a ring held by a pause, after the end was heard.
TEST_F(SoundStreamTest, FreeingAStreamEndsItsSleepingDecoder) {
    enum class State { NeverPlayed, Paused, Ended };
    for (const State state : {State::NeverPlayed, State::Paused, State::Ended}) {
        auto stream = SoundStream::OpenFile(MediaPath("cbr.mp3"));
        ASSERT_EQ(stream->GetStatus(), SoundStream::Status::Ready);
        if (state == State::Paused) {
            stream->Play();
            ASSERT_TRUE(WaitFor([&] { return stream->PositionMs() >= 100; }, 60000));
            stream->Pause();
        } else if (state == State::Ended) {
            stream->Play();
            ASSERT_TRUE(WaitFor([&] { return stream->Ended(); }, 60000));
        }
        // Freed where the decoder sleeps, not on its way there.
        ASSERT_TRUE(WaitFor([&] { return stream->DecoderAsleepForTesting(); }, 60000));
        stream.reset();
    }
}

SoundUserSource SourceOf(ThrottledFeeder& feeder) {
    SoundUserSource src;
    src.close = [&feeder] { feeder.Close(); };
    src.read = [&feeder](char* b, qint64 n) { return feeder.Read(b, n); };
    src.query = [&feeder](qint64 n) { return feeder.Query(n); };
    src.length = [&feeder] { return feeder.Size(); };
    src.seek = [&feeder](qint64 o) { return feeder.Seek(o); };
    return src;
}

TEST_F(SoundStreamTest, ThrottledUserSourceSoundsLikeTheFile) {
    const QString file = MediaPath("cbr.mp3");
    // 128 kbit/s is 16000 bytes per second: release a little faster.
    ThrottledFeeder feeder(file, 2000, 100);
    auto stream = SoundStream::OpenUser(SourceOf(feeder));
    EXPECT_EQ(stream->LengthMs(), 0);  // opened off this thread
    Capture capture;
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return stream->Ended(); }, 60000));
    EXPECT_LT(feeder.Released(), feeder.Size() + 1);
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(file));
    stream.reset();
    EXPECT_EQ(feeder.closeCount(), 1);
}

TEST_F(SoundStreamTest, RefusedSeekKeepsThePositionAndPlayingGoesOn) {
    const QString file = MediaPath("cbr.mp3");
    const Samples reference = StripSilence(ReferenceDecode(file));
    ThrottledFeeder feeder(file, 1 << 20, 10);
    // The decoder cannot get past the middle before the seek, however late
    // this thread runs, so the seek's trace stays away from the song's end.
    feeder.HoldAt(feeder.Size() / 2);
    auto stream = SoundStream::OpenUser(SourceOf(feeder));
    Capture capture;
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return stream->PositionMs() >= 300; }, 60000));
    feeder.RefuseSeeks();
    const int refusedBefore = feeder.refusedSeeks();
    stream->SetPositionMs(1000);
    // A read waiting for the download holds the seek until bytes come.
    feeder.HoldAt(feeder.Size() * 3 / 4);
    ASSERT_TRUE(WaitFor([&] { return !stream->SeekPending(); }, 60000));
    EXPECT_GT(feeder.refusedSeeks(), refusedBefore);
    EXPECT_LT(stream->PositionMs(), 1000);
    EXPECT_TRUE(stream->IsPlaying());
    feeder.CompleteNow();
    ASSERT_TRUE(WaitFor([&] { return stream->Ended(); }, 60000));
    // The song goes on to its end: its last 0.2 s are heard.
    const Samples heard = StripSilence(capture.Finish());
    const size_t tail = 8820;
    const size_t refFrames = reference.size() / 2;
    const int64_t at = BestOffset(heard, reference, refFrames - tail, tail);
    ASSERT_GE(at, 0);
    EXPECT_LT(RelativeError(heard, static_cast<size_t>(at), reference, refFrames - tail, tail), 0.01);
}

TEST_F(SoundStreamTest, SeekPastTheDownloadedPartIsRefusedAndNothingHeardIsLost) {
    const QString file = MediaPath("cbr.mp3");
    ThrottledFeeder feeder(file, 1 << 20, 10);
    feeder.HoldAt(feeder.Size() / 2);
    auto stream = SoundStream::OpenUser(SourceOf(feeder));
    Capture capture;
    stream->Play();
    ASSERT_TRUE(WaitFor([&] { return stream->PositionMs() >= 300; }, 60000));
    const int refusedBefore = feeder.refusedSeeks();
    stream->SetPositionMs(1400);  // its bytes are not there yet
    // A read waiting for the download holds the seek until bytes come.
    feeder.HoldAt(feeder.Size() * 3 / 4);
    ASSERT_TRUE(WaitFor([&] { return !stream->SeekPending(); }, 60000));
    EXPECT_GT(feeder.refusedSeeks(), refusedBefore);
    EXPECT_LT(stream->PositionMs(), 1400);
    EXPECT_TRUE(stream->IsPlaying());
    feeder.CompleteNow();
    ASSERT_TRUE(WaitFor([&] { return stream->Ended(); }, 60000));
    // The song plays on from where it was, every sample of it once.
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(file));
}

TEST_F(SoundStreamTest, UserSourceBreakingOffShortOfItsSizeIsAFault) {
    ThrottledFeeder feeder(MediaPath("cbr.mp3"), 1000000, 10);
    feeder.BreakOffAt(12000);
    auto stream = SoundStream::OpenUser(SourceOf(feeder));
    bool fault = false;
    stream->OnEvent = [&](SoundStream::Event e) { fault = fault || e == SoundStream::Event::Fault; };
    stream->Play();
    // What came before the break is heard first.
    ASSERT_TRUE(WaitFor([&] { return fault; }, 60000));
    EXPECT_TRUE(stream->Faulted());
    EXPECT_EQ(stream->PositionMs(), -1);
    EXPECT_EQ(stream->LengthMs(), -1);
    EXPECT_FALSE(stream->Ended());
}

TEST_F(SoundStreamTest, SourcesThatCannotBePlayedAreFailures) {
    auto missing = SoundStream::OpenFile(MediaPath("missing.mp3"));
    EXPECT_EQ(missing->GetStatus(), SoundStream::Status::Failed);
    EXPECT_FALSE(missing->ErrorText().isEmpty());

    // A file of garbage: either refused at open or failed when nothing decodes.
    auto junk = SoundStream::OpenFile(MediaPath("junk.mp3"));
    if (junk->GetStatus() != SoundStream::Status::Failed) {
        junk->Play();
        EXPECT_TRUE(WaitFor([&] { return junk->GetStatus() == SoundStream::Status::Failed; }, 60000));
        EXPECT_FALSE(junk->Ended());
    }

    struct Case {
        const char* url;
    } const refused[] = {{"file:///etc/passwd"},
                         {"http://127.0.0.1:9/list.asx"},
                         {"rtsp://127.0.0.1:9/clip.ram"},
                         {"ftp://127.0.0.1:9/a.mp3"},
                         {"/etc/passwd"},
                         {"concat:/etc/passwd"}};
    for (const Case& c : refused) {
        auto s = SoundStream::OpenUrl(QString::fromLatin1(c.url));
        bool failed = false;
        s->OnEvent = [&](SoundStream::Event e) { failed = failed || e == SoundStream::Event::Failed; };
        EXPECT_EQ(s->GetStatus(), SoundStream::Status::Failed) << c.url;
        EXPECT_TRUE(WaitFor([&] { return failed; }, 60000)) << c.url;
    }
    EXPECT_TRUE(SoundStream::IsAllowedNetworkUrl("HTTP://127.0.0.1/a.mp3"));
    EXPECT_TRUE(SoundStream::IsAllowedNetworkUrl("mmst://127.0.0.1/a"));

    auto user = SoundStream::OpenUser({});
    EXPECT_TRUE(WaitFor([&] { return user->GetStatus() == SoundStream::Status::Failed; }, 60000));
}

TEST_F(SoundStreamTest, DeviceOpensOnTheTestDrivers) {
    EXPECT_TRUE(SoundDevice::Start());
    EXPECT_TRUE(SoundDevice::IsStarted());
}

TEST_F(SoundStreamTest, NetworkAddressPlaysAndWhatItNamesStaysOnTheNetworkProtocols) {
    QFile f(MediaPath("cbr.mp3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    zyntest::NginxServer web;
    web.AddFile("music/song.mp3", f.readAll());
    // A playlist in disguise whose one segment is a playable local file:
    // only the protocol whitelist keeps FFmpeg from opening it.
    web.AddFile("live.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.5,\nfile://" + MediaPath("cbr.mp3").toUtf8() +
                                "\n#EXT-X-ENDLIST\n");
    web.AddLocation("location = /toftp { return 302 ftp://127.0.0.1/song.mp3; }");
    ASSERT_TRUE(web.Start());

    auto stream = SoundStream::OpenUrl(web.Url("/music/song.mp3"));
    ASSERT_NE(stream->GetStatus(), SoundStream::Status::Failed);
    const Samples heard = StripSilence(PlayToEnd(*stream));
    ExpectSameContent(heard, ReferenceDecode(MediaPath("cbr.mp3")));

    for (const char* path : {"/live.mp3", "/toftp"}) {
        auto s = SoundStream::OpenUrl(web.Url(path));
        EXPECT_TRUE(WaitFor([&] { return s->GetStatus() == SoundStream::Status::Failed; }, 60000)) << path;
    }
}
