// The play core's own rules: which back end a name goes to, volume and pan
// carried between back ends, the progress timer's end and stall rules, the
// replay after stream faults, and the notifications fired from the loop.
#include "playback/mediadetector.h"
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "support/audiocapture.h"
#include "support/eventwait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A back end whose position and length the test sets; it stands in for the
// Windows Media, Real and Flash back ends, which are built elsewhere.
class ScriptedKernel : public TKvoPlayKernelObject {
public:
    ScriptedKernel(int32_t volMin, int32_t volMax, int32_t panMin, int32_t panMax, uint8_t kind) {
        VolumeMin = volMin;
        VolumeMax = volMax;
        PanMin = panMin;
        PanMax = panMax;
        Kind = kind;
    }
    int64_t Position = 0;
    int64_t Length = 0;
    int32_t LastVolume = -1;
    int32_t LastPan = -12345;
    std::vector<int64_t> Seeks;
    int Opens = 0;
    int Closes = 0;
    bool OpenResult = true;

    int64_t GetPosition() override { return Position; }
    int64_t GetLength() override { return Length; }
    void SetPosition(int64_t p) override {
        TKvoPlayKernelObject::SetPosition(p);
        Seeks.push_back(p);
        Position = p;
    }
    void SetVolume(int32_t v) override { LastVolume = v; }
    void SetPan(int32_t p) override { LastPan = p; }
    bool Open() override {
        TKvoPlayKernelObject::Open();
        ++Opens;
        return OpenResult;
    }
    void Close() override {
        ++Closes;
        TKvoPlayKernelObject::Close();
    }
};

struct Counters {
    int seek = 0, complete = 0, after = 0, failed = 0, playing = 0, kernelStop = 0, closed = 0;
    int isProtected = 0;
    void Wire(TKvoPlayCore& core) {
        core.OnSeekChange = [this](TKvoPlayCore*, int) { ++seek; };
        core.OnPlayComplete = [this](TKvoPlayCore*, int) { ++complete; };
        core.OnAfterPlay = [this](TKvoPlayCore*, int) { ++after; };
        core.OnPlayFailed = [this](TKvoPlayCore*, int) { ++failed; };
        core.OnSongPlaying = [this](TKvoPlayCore*, int) { ++playing; };
        core.OnKernelStop = [this](TKvoPlayCore*, int) { ++kernelStop; };
        core.OnKernelClosed = [this](TKvoPlayCore*, int) { ++closed; };
        core.OnProtectedContent = [this](TKvoPlayCore*) { ++isProtected; };
    }
};

class PlayCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        TKvoPlayCore::RealKernelFactory = [this](TKvoPlayCore*) {
            auto k = std::make_unique<ScriptedKernel>(0, 99, 0, 100, 2);
            real = k.get();
            return k;
        };
        TKvoPlayCore::FlashKernelFactory = [this](TKvoPlayCore*) {
            auto k = std::make_unique<ScriptedKernel>(0, 99, 0, 100, 3);
            flash = k.get();
            return k;
        };
        TKvoPlayCore::BassWmaKernelFactory = [this](TKvoPlayCore*) {
            auto k = std::make_unique<ScriptedKernel>(0, 100, -1000, 1000, 1);
            wma = k.get();
            return k;
        };
        TKvoPlayCore::WmpKernelFactory = [this](TKvoPlayCore*) {
            auto k = std::make_unique<ScriptedKernel>(0, 100, 0, 100, 4);
            wmp = k.get();
            return k;
        };
        SetKvoTickCountSource([this] { return now; });
    }
    void TearDown() override {
        TKvoPlayCore::RealKernelFactory = nullptr;
        TKvoPlayCore::FlashKernelFactory = nullptr;
        TKvoPlayCore::BassWmaKernelFactory = nullptr;
        TKvoPlayCore::WmpKernelFactory = nullptr;
        SetKvoTickCountSource(nullptr);
    }
    QString File(const QString& name, const QByteArray& content = QByteArray("x")) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

    QTemporaryDir dir;
    uint32_t now = 100000;
    ScriptedKernel* real = nullptr;
    ScriptedKernel* flash = nullptr;
    ScriptedKernel* wma = nullptr;
    ScriptedKernel* wmp = nullptr;
};

}  // namespace

