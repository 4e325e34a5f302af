// The Windows Media, Real and Flash back ends driven through the play core
// and heard through SDL's disk driver, against ffmpeg's own decoding of the
// same files: one completion each, the Flash movie's frames and stall rule,
// the Windows Media stream's seeks and file hand-over, protected files and
// names that cannot play reported as failures.
#include "corefeed.h"
#include "download/ultradownloadcaches.h"
#include "platform/flashmoviecontrol.h"
#include "platform/mediaplayercontrol.h"
#include "playback/bassmp3playkernel.h"
#include "playback/flashplaykernel.h"
#include "playback/playcore.h"
#include "playback/playkernelfactories.h"
#include "playback/realplayerplaykernel.h"
#include "playback/simpleplaylistmanager.h"
#include "playback/wmdrmplayerplaykernel.h"
#include "playback/wmplaykernel.h"
#include "support/audiocapture.h"
#include "support/playcoreevents.h"
#include "support/throttledfeeder.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

using namespace audiotest;

namespace {

// Made in SetUpTestSuite and deleted in TearDownTestSuite, so BackendMedia may be called only
// between the two. The tests share this one folder, so a test that writes its own file there needs
// a name that no other test uses.
QTemporaryDir* g_backendsDir = nullptr;
QString BackendMedia(const QString& name) { return g_backendsDir->path() + "/" + name; }

using BackendEvents = PlayCoreEvents;

// Passes ev.closes on as the close counter, which lets a test check afterwards how many closes
// reached the feeder rather than a cache file.
void FeedBackend(TKvoPlayCore& core, ThrottledFeeder& feeder, BackendEvents& ev) { FeedCore(core, feeder, ev.closes); }

// The 8.8 frame rate and the frame count of an SWF file's header, as
// python3 reads them (an independent reading of the format).
bool PythonSwfHeader(const QString& path, double& rate, int& frames) {
    QProcess p;
    // The script skips the 8 fixed bytes and inflates the rest if the movie is compressed. The top
    // five bits of the next byte give a width n, and the rectangle takes 5+4n bits rounded up to
    // whole bytes: n=11 gives 49 bits, so 7 bytes. The rate's fraction byte, its whole byte and
    // the two count bytes, low byte first, follow it.
    p.start("python3", {"-c",
                        "import sys,zlib\n"
                        "d=open(sys.argv[1],'rb').read()\n"
                        "b=d[8:] if d[:3]==b'FWS' else zlib.decompress(d[8:])\n"
                        "n=b[0]>>3; o=(5+4*n+7)//8\n"
                        "print(b[o+1]+b[o]/256.0, b[o+2]|b[o+3]<<8)\n",
                        path});
    // A missing python3, a run of over 10 seconds and a script error all end here as false, and
    // the caller's ASSERT_TRUE then stops the test.
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return false;
    const QStringList parts = QString::fromLatin1(p.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 2) return false;
    rate = parts[0].toDouble();
    frames = parts[1].trimmed().toInt();
    return true;
}

// Like ExpectSameContent, for a source the engine resamples (RealAudio's
// 8000 Hz): the two resamplers may differ by a few frames of filter delay at
// the start, so the heard sound is lined up with the reference first.
void ExpectSameResampledContent(const Samples& heard, const Samples& decoded) {
    // Only the reference is stripped here; the caller passes heard sound that is already stripped,
    // so both begin at their first audible frame.
    const Samples reference = StripSilence(decoded);
    ASSERT_GT(reference.size(), 20000u);
    const int64_t at = BestOffset(heard, reference, 4000, 2048);
    ASSERT_GE(at, 0);
    // The piece of the reference at frame 4000 was found at frame "at" of the heard sound. A
    // result of 4010 gives a shift of 10, so 10 heard frames are skipped; 3990 gives -10, and 10
    // reference frames are skipped instead.
    const int64_t shift = at - 4000;
    EXPECT_LE(std::abs(shift), 32);
    const size_t h0 = static_cast<size_t>(std::max<int64_t>(0, shift));
    const size_t r0 = static_cast<size_t>(std::max<int64_t>(0, -shift));
    // Samples are interleaved stereo, so half the sample count is the frame count. The sizes are
    // unsigned, which is why the next check casts them before subtracting: a shorter heard sound
    // would otherwise wrap to a huge difference.
    const size_t haveFrames = heard.size() / 2 - h0, refFrames = reference.size() / 2 - r0;
    EXPECT_LT(std::abs(static_cast<int64_t>(haveFrames) - static_cast<int64_t>(refFrames)), 64);
    // The last 64 frames are left out because the two resamplers may end their filters
    // differently, the same margin that the length check allows.
    EXPECT_LT(RelativeError(heard, h0, reference, r0, std::min(haveFrames, refFrames) - 64), 0.02);
}

// Encoding the media is slow, so it is done once for the suite, while the kernel factories and the
// tick source are set up again for each test. The tests read the made files and write variants of
// them under other names.
class BackendsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_backendsDir = new QTemporaryDir;
        StartAudioLibrary();
        // Fixed seeds make the same noise on each run. Noise also suits the comparisons, since it
        // does not repeat itself and so lines up with its reference at one place only.
        const QString noise = "anoisesrc=d=2.5:c=pink:r=44100:a=0.4:seed=21";
        ASSERT_TRUE(
            MakeWithFfmpeg({"-f", "lavfi", "-i", noise, "-ac", "2", "-c:a", "wmav2", "-b:a", "128k", "-f", "asf"},
                           BackendMedia("song.wma")));
        // Mono at 8000 Hz, which the engine has to resample; this is the one file compared with
        // ExpectSameResampledContent.
        ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=2.5:c=pink:r=8000:a=0.4:seed=22", "-ac", "1",
                                    "-c:a", "real_144", "-f", "rm"},
                                   BackendMedia("song.rm")));
        // A movie of 3 s at 12 frames per second with MP3 sound.
        ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:r=44100:a=0.4:seed=23", "-f", "lavfi",
                                    "-i", "color=c=black:s=32x32:r=12:d=3", "-ac", "2", "-c:a", "libmp3lame", "-b:a",
                                    "128k", "-c:v", "flv1", "-shortest", "-f", "swf"},
                                   BackendMedia("movie.swf")));
        // The same movie compressed.
        ASSERT_TRUE(RunTool("python3", {"-c",
                                        "import sys,zlib\n"
                                        "d=open(sys.argv[1],'rb').read()\n"
                                        "open(sys.argv[2],'wb').write(b'CWS'+d[3:8]+zlib.compress(d[8:]))\n",
                                        BackendMedia("movie.swf"), BackendMedia("movie-cws.swf")}));
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder and the media in it.
        delete g_backendsDir;
        g_backendsDir = nullptr;
    }
    void SetUp() override {
        // Needed before each test because TearDown clears the factories, and a core picks its
        // kernel through them in SetFileName.
        InstallPlayKernelFactories();
        SetKvoTickCountSource([this] { return now; });
    }
    void TearDown() override {
        // The installed source captures this fixture, so it has to go before the fixture is
        // destroyed, or a later tick query would read a dead object.
        SetKvoTickCountSource(nullptr);
        TKvoPlayCore::RealKernelFactory = nullptr;
        TKvoPlayCore::FlashKernelFactory = nullptr;
        TKvoPlayCore::BassWmaKernelFactory = nullptr;
        TKvoPlayCore::WmpKernelFactory = nullptr;
    }
    // Plays a file through the core to its end; what was heard.
    Samples PlayToEnd(const QString& name, uint8_t kind, BackendEvents& ev) {
        TKvoPlayCore core;
        // Wired before the file is named and opened, so that an event raised early is counted too.
        ev.Wire(core);
        core.SetFileName(name);
        // EXPECT with an early return, since the fatal ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_NE(core.Kernel, nullptr);
        if (!core.Kernel) return {};
        EXPECT_EQ(core.Kernel->Kind, kind);
        // Capturing starts before Open and finishes after Close, so neither the first nor the last
        // of the sound is missed.
        Capture capture;
        EXPECT_TRUE(core.Open());
        core.Play();
        // A failure ends the wait as well, so a file that cannot play shows up at once in the
        // caller's counts instead of after the full timeout.
        EXPECT_TRUE(WaitFor([&] { return ev.complete > 0 || ev.failed > 0; }, 60000));
        EXPECT_TRUE(PassKernelTicks(core));  // later ticks must not complete it again
        core.Close();
        return capture.Finish();
    }
    // The tick count that the code under test sees. It stands still unless a test adds to it, so
    // checks timed by it come due only when a test says so.
    uint32_t now = 100000;
};

}  // namespace

