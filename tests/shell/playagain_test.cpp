// Playing again after the song stopped, in the window the program's own
// start builds: after Stop (from the transport's menu, or because the
// library was cleared under the song) the next Play starts the current
// entry and the sound device gets it, whatever button was pressed between;
// and the entry that played last is the one Play starts after a restart.
// Sound goes through SDL's disk driver; the songs are made by ffmpeg and
// lame.
#include "foundation/kvolocalsettings.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/options/advancesheet.h"
#include "shell/options/fmoptions.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/programstart.h"
#include "support/audiocapture.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>

using zyntest::WaitFor;

namespace {

class PlayAgain : public ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        fmGlobalResource->LocalSettings->PlaySet()->PlayVolume = 100;
        fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = false;
    }
    void Open() {
        ASSERT_NO_FATAL_FAILURE(Start());
        play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
        ASSERT_NE(play, nullptr);
    }
    // Songs of Seconds each, added as a user adds local files.
    void AddSongs(const QStringList& Names, int Seconds = 20) {
        QStringList files;
        for (const QString& name : Names) {
            files << MakeTaggedSong(music.path(), name, name, "Band", Seconds);
            ASSERT_FALSE(files.last().isEmpty()) << "ffmpeg or lame failed";
        }
        play->AddFiles(files);
        // The songs come in on later turns of the event loop.
        ASSERT_TRUE(zyntest::WaitFor([this] { return !window->Core().NowPlaying().IsAdding(); }, 60000));
        play->RefreshList();
    }
    TKvoSimplePlaylistManager* List() const { return play->Manager.get(); }
    int64_t Position() const { return int64_t(List()->PlayCore->GetPosition()); }
    QAction* Command(TKvoNowPlayingCommand Which) const { return play->Command(Which); }
    // The button in the play button's place that shows now.
    QToolButton* PlayOrPauseButton() const {
        return window->TransportBar()->btnPlay->isVisible() ? window->TransportBar()->btnPlay
                                                            : window->TransportBar()->btnPause;
    }
    void WaitUntilHeard() {
        ASSERT_TRUE(WaitFor([this] { return List()->PlayCore->IsPlaying() && Position() >= 500; }, 60000));
    }
    // Presses Play the way the person can at this moment: the button when
    // it shows, else the tray menu's item (the same action).
    void PressPlay() {
        if (window->TransportBar()->btnPlay->isVisible())
            QTest::mouseClick(window->TransportBar()->btnPlay, Qt::LeftButton);
        else Command(npcPlay)->trigger();
    }
    // What the device got in the next second and a half: the song heard,
    // not a silent stream.
    void ExpectHeard(audiotest::Capture& Capture, const char* Road) {
        const bool moved = WaitFor([this] { return Position() >= 1200; }, 60000);
        const audiotest::Samples heard = audiotest::StripSilence(Capture.Finish());
        EXPECT_TRUE(moved) << Road << ": the song stands still at " << Position();
        EXPECT_GT(heard.size() / 2, 22050u) << Road << ": the device got no sound";
        EXPECT_TRUE(List()->Playing) << Road;
        EXPECT_FALSE(List()->Paused) << Road;
    }

    TfmPlayCenter* play = nullptr;
};

}  // namespace

// After Stop, a press of the button in the play place (Play again, since
// the stop), then Play, sounds; so does Play at once, and Play after a pause then a
// stop. The entry stopped is the one that plays again.
TEST_F(PlayAgain, AfterStopThePlayThatFollowsSounds) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddSongs({"one", "two"}));
    struct Road {
        const char* name;
        bool pauseBeforeStop;
        bool pressPlaceAfterStop;
    };
    for (const Road& road : {Road{"stop, the button in the play place, play", false, true},
                             Road{"stop, play", false, false}, Road{"pause, stop, play", true, false},
                             Road{"pause, stop, the button in the play place, play", true, true}}) {
        SCOPED_TRACE(road.name);
        window->Core().NowPlaying().PlayIndex(1);
        ASSERT_NO_FATAL_FAILURE(WaitUntilHeard());
        if (road.pauseBeforeStop) QTest::mouseClick(window->TransportBar()->btnPause, Qt::LeftButton);
        Command(npcStop)->trigger();
        ASSERT_FALSE(List()->Playing);
        audiotest::Capture capture;
        if (road.pressPlaceAfterStop) QTest::mouseClick(PlayOrPauseButton(), Qt::LeftButton);
        PressPlay();
        ExpectHeard(capture, road.name);
        EXPECT_EQ(List()->PlayingIndex, 1);
        Command(npcStop)->trigger();
    }
}