TEST_F(PlayCoreTest, MediaDetectorTable) {
    const QString ogg = File("song.ogg");
    const QString odd = File("song.xyz");
    const QString mp3 = File("song.mp3");
    const QString wmaFile = File("song.wma");
    const QString rm = File("song.rm");
    struct Case {
        QString name;
        int type;
    } const cases[] = {
        {"http://host/music/song.mp3", 0},
        {"HTTP://HOST/MUSIC/SONG.MP3", 0},
        {"http://host/music/song.rm", 2},
        {"http://host/music/song.smi", 2},
        {"http://host/music/song.mp3?x=1", 1},
        {"http://host/flash/movie.swf", 3},
        {"http://host/a.wma", 1},
        {"http://host/noext", 1},
        {"http://host.name/dir", 1},
        {"https://host/song.mp3", 1},
        {"mms://host/song.mp3", 1},
        {"rtsp://host/song.mp3", 2},
        {"[WEBTV]channel", 5},
        {ogg, 4},
        {odd, 0},
        {mp3, 0},
        {wmaFile, 1},
        {rm, 2},
        {dir.path() + "/missing.mp3", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        TKvoMediaDetector d;
        d.SetMediaName(c.name);
        EXPECT_EQ(d.KernelType, c.type) << c.name.toStdString();
    }
}

TEST_F(PlayCoreTest, KernelChoiceByNameAndDirectSound) {
    TKvoPlayCore core;
    Counters n;
    n.Wire(core);
    const QString wmaFile = File("local.wma");

    core.SetFileName(File("a.mp3"));
    EXPECT_EQ(core.Kernel, core.BassKernel.get());
    EXPECT_EQ(core.Kernel->Kind, 0);

    core.SetFileName("http://host/song.wma");
    EXPECT_EQ(core.Kernel, wma);
    core.SetFileName(wmaFile);
    EXPECT_EQ(core.Kernel, wmp);

    core.SetDirectSoundUsed(false);
    core.SetFileName("http://host/song.wma");
    EXPECT_EQ(core.Kernel, wmp);

    // The web-TV prefix keeps the kernel and hands it the new name.
    core.SetFileName("[WEBTV]news");
    EXPECT_EQ(core.Kernel, wmp);
    EXPECT_EQ(wmp->FileName, QString("[WEBTV]news"));

    // Ogg Vorbis has no back end.
    core.SetFileName(File("b.ogg"));
    EXPECT_EQ(core.Kernel, nullptr);
    EXPECT_FALSE(core.Open());
    core.Play();
    EXPECT_EQ(core.GetLength(), 0u);
    EXPECT_EQ(core.GetPosition(), 0u);
    EXPECT_FALSE(core.IsPlaying());

    core.SetFileName("rtsp://host/clip");
    EXPECT_EQ(core.Kernel, real);
    core.SetFileName("http://host/m.swf");
    EXPECT_EQ(core.Kernel, flash);
    EXPECT_EQ(n.isProtected, 0);
}

TEST_F(PlayCoreTest, ProtectedWindowsMediaGoesToThePlayerKernel) {
    // An ASF header holding one content encryption object.
    QByteArray asf = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
    QByteArray obj = QByteArray::fromHex("FBB3112223BDD211B4B700C04FA3AC26");
    auto le = [](uint64_t v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    obj += le(24 + 8, 8) + QByteArray(8, '\0');
    asf += le(30 + obj.size(), 8) + le(1, 4) + QByteArray("\x01\x02", 2) + obj;
    const QString drm = File("drm.wma", asf);
    const QString plain = File("plain.wma", asf.left(16) + le(30, 8) + le(0, 4) + QByteArray("\x01\x02", 2));

    TKvoPlayCore core;
    Counters n;
    n.Wire(core);
    EXPECT_TRUE(core.IsContentProtected(drm));
    EXPECT_FALSE(core.IsContentProtected(plain));
    EXPECT_FALSE(core.IsContentProtected(dir.path() + "/none.wma"));
    // A real, unprotected file as ffmpeg writes it.
    const QString real = dir.path() + "/real.wma";
    ASSERT_TRUE(audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "wmav2"}, real));
    EXPECT_FALSE(core.IsContentProtected(real));
    core.SetFileName(drm);
    EXPECT_EQ(n.isProtected, 1);
    EXPECT_EQ(core.Kernel, wmp);
}

