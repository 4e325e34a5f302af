// The first song after start-up is heard whatever back end plays it: each
// back end that plays sound opens the sound output itself, so a local WMA
// (the media player object), a RealAudio file or a Flash movie double-
// clicked in Now Playing before any MP3 has played reaches the device. Each
// case is a start of its own with the output never opened before, writing
// through SDL's disk driver to a file of its own; the songs are made by
// ffmpeg.
#include "foundation/kvolocalsettings.h"
#include "platform/sounddevice.h"
#include "playback/bassmp3playkernel.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/programstart.h"
#include "support/audiocapture.h"

#include <QFile>

using zyntest::WaitFor;

namespace {

// Non-silent samples in what the disk driver wrote so far.
bool FirstSoundHeardIn(const QString& Path) {
    for (int16_t s : audiotest::ReadRaw(Path))
        if (s > 64 || s < -64) return true;
    return false;
}

class FirstSound : public ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        fmGlobalResource->LocalSettings->PlaySet()->PlayVolume = 100;
        fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = false;
    }
    void TearDown() override {
        ProgramWindowTest::TearDown();
        SoundDevice::Shutdown();
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    }
    // The process as a new start finds it: no output opened yet, by any
    // back end; the disk driver writes to Capture once one is.
    void NewStart(const QString& Capture) {
        SoundDevice::Shutdown();
        AudioLibraryStarted = false;
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(Capture));
        if (window) {
            window.reset();
            ForgetProgramStart();
            RenewGlobalResources();
        }
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_FALSE(SoundDevice::IsStarted()) << "the start itself opened the output";
    }
};

}  // namespace

TEST_F(FirstSound, TheFirstSongAfterStartUpIsHeardInEveryFormat) {
    const QString noise = "anoisesrc=d=4:c=pink:r=44100:a=0.4:seed=7";
    struct Case {
        const char* name;
        QStringList args;
        uint8_t kind;  // the back end that must play it
    } const cases[] = {
        {"song.wma", {"-f", "lavfi", "-i", noise, "-ac", "2", "-c:a", "wmav2", "-b:a", "128k", "-f", "asf"}, 4},
        {"song.rm",
         {"-f", "lavfi", "-i", "anoisesrc=d=4:c=pink:r=8000:a=0.4:seed=8", "-ac", "1", "-c:a", "real_144", "-f", "rm"},
         2},
        {"movie.swf",
         {"-f", "lavfi", "-i", noise, "-f", "lavfi", "-i", "color=c=black:s=32x32:r=12:d=4", "-ac", "2", "-c:a",
          "libmp3lame", "-b:a", "128k", "-c:v", "flv1", "-shortest", "-f", "swf"},
         3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString song = music.filePath(c.name);
        ASSERT_TRUE(audiotest::MakeWithFfmpeg(c.args, song)) << "ffmpeg failed";
        const QString capture = dir.filePath(QStringLiteral("heard%1.raw").arg(++n));
        ASSERT_NO_FATAL_FAILURE(NewStart(capture));
        auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
        ASSERT_NE(play, nullptr);
        TKvoSimplePlaylistManager* list = play->Manager.get();
        // The list keeps the songs of the starts before.
        const int at = list->GetCount();
        play->AddFiles({song});
        ASSERT_TRUE(WaitFor([this] { return !window->Core().NowPlaying().IsAdding(); }, 60000));
        play->RefreshList();
        ASSERT_EQ(list->GetCount(), at + 1);
        // Played as a double-click on its row plays it.
        window->ShowPage(cpPlayCenter);
        window->Core().NowPlaying().PlayIndex(at);
        ASSERT_TRUE(WaitFor([&] { return list->Playing; }, 60000));
        ASSERT_NE(list->PlayCore->Kernel, nullptr);
        EXPECT_EQ(list->PlayCore->Kernel->Kind, c.kind);
        EXPECT_TRUE(WaitFor([&] { return FirstSoundHeardIn(capture); }, 60000)) << "no sample reached the device";
        EXPECT_TRUE(WaitFor([&] { return list->PlayCore->GetPosition() >= 500; }, 60000))
            << "the song stands at " << list->PlayCore->GetPosition();
        EXPECT_TRUE(window->TransportBar()->btnPause->isVisible());
        list->Stop();
    }
}