// The library cleared (Options, Advance, delete the library) while a song
// plays stops it; the transport then plays it again, through the button in
// the play place and Play.
TEST_F(PlayAgain, AfterTheLibraryIsClearedUnderASongPlaySounds) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddSongs({"one"}));
    window->Core().NowPlaying().PlayIndex(0);
    ASSERT_NO_FATAL_FAILURE(WaitUntilHeard());

    TfmOptions* options = window->EnsureOptions();
    options->Confirm = [](const QString&) { return true; };
    options->tsAdvance->btnDeleteLocalLibrary->click();
    window->FreeOptions();
    ASSERT_FALSE(List()->Playing) << "the song stops before its library goes";

    audiotest::Capture capture;
    QTest::mouseClick(PlayOrPauseButton(), Qt::LeftButton);
    PressPlay();
    ExpectHeard(capture, "clear library, the button in the play place, play");
    EXPECT_EQ(List()->PlayingIndex, 0);
}

// A song stopped under the user (the library cleared through Options, or
// Stop from the tray menu) leaves the transport stopped: Play in the play
// place, no title, time or position of the song, the program's own window
// title; one press of Play then sounds.
TEST_F(PlayAgain, AStoppedSongLeavesTheTransportStoppedAndOnePlaySounds) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddSongs({"Quartz"}));
    TKvoTransportBar* bar = window->TransportBar();
    struct Road {
        const char* name;
        std::function<void()> stop;
    };
    const Road roads[] = {{"the library cleared",
                           [this] {
                               TfmOptions* options = window->EnsureOptions();
                               options->Confirm = [](const QString&) { return true; };
                               options->tsAdvance->btnDeleteLocalLibrary->click();
                               window->FreeOptions();
                           }},
                          {"Stop from the tray menu", [this] { Command(npcStop)->trigger(); }}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        window->Core().NowPlaying().PlayIndex(0);
        ASSERT_NO_FATAL_FAILURE(WaitUntilHeard());
        // The song line shows the song as it plays.
        ASSERT_TRUE(WaitFor([&] { return bar->tbSongPos->value() > 0 && !bar->lbSongTime->text().isEmpty(); }, 60000));
        ASSERT_EQ(bar->lbSongTitle->text(), "Quartz - Band");
        ASSERT_TRUE(bar->btnPause->isVisible());

        road.stop();
        ASSERT_FALSE(List()->Playing);
        // Stopped once the events of the stop came in, and it stays so.
        EXPECT_TRUE(WaitFor(
            [&] {
                return bar->btnPlay->isVisible() && !bar->btnPause->isVisible() && bar->lbSongTitle->text().isEmpty() &&
                       bar->lbSongTime->text().isEmpty() && bar->tbSongPos->value() == 0;
            },
            60000));
        zyntest::Pump(300);
        EXPECT_TRUE(bar->btnPlay->isVisible()) << "Play is not in its place";
        EXPECT_FALSE(bar->btnPause->isVisible()) << "Pause stays in the play place";
        EXPECT_EQ(bar->lbSongTitle->text(), QString());
        EXPECT_EQ(bar->lbSongTime->text(), QString());
        EXPECT_EQ(bar->tbSongPos->value(), 0) << "the position stands where the song stopped";
        EXPECT_FALSE(window->windowTitle().contains("Quartz")) << window->windowTitle().toStdString();

        // One press of the button in the play place.
        audiotest::Capture capture;
        QTest::mouseClick(PlayOrPauseButton(), Qt::LeftButton);
        ExpectHeard(capture, road.name);
        EXPECT_EQ(List()->PlayingIndex, 0);
        EXPECT_TRUE(bar->btnPause->isVisible());
        Command(npcStop)->trigger();
    }
}

// "Remember the last position": the entry that played when the program quit
// is the one Play starts at the next start.
TEST_F(PlayAgain, PlayAfterARestartStartsTheEntryThatPlayedLast) {
    ASSERT_TRUE(fmGlobalResource->LocalSettings->PlaySet()->LastPlayPosSaved) << "on for a new user";
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddSongs({"one", "two", "three"}));
    window->Core().NowPlaying().PlayIndex(1);
    ASSERT_NO_FATAL_FAILURE(WaitUntilHeard());
    // The next song by the transport.
    QTest::mouseClick(window->TransportBar()->btnNext, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(WaitUntilHeard());
    ASSERT_EQ(List()->PlayingIndex, 2);
    window->findChild<QAction*>("actQuit")->trigger();

    // A new start of the program, reading what the last one left.
    window.reset();
    ForgetProgramStart();
    RenewGlobalResources();
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(List()->GetCount(), 3);
    audiotest::Capture capture;
    PressPlay();
    ExpectHeard(capture, "restart, play");
    EXPECT_EQ(List()->PlayingIndex, 2);
    EXPECT_EQ(List()->PlayingItem()->Title, "three");
}