TEST_F(PlayCoreTest, VolumeAndPanFollowTheKernelRangeWithoutDrift) {
    TKvoPlayCore core;
    core.SetFileName(File("a.mp3"));
    EXPECT_EQ(core.Volume, 100);
    EXPECT_EQ(core.Pan, 0);  // 50 of 0..100 is the middle of -100..100
    EXPECT_EQ(core.PanMin, -100);

    core.SetFileName("rtsp://host/clip");
    EXPECT_EQ(core.Volume, 99);
    EXPECT_EQ(core.VolumeMax, 99);
    EXPECT_EQ(real->LastVolume, 99);
    core.SetFileName(File("b.mp3"));
    EXPECT_EQ(core.Volume, 100);

    core.SetFileName("http://host/song.wma");
    EXPECT_EQ(core.Pan, 0);
    EXPECT_EQ(wma->LastPan, 0);

    // 37 of 0..100 would become 37 -> 36.63 -> 37 -> 37.37 ... and 50 of
    // 0..100 would creep up through 0..99 (49.5 -> 50 -> 50.5 -> 51).
    core.SetFileName(File("c.mp3"));
    core.SetVolume(50);
    core.SetPan(-37);
    for (int i = 0; i < 10; ++i) {
        core.SetFileName("rtsp://host/clip");
        core.SetFileName("http://host/song.wma");
        core.SetFileName(File("c.mp3"));
    }
    EXPECT_EQ(core.Volume, 50);
    EXPECT_EQ(core.Pan, -37);
    core.SetFileName("http://host/song.wma");
    EXPECT_EQ(core.Pan, -370);
}

// A song still opening (or waiting for its first bytes) stands at 0; a
// tick that comes late then, because the main loop was busy, is no stuck
// spot: the song must start at its start. Once it has begun, the rule holds.
TEST_F(PlayCoreTest, ALateTickBeforeTheSongHasBegunNeverJumps) {
    TKvoPlayCore core;
    core.SetFileName("rtsp://host/clip");
    ASSERT_TRUE(core.Open());
    core.Play();
    real->Length = 60000;
    real->Position = 0;
    for (uint32_t late : {500u, 1500u, 4000u}) {
        now += late;
        real->TimerTick();
    }
    EXPECT_TRUE(real->Seeks.empty());
    real->Position = 40;
    now += 500;
    real->TimerTick();
    now += 1500;
    real->TimerTick();
    ASSERT_EQ(real->Seeks.size(), 1u);
    EXPECT_EQ(real->Seeks[0], 1040);
}