// Runs each file through PlayToEnd, which also checks the chosen kernel kind, then compares the
// captured sound with ffmpeg's decoding. Silence is stripped because the capture also holds the
// time before and after the song.
TEST_F(BackendsTest, LocalFilesOfEachFamilySoundAsFfmpegDecodesThem) {
    struct Case {
        QString file;
        uint8_t kind;
    } const cases[] = {
        {BackendMedia("song.wma"), 4},  // a local Windows Media file: the player object
        {BackendMedia("song.rm"), 2},
        {BackendMedia("movie.swf"), 3},
        {BackendMedia("movie-cws.swf"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        BackendEvents ev;
        const Samples heard = PlayToEnd(c.file, c.kind, ev);
        EXPECT_EQ(ev.complete, 1);
        EXPECT_EQ(ev.failed, 0);
        EXPECT_EQ(ev.after, 1);
        const Samples reference = ReferenceDecode(c.file);
        // Kind 2 is the 8000 Hz file, where two different resamplers are compared; the others must
        // match without that allowance.
        if (c.kind == 2) ExpectSameResampledContent(StripSilence(heard), reference);
        else ExpectSameContent(StripSilence(heard), reference);
    }
}

TEST_F(BackendsTest, FlashHeaderIsReadAsPythonReadsIt) {
    for (const QString& name : {BackendMedia("movie.swf"), BackendMedia("movie-cws.swf")}) {
        double rate = 0;
        int frames = 0;
        ASSERT_TRUE(PythonSwfHeader(name, rate, frames));
        FlashMovieControl::Header h;
        ASSERT_TRUE(FlashMovieControl::ReadHeader(name, h));
        EXPECT_DOUBLE_EQ(h.FrameRate, rate);
        EXPECT_EQ(h.FrameCount, frames);
        // The movie was made as 3 s at 12 frames per second, so 36 is known apart from what Python
        // reads.
        EXPECT_EQ(h.FrameCount, 36);
        EXPECT_EQ(h.Compressed, name.endsWith("cws.swf"));
    }
    // Size fields that lie never size anything; cut or foreign data is no movie.
    QFile f(BackendMedia("movie.swf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray head = f.read(64);
    // Bytes 4 to 7 hold the file length. All ones claims about 4 GB for a 64-byte buffer, and the
    // header must still parse from the bytes that are there.
    head[4] = head[5] = head[6] = head[7] = char(0xFF);
    FlashMovieControl::Header h;
    EXPECT_TRUE(FlashMovieControl::ParseHeader(head, h));
    // 12 bytes leave only 4 after the fixed 8, which ends inside this movie's 7-byte rectangle,
    // before the rate and the frame count.
    EXPECT_FALSE(FlashMovieControl::ParseHeader(head.left(12), h));
    EXPECT_FALSE(FlashMovieControl::ParseHeader("CWS\x06\xff\xff\xff\xffnot zlib at all", h));
    EXPECT_FALSE(FlashMovieControl::ParseHeader("GIF89a....", h));
}

TEST_F(BackendsTest, FlashCompletesAtTheLastFrameAndWhenItLoopsBack) {
    TKvoPlayCore core;
    BackendEvents ev;
    ev.Wire(core);
    // The movie's header alone: 36 frames without sound, run by a clock.
    QFile in(BackendMedia("movie.swf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QFile out(BackendMedia("silent36.swf"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 19 bytes are the 8 fixed ones, the 7-byte rectangle, 2 for the rate and 2 for the frame
    // count. No tags follow, so the movie has neither pictures nor sound.
    out.write(in.read(19));
    out.close();
    core.SetFileName(BackendMedia("silent36.swf"));
    ASSERT_TRUE(core.Open());
    auto* flash = static_cast<TKvoFlashPlayKernel*>(core.Kernel);
    ASSERT_NE(flash->Control(), nullptr);
    EXPECT_FALSE(flash->Control()->HasSound());
    EXPECT_EQ(core.GetLength(), 36u);
    // The movie runs on an injected clock; only its frames are looked at.
    flash->StallCheck = false;
    core.Play();
    // With the kernel's own timer stopped, frames are examined only when the test calls
    // GetPosition, so no reading falls between two steps.
    flash->Timer->stop();
    qint64 clock = 0;
    // The clock stays at 0, so the movie moves only through GotoFrame.
    flash->Control()->Clock = [&] { return clock; };
    // GotoFrame moves the control behind the kernel's back, as a running movie would. GetPosition
    // is what notices the change, so 20 has to be read once before the step back to 10 can count
    // as a loop.
    flash->Control()->GotoFrame(20);
    EXPECT_EQ(flash->GetPosition(), 20);
    EXPECT_EQ(ev.complete, 0);
    flash->Control()->GotoFrame(10);  // the movie went back: it looped
    EXPECT_EQ(flash->GetPosition(), 10);
    // The completion is waited for, not checked at once, because it arrives through the event loop
    // after GetPosition has returned.
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0; }, 60000));
    EXPECT_FALSE(flash->Playing);

    // After a seek the first reading of an earlier frame is no loop.
    core.Play();
    // Stopped again because the new Play would otherwise leave the timer reading frames by itself.
    flash->Timer->stop();
    flash->Control()->GotoFrame(30);
    EXPECT_EQ(flash->GetPosition(), 30);
    // This step back goes through the core, so the kernel knows of it, unlike the GotoFrame(10)
    // above.
    core.SetPosition(10);
    EXPECT_EQ(flash->GetPosition(), 10);
    // Lets anything already posted arrive first; without this a wrong completion could still be in
    // the queue when the count is checked.
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(ev.complete, 1);
    // Frames count from 0, so 35 is the last of 36.
    flash->Control()->GotoFrame(35);  // the last frame
    EXPECT_EQ(flash->GetPosition(), 35);
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 1; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(ev.complete, 2);
}

TEST_F(BackendsTest, FlashStallJumpsTwentyFiveFramesAndPauseResumesAtItsFrame) {
    TKvoPlayCore core;
    BackendEvents ev;
    ev.Wire(core);
    // A long silent movie (its sound is not decodable: the header alone).
    QFile in(BackendMedia("movie.swf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray movie = in.read(19);
    // Bytes 17 and 18 are the frame count, low byte first: E8 03 is 0x03E8, which is 1000. That
    // leaves room for the jumps below to stay clear of the last frame.
    movie[17] = char(0xE8);
    movie[18] = char(0x03);  // 1000 frames
    QFile out(BackendMedia("silent.swf"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(movie);
    out.close();
    core.SetFileName(BackendMedia("silent.swf"));
    ASSERT_TRUE(core.Open());
    auto* flash = static_cast<TKvoFlashPlayKernel*>(core.Kernel);
    ASSERT_EQ(core.GetLength(), 1000u);
    qint64 clock = 0;
    // Two clocks are in play: this one moves the movie's frames, while the fixture's tick count
    // decides when a stall check is due. Moving them apart is how the test makes a stall.
    flash->Control()->Clock = [&] { return clock; };
    core.Play();
    flash->Timer->stop();
    clock = 1000;  // 12 frames on
    EXPECT_EQ(flash->GetPosition(), 12);
    EXPECT_EQ(flash->LastFrame, 0);  // less than a period since the start
    // A check is now due. Frame 12 differs from the remembered 0, so the movie is running and 12
    // is only remembered.
    now += 1000;
    EXPECT_EQ(flash->GetPosition(), 12);
    EXPECT_EQ(flash->LastFrame, 12);
    now += 1000;  // the clock stood still for a period: 25 frames on
    // The frame is still the remembered 12, so the movie is sent to 12+25=37. This call still
    // answers the frame it read before the jump; the next one answers 37.
    EXPECT_EQ(flash->GetPosition(), 12);
    EXPECT_EQ(flash->LastFrame, 37);
    EXPECT_EQ(flash->GetPosition(), 37);
    now += 999;  // too early for another check
    EXPECT_EQ(flash->GetPosition(), 37);
    EXPECT_EQ(flash->LastFrame, 37);

    // 10000 ms at 12 frames per second is 120 frames, and 37+120 gives the 157 at which the pause
    // must hold.
    clock += 10000;  // 120 frames on
    core.Pause();
    EXPECT_EQ(flash->PausedFrame, 157);
    // 5 s pass while paused, worth 60 frames; Resume must not count them, so the position stays
    // 157.
    clock += 5000;
    core.Resume();
    EXPECT_EQ(flash->GetPosition(), 157);
    // A replay resumes 45 s of frames later, not 45000 frames.
    EXPECT_EQ(flash->ReplayPosition(157), 157 + 45 * 12);
    EXPECT_EQ(ev.failed, 0);
}

TEST_F(BackendsTest, WmStreamSeeksAnswerThePositionReached) {
    const QString file = BackendMedia("song.wma");
    ThrottledFeeder feeder(file, 1 << 20, 10);
    // The whole file is there from the start, so neither a read nor a seek has to wait for data.
    feeder.CompleteNow();
    TKvoPlayCore core;
    BackendEvents ev;
    FeedBackend(core, feeder, ev);
    // The kernel and its stream are built by hand instead of through SetFileName, so the stream
    // can be called directly with no player reading from it.
    TKvoWMPlayKernel kernel(&core);
    kernel.Core = &core;
    TKvoWMStream stream(&kernel);
    QByteArray buf(10000, '\0');
    ASSERT_EQ(stream.Read(buf.data(), 10000), 10000);
    EXPECT_EQ(stream.GetPosition(), 10000);
    const int64_t size = feeder.Size();
    // Origins are 0 for the start, 1 for the current position and 2 for the end. Each case starts
    // where the one before left the stream, so the order matters: 10000-4096 is 5904, and -200
    // from 100 would be -100, which is refused.
    struct Case {
        int64_t offset;
        int origin;
        int64_t expect;  // -1: refused, the position stays
        int64_t position;
    } const cases[] = {
        {-4096, 1, 5904, 5904}, {-128, 2, size - 128, size - 128},
        {100, 0, 100, 100},     {-200, 1, -1, 100},  // before the start
        {0, 3, -1, 100},                             // no such origin
        {0, 2, size, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expect);
        EXPECT_EQ(stream.GetPosition(), c.position);
    }
    // A source that refuses the seek: the stream fails and stays.
    ASSERT_EQ(stream.Seek(500, 0), 500);
    feeder.RefuseSeeks();
    // The target, 400, lies inside the file, so the refusal can only come from the source.
    EXPECT_EQ(stream.Seek(-100, 1), -1);
    EXPECT_EQ(stream.Seek(-128, 2), -1);
    EXPECT_EQ(stream.GetPosition(), 500);
    // Once the file is handed over, seeks and reads go to it.
    stream.SetCacheFile(file);
    // The same seek failed just above and the feeder still refuses, so success here shows that the
    // file answers.
    EXPECT_EQ(stream.Seek(-128, 2), size - 128);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek(size - 128);
    QByteArray tail(128, '\0');
    EXPECT_EQ(stream.Read(tail.data(), 128), 128);
    EXPECT_EQ(tail, f.read(128));
}

TEST_F(BackendsTest, WmaFedThroughTheStreamHandsOverToTheFile) {
    const QString file = BackendMedia("song.wma");
    ThrottledFeeder feeder(file, 4000, 100);
    TKvoPlayCore core;
    BackendEvents ev;
    ev.Wire(core);
    FeedBackend(core, feeder, ev);
    // Half the song is as far as the feeder goes for now, so the rest is still to come when the
    // file is handed over.
    feeder.HoldAt(feeder.Size() / 2);
    std::atomic<qint64> fromFeeder{0};
    // Set after FeedBackend so that this counting reader is the one in use. Only positive results
    // are added, so an end or error result cannot lower the total, and the counter is atomic so
    // that another thread may do the reading.
    core.OnStreamRead = [&](TKvoPlayCore*, char* b, int n) {
        const int got = int(feeder.Read(b, n));
        if (got > 0) fromFeeder += got;
        return got;
    };
    // A song still downloading: an address, read through the stream.
    core.SetFileName("http://127.0.0.1/music/song.wma");
    ASSERT_NE(core.Kernel, nullptr);
    // The same song as a local file gets kind 4; an address gets kind 1, which reads through the
    // stream.
    EXPECT_EQ(core.Kernel->Kind, 1);
    Capture capture;
    ASSERT_TRUE(core.Open());
    core.Play();
    auto* kernel = static_cast<TKvoWMPlayKernel*>(core.Kernel);
    EXPECT_EQ(kernel->SourceMode, 2);
    // Makes sure that sound from the stream is really playing before the file takes over.
    ASSERT_TRUE(WaitFor([&] { return core.GetPosition() >= 400; }, 60000));
    const qint64 servedBefore = fromFeeder.load();
    core.SetCacheFile(file);
    // Frees only 1000 more bytes of the feeder. The song can reach its end only if the rest comes
    // from the file, and the count below shows that no more than those bytes were served.
    feeder.HoldAt(feeder.Size() / 2 + 1000);
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0 || ev.failed > 0; }, 60000));
    EXPECT_EQ(ev.failed, 0);
    EXPECT_LE(fromFeeder.load() - servedBefore, 1000);
    ASSERT_TRUE(PassKernelTicks(core));
    EXPECT_EQ(ev.complete, 1);
    // Equal content over the whole song shows that nothing was lost or played twice where the
    // source changed.
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(file));
    core.Close();
    EXPECT_EQ(ev.closes, 0);  // the stream's close went to the finished file
}

TEST_F(BackendsTest, NamesThatCannotPlayAreFailures) {
    // A protected file: an ASF header carrying a Content Encryption object.
    QByteArray asf = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
    const QByteArray encryption = QByteArray::fromHex("FBB3112223BDD211B4B700C04FA3AC26");
    // Writes a number as 8 bytes, low byte first, the way ASF stores its sizes.
    auto le64 = [](quint64 v) {
        QByteArray b(8, '\0');
        for (int i = 0; i < 8; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    // An ASF object starts with a 16-byte identifier and an 8-byte size that counts itself and the
    // identifier, so 4 bytes of content make 28.
    QByteArray object = encryption + le64(24 + 4);
    object += QByteArray(4, '\0');
    // The header object's own part is 30 bytes: identifier 16, size 8, object count 4 and 2 more.
    // With the 28-byte object inside, the size is 58.
    asf += le64(30 + object.size());
    asf += QByteArray::fromHex("01000000") + QByteArray::fromHex("0102");
    asf += object;
    QFile f(BackendMedia("protected.wma"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(asf);
    f.close();
    QFile junk(BackendMedia("junk.rm"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'j'));
    junk.close();
    QFile noFrames(BackendMedia("empty.swf"));
    ASSERT_TRUE(noFrames.open(QIODevice::WriteOnly));
    noFrames.write(
        QByteArray::fromHex("46575306"
                            "0E000000"
                            "0800"
                            "000C"
                            "0000"));  // 0 frames
    noFrames.close();

    struct Case {
        QString name;
        uint8_t kind;
        int isProtected;
    } const cases[] = {
        {BackendMedia("protected.wma"), 4, 1}, {BackendMedia("junk.rm"), 2, 0},
        {BackendMedia("empty.swf"), 3, 0},     {"http://127.0.0.1:9/movie.swf", 3, 0},  // Flash never opens an address
        {"http://127.0.0.1:9/list.ram", 2, 0},  // an address of a metafile is not followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TKvoPlayCore core;
        BackendEvents ev;
        ev.Wire(core);
        core.SetFileName(c.name);
        ASSERT_NE(core.Kernel, nullptr);
        EXPECT_EQ(core.Kernel->Kind, c.kind);
        // Open already reports the trouble by its result, yet Play is still called: the two
        // together must give one failure event, and the kernel ticks passed below must not add a
        // second.
        EXPECT_FALSE(core.Open());
        core.Play();
        ASSERT_TRUE(WaitFor([&] { return ev.failed > 0; }, 60000));
        ASSERT_TRUE(PassKernelTicks(core));
        EXPECT_EQ(ev.failed, 1);
        // A song that could not start must not be announced as played, neither by the after event
        // nor by a completion.
        EXPECT_EQ(ev.after, 0);
        EXPECT_EQ(ev.complete, 0);
        EXPECT_FALSE(core.IsPlaying());
        EXPECT_EQ(ev.isProtected.load(), c.isProtected);
    }
}

TEST_F(BackendsTest, AProtectedFileInTheListFailsAndTheListGoesOn) {
    // Declared before the list, so the cache folder inside it outlives the list that uses it.
    QTemporaryDir dir;
    TKvoSimplePlaylistManager list;
    list.DownloadCaches->SetCacheFolder(dir.filePath("Caches"));
    const QString good = BackendMedia("song.rm");
    // The same protected header as in the test above with its sizes written out: 3A is 58 for the
    // header and 1C is 28 for the object inside.
    QByteArray asf = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C") + QByteArray::fromHex("3A00000000000000") +
                     QByteArray::fromHex("010000000102") + QByteArray::fromHex("FBB3112223BDD211B4B700C04FA3AC26") +
                     QByteArray::fromHex("1C00000000000000") + QByteArray(4, '\0');
    QFile f(dir.filePath("locked.wma"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(asf);
    f.close();
    int isProtected = 0;
    list.PlayCore->OnProtectedContent = [&](TKvoPlayCore*) { ++isProtected; };
    list.PlayCore->Repeat = false;
    list.AddNewItem()->FilePath = dir.filePath("locked.wma");
    list.AddNewItem()->FilePath = good;
    int after = 0;
    list.OnAfterPlay = [&](TKvoSimplePlaylistManager*) { ++after; };
    list.Play(0);
    // Play was called for item 0 only, so reaching item 1 shows that the list moved on by itself
    // after the failure.
    ASSERT_TRUE(WaitFor([&] { return list.PlayingIndex == 1 && after > 0; }, 60000));
    EXPECT_EQ(isProtected, 1);
    EXPECT_TRUE(list.Playing);
    // Stops the good song while the counters that the callbacks refer to still exist.
    list.Stop();
}

TEST_F(BackendsTest, ChangingDirectSoundLeavesAnMp3SongPlaying) {
    ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:r=44100:a=0.4:seed=24", "-ac", "2", "-c:a",
                                "libmp3lame"},
                               BackendMedia("song.mp3")));
    TKvoPlayCore core;
    BackendEvents ev;
    ev.Wire(core);
    core.SetFileName(BackendMedia("song.mp3"));
    ASSERT_TRUE(core.Open());
    core.Play();
    // Kept to show below that the switch leaves the same kernel in place instead of building a new
    // one.
    TKvoPlayKernelObject* kernel = core.Kernel;
    ASSERT_TRUE(WaitFor([&] { return core.GetPosition() >= 200; }, 60000));
    core.SetDirectSoundUsed(false);
    EXPECT_EQ(core.Kernel, kernel);
    EXPECT_TRUE(core.IsPlaying());
    const uint32_t at = core.GetPosition();
    // IsPlaying alone could be a stale flag; a position that moves on shows that the song really
    // continues.
    ASSERT_TRUE(WaitFor([&] { return core.GetPosition() > at + 200; }, 60000));
    core.Close();
}

TEST_F(BackendsTest, MediaPlayerBalanceFiftyIsTheCentre) {
    TKvoPlayCore core;
    // Set before the file is named, so the kernel is created with DirectSound already off.
    core.SetDirectSoundUsed(false);
    core.SetFileName(BackendMedia("song.wma"));
    ASSERT_NE(core.Kernel, nullptr);
    EXPECT_EQ(core.Kernel->Kind, 4);
    EXPECT_EQ(core.PanMin, 0);
    EXPECT_EQ(core.PanMax, 100);
    EXPECT_EQ(core.Pan, 50);
    auto* wmp = static_cast<TKvoWMDRMPlayerPlayKernel*>(core.Kernel);
    EXPECT_EQ(wmp->WMPPlayer()->Balance(), 50);
    // Heard: both channels alike at 50, the left only at 0.
    Capture capture;
    ASSERT_TRUE(core.Open());
    // 0 is the left end of the 0 to 100 range, so the right channel should fall silent.
    core.SetPan(0);
    core.Play();
    BackendEvents ev;
    ev.Wire(core);
    ASSERT_TRUE(WaitFor([&] { return ev.complete > 0; }, 60000));
    const Samples heard = StripSilence(capture.Finish());
    // Guards the level checks: an almost empty capture would pass the right channel's limit
    // without proving anything.
    ASSERT_GT(heard.size(), 20000u);
    EXPECT_GT(Rms(heard, 0), 100.0);
    EXPECT_LT(Rms(heard, 1), 1.0);
    core.Close();
}