TEST_F(PlayCoreTest, TimerTickRules) {
    TKvoPlayCore core;
    Counters n;
    n.Wire(core);
    core.SetFileName("rtsp://host/clip");
    ASSERT_TRUE(core.Open());
    core.Play();
    ASSERT_TRUE(real->Playing);

    // No length yet: only the seek-change notification.
    real->Length = 0;
    real->Position = 5000;
    real->TimerTick();
    ASSERT_TRUE(zyntest::WaitFor([&] { return n.seek > 0; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());  // all the tick posted
    EXPECT_EQ(n.seek, 1);
    EXPECT_EQ(n.complete, 0);
    EXPECT_TRUE(real->Seeks.empty());

    // The first tick after Play never seeks; a late tick on a stuck
    // position jumps one second; a timely one does not.
    real->Length = 60000;
    real->Position = 10000;
    now += 500;
    real->TimerTick();
    now += 500;
    real->TimerTick();
    EXPECT_TRUE(real->Seeks.empty());
    now += 1500;
    real->Position = 10000;
    real->TimerTick();
    ASSERT_EQ(real->Seeks.size(), 1u);
    EXPECT_EQ(real->Seeks[0], 11000);

    // Position at the length: completed once, stopped.
    real->Position = 60000;
    real->TimerTick();
    ASSERT_TRUE(zyntest::WaitFor([&] { return n.complete > 0; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(n.complete, 1);
    EXPECT_EQ(real->State, 2);
    EXPECT_FALSE(real->Playing);
    EXPECT_FALSE(real->Timer->isActive());
    EXPECT_EQ(n.after, 0);  // the scripted kernel never reports playing
}

TEST_F(PlayCoreTest, PauseResumeAndReopenOnlyActWhenTheyChangeSomething) {
    TKvoPlayCore core;
    Counters n;
    n.Wire(core);
    core.SetFileName("rtsp://host/clip");
    core.Pause();
    EXPECT_FALSE(real->Playing);
    core.Open();
    core.Play();
    core.Resume();
    EXPECT_TRUE(real->Playing);
    EXPECT_TRUE(real->Timer->isActive());
    const int stops = n.kernelStop;
    core.Open();  // open on an open kernel: closed first, stopping it
    EXPECT_EQ(real->Closes, 1);
    EXPECT_FALSE(real->Playing);
    EXPECT_EQ(n.kernelStop, stops + 1);
    core.Play();
    core.Pause();
    EXPECT_FALSE(real->Timer->isActive());
    core.Resume();
    EXPECT_TRUE(real->Timer->isActive());

    // Switching DirectSound to the value it has does nothing.
    const int closes = real->Closes;
    core.SetDirectSoundUsed(true);
    EXPECT_EQ(real->Closes, closes);
    EXPECT_TRUE(real->Playing);
}

TEST_F(PlayCoreTest, ReplayAfterAFaultResumesFortyFiveSecondsOnAndIsCapped) {
    TKvoPlayCore core;
    Counters n;
    n.Wire(core);
    core.SetFileName("rtsp://host/clip");
    core.Open();
    core.Play();
    // A replay closes and opens the song again and seeks: the queued
    // request has been served once the kernel was opened once more.
    int opens = real->Opens;
    EXPECT_TRUE(core.RequestReplay(30000));
    ASSERT_TRUE(zyntest::WaitFor([&] { return real->Opens > opens; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    ASSERT_FALSE(real->Seeks.empty());
    EXPECT_EQ(real->Seeks.back(), 75000);
    EXPECT_TRUE(real->Playing);

    opens = real->Opens;
    core.RequestReplay(-1);
    ASSERT_TRUE(zyntest::WaitFor([&] { return real->Opens > opens; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(real->Seeks.back(), 44999);
    EXPECT_EQ(n.failed, 0);

    // Two replays so far: one more is allowed, then the song fails, once.
    opens = real->Opens;
    core.RequestReplay(1000);
    ASSERT_TRUE(zyntest::WaitFor([&] { return real->Opens > opens; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(n.failed, 0);
    core.RequestReplay(1000);
    core.RequestReplay(1000);
    ASSERT_TRUE(zyntest::WaitFor([&] { return n.failed > 0; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());  // the second request, and all they posted
    EXPECT_EQ(n.failed, 1);
    EXPECT_FALSE(real->Opened);

    // A new song gets its replays again.
    core.SetFileName("rtsp://host/other");
    core.Open();
    core.Play();
    opens = real->Opens;
    core.RequestReplay(0);
    ASSERT_TRUE(zyntest::WaitFor([&] { return real->Opens > opens; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(n.failed, 1);
    EXPECT_TRUE(real->Playing);
}
