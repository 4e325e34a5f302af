// The main window's transport bar as a user meets it, in the window the
// program's own start builds: the play button pauses and resumes where the
// song was, a click on the position bar seeks to where it lands, a song
// not open yet shows no time of the song before, and a right click on the
// song's title opens the song panel's menu. Sound goes through SDL's
// disk driver; the songs are made by ffmpeg and lame.
#include "foundation/kvolocalsettings.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/centerpages.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/pages/sync/fmsynccenter.h"
#include "shell/pages/sync/syncitemmodel.h"
#include "shell/programstart.h"
#include "shell/shelltestfiles.h"
#include "support/audiocapture.h"
#include "support/eventwait.h"
#include "support/screenshots.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

using zyntest::WaitFor;

namespace {

// A tone of Seconds made by ffmpeg, encoded by lame, titled by its name.
QString MakeTransportSong(const QString& Folder, const QString& Name, int Seconds) {
    return MakeTaggedSong(Folder, Name, Name, "Band", Seconds);
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [](int) {};
        fmGlobalResource->LocalSettings->PlaySet()->PlayVolume = 100;
        // A user who turned the tips off: no modal dialog takes the mouse
        // from the window.
        fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
        // As the program's start does.
        window.reset(TfmZynPlayer::StartProgram());
        window->Notifier = [](const QString&, const QString&) {};
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(WaitFor([this] { return window->PageWidget(cpPlayCenter) != nullptr; }, 60000));
        play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
        ASSERT_NE(play, nullptr);
    }
    void TearDown() override {
        window.reset();
        TUltraText::SetYesNoAsker(nullptr);
        LeaveProgramFolder(oldConfig);
    }
    // A local entry for File at the end of the now-playing list.
    void AddEntry(const QString& File, const QString& Title) {
        TKvoSimplePlaylistItem* e = play->Manager->AddNewItem();
        e->FilePath = File;
        e->Title = Title;
        play->RefreshList();
    }
    TKvoPlayCore* Core() const { return play->Manager->PlayCore.get(); }
    int64_t Position() const { return int64_t(Core()->GetPosition()); }

    QTemporaryDir dir, config, music;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
    TfmPlayCenter* play = nullptr;
};

}  // namespace

// A song of 12.64 s, made by ffmpeg, through the library into now playing
// and the sync page's list, and played: the transport's length and every
// list's length text are one text, the nearest whole second.
TEST_F(Transport, OneSongShowsOneLengthTextEverywhere) {
    const QString song = music.path() + "/twelve.mp3";
    ASSERT_TRUE(audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=523:duration=12.64", "-ac", "2", "-ar",
                                           "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=Twelve",
                                           "-metadata", "artist=Band"},
                                          song))
        << "ffmpeg failed";
    ASSERT_TRUE(WaitFor([this] { return window->Core().OpenedLibrary() != nullptr; }, 60000));
    const TKvoSongInfo added = window->AddFileToLibrary(song, false);
    ASSERT_TRUE(added.Valid);
    TKvoSongsManager* songs = window->Core().Library().SongsManager.get();
    TKvoSongItem* item = songs->LocalMan()->MediaManager->Songs()->FindSongById(int32_t(added.SongId));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(songs->AddSongToNowPlayings(item), 0);

    window->SwitchToPage(cpSyncCenter);
    auto* sync = dynamic_cast<TfmSyncCenter*>(window->PageWidget(cpSyncCenter));
    ASSERT_NE(sync, nullptr);
    sync->cbLocalSongCatalog->setCurrentIndex(1);  // the now-playing list
    sync->cbLocalSongCatalogChange();
    ASSERT_EQ(sync->Model->rowCount(), 1);

    window->Core().NowPlaying().PlayIndex(0);
    QLabel* time = window->TransportBar()->lbSongTime;
    ASSERT_TRUE(WaitFor([&] { return time->text().contains(" | "); }, 60000)) << time->text().toStdString();
    const QString transport = time->text().section(" | ", 1);
    const struct {
        const char* Where;
        QString Text;
    } lists[] = {
        {"now playing", play->Model->index(0, TKvoPlaylistModel::colLength).data().toString()},
        {"sync page", sync->Model->index(0, TKvoSyncItemModel::colLength).data().toString()},
    };
    EXPECT_EQ(transport, "00:13");
    for (const auto& l : lists) EXPECT_EQ(l.Text, transport) << l.Where;
    play->Manager->Stop();
}

// A song of 61.49 s made by ffmpeg: its MP3 header counts the encoder's
// padding at its ends too (61.52 s), the samples the engine decodes to the
// end do not. Added from the library, played to its end, and the program
// started again: the restored list shows the length the library shows, and
// the transport the same, before the song's end and after the start again.
TEST_F(Transport, ASongPlayedToItsEndReadsOneLengthAfterTheProgramStartsAgain) {
    const QString song = music.path() + "/long.mp3";
    ASSERT_TRUE(audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=523:duration=61.49", "-ac", "2", "-ar",
                                           "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=Long",
                                           "-metadata", "artist=Band"},
                                          song))
        << "ffmpeg failed";
    ASSERT_TRUE(WaitFor([this] { return window->Core().OpenedLibrary() != nullptr; }, 60000));
    const TKvoSongInfo added = window->AddFileToLibrary(song, false);
    ASSERT_TRUE(added.Valid);
    const auto librarySong = [this, &added] {
        TKvoSongsManager* songs = window->Core().Library().SongsManager.get();
        return songs->LocalMan()->MediaManager->Songs()->FindSongById(int32_t(added.SongId));
    };
    ASSERT_NE(librarySong(), nullptr);
    // The text the library's views draw for the song.
    const QString library = FormatTimeLength(false, 0, 0, librarySong()->SongLength);
    ASSERT_FALSE(library.isEmpty());
    ASSERT_EQ(window->Core().Library().SongsManager->AddSongToNowPlayings(librarySong()), 0);

    QLabel* time = window->TransportBar()->lbSongTime;
    const auto transportLength = [&time] { return time->text().section(" | ", 1); };
    window->Core().NowPlaying().PlayIndex(0);
    ASSERT_TRUE(WaitFor([&] { return time->text().contains(" | "); }, 60000)) << time->text().toStdString();
    EXPECT_EQ(transportLength(), library) << "as it starts";
    // Near the end: the engine has decoded every sample and counts them.
    const uint32_t declared = Core()->GetLength();
    Core()->SetPosition(59000);
    ASSERT_TRUE(WaitFor([&] { return Position() >= 60800 && Core()->GetLength() != declared; }, 60000))
        << Position() << " of " << Core()->GetLength();
    zyntest::Pump(300);
    EXPECT_EQ(transportLength(), library) << "near the end";
    EXPECT_EQ(play->Model->index(0, TKvoPlaylistModel::colLength).data().toString(), library) << "near the end";
    play->Manager->Stop();

    // Quit, and start again as the program's start does.
    {
        zyntest::AnswerWhenShown<TfmAskProblem> yes([](TfmAskProblem* Ask) { Ask->btnYes->click(); });
        window->findChild<QAction*>("actQuit")->trigger();
        EXPECT_TRUE(yes.Answered());
    }
    window.reset();
    ForgetProgramStart();
    RenewGlobalResources();
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
    window.reset(TfmZynPlayer::StartProgram());
    window->Notifier = [](const QString&, const QString&) {};
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(WaitFor([this] { return window->PageWidget(cpPlayCenter) != nullptr; }, 60000));
    play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(WaitFor([this] { return play->Model->rowCount() == 1; }, 60000));
    ASSERT_TRUE(WaitFor([this] { return window->Core().OpenedLibrary() != nullptr; }, 60000));
    ASSERT_NE(librarySong(), nullptr);
    EXPECT_EQ(FormatTimeLength(false, 0, 0, librarySong()->SongLength), library) << "the library after the start";
    EXPECT_EQ(play->Model->index(0, TKvoPlaylistModel::colLength).data().toString(), library) << "restored";
    time = window->TransportBar()->lbSongTime;
    window->Core().NowPlaying().PlayIndex(0);
    ASSERT_TRUE(WaitFor([&] { return time->text().contains(" | "); }, 60000)) << time->text().toStdString();
    EXPECT_EQ(transportLength(), library) << "played again";
    EXPECT_EQ(play->Model->index(0, TKvoPlaylistModel::colLength).data().toString(), library) << "played again";
    play->Manager->Stop();
}

// The button in the play button's place pauses a playing song and plays it
// on from where it stopped; the button keeps its picture all along.
TEST_F(Transport, PlayPauseAndResumeFromTheTransportButtonKeepThePosition) {
    const QString song = MakeTransportSong(music.path(), "long", 20);
    ASSERT_FALSE(song.isEmpty()) << "ffmpeg or lame failed";
    AddEntry(song, "long");

    ASSERT_TRUE(window->TransportBar()->btnPlay->isVisible());
    QTest::mouseClick(window->TransportBar()->btnPlay, Qt::LeftButton);
    ASSERT_TRUE(play->Manager->Playing);
    ASSERT_TRUE(WaitFor([this] { return Position() >= 1500; }, 60000));

    // Playing: the pause button stands where play was.
    ASSERT_TRUE(window->TransportBar()->btnPause->isVisible()) << "no pause control while a song plays";
    EXPECT_FALSE(window->TransportBar()->btnPlay->isVisible());
    EXPECT_FALSE(window->TransportBar()->btnPause->icon().isNull());
    QTest::mouseClick(window->TransportBar()->btnPause, Qt::LeftButton);
    EXPECT_TRUE(play->Manager->Paused);
    const int64_t paused = Position();
    zyntest::Pump(600);
    EXPECT_LE(std::abs(Position() - paused), 150) << "a paused song stands still";

    // Paused: play is back, with its picture, and plays on from there.
    ASSERT_TRUE(window->TransportBar()->btnPlay->isVisible());
    EXPECT_FALSE(window->TransportBar()->btnPause->isVisible());
    EXPECT_FALSE(window->TransportBar()->btnPlay->icon().isNull()) << "the button shows a picture, not a caption";
    QTest::mouseClick(window->TransportBar()->btnPlay, Qt::LeftButton);
    EXPECT_FALSE(play->Manager->Paused);
    EXPECT_GE(Position(), paused - 150) << "resumed, not started again";
    ASSERT_TRUE(WaitFor([&] { return Position() >= paused + 500; }, 60000));
    EXPECT_EQ(play->Manager->PlayingIndex, 0);
    EXPECT_TRUE(window->TransportBar()->btnPause->isVisible());
}

// A click on the groove of the position bar takes the song there, as a
// player's position bar does; the handle stays where it was put.
TEST_F(Transport, AClickOnThePositionBarsGrooveSeeksThere) {
    const QString song = MakeTransportSong(music.path(), "seek", 20);
    ASSERT_FALSE(song.isEmpty()) << "ffmpeg or lame failed";
    AddEntry(song, "seek");
    QTest::mouseClick(window->TransportBar()->btnPlay, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return Core()->GetLength() > 0 && Position() > 0; }, 60000));
    const int64_t length = Core()->GetLength();

    QSlider* bar = window->TransportBar()->tbSongPos;
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    EXPECT_GE(bar->value(), 68);
    EXPECT_LE(bar->value(), 82);
    const int64_t at = Position();
    EXPECT_GE(at, length * 65 / 100) << "the song was taken to the click";
    EXPECT_LE(at, length * 85 / 100);
    // The position the song reports next keeps the handle there.
    ASSERT_TRUE(WaitFor([&] { return Position() > at + 200; }, 60000));
    // The window's position turn sets the time label and the handle
    // together: a new time shown is a turn taken since the seek.
    const QString shownAt = window->TransportBar()->lbSongTime->text();
    ASSERT_TRUE(WaitFor([&] { return window->TransportBar()->lbSongTime->text() != shownAt; }, 60000));
    EXPECT_GE(bar->value(), 65);
}

// While the next song is not open yet (an online one looking for its
// links) the time label shows no time rather than the song before's.
TEST_F(Transport, ASongNotOpenYetShowsNoTimeOfTheSongBefore) {
    const QString song = MakeTransportSong(music.path(), "first", 8);
    ASSERT_FALSE(song.isEmpty()) << "ffmpeg or lame failed";
    AddEntry(song, "first");
    TKvoSimplePlaylistItem* online = play->Manager->AddNewItem();
    online->ItemKind = TKvoPlayItemKind::OnlineSong;
    online->Title = "Nowhere";
    online->Artist = "Nobody";
    play->RefreshList();

    window->Core().NowPlaying().PlayIndex(0);
    ASSERT_TRUE(WaitFor([this] { return window->TransportBar()->lbSongTime->text().endsWith("0:08"); }, 60000))
        << window->TransportBar()->lbSongTime->text().toStdString();
    window->Core().NowPlaying().PlayIndex(1);
    EXPECT_EQ(play->Manager->PlayingIndex, 1);
    EXPECT_EQ(window->TransportBar()->lbSongTime->text(), QString())
        << window->TransportBar()->lbSongTime->text().toStdString();
    EXPECT_TRUE(window->TransportBar()->lbSongTitle->text().startsWith("Nowhere"));
}

// A right click on the song's title opens the song panel's menu where the
// mouse is, and its commands act on the song that plays: Replay starts it
// again, Delete takes it out of the list and the next entry plays.
TEST_F(Transport, ARightClickOnTheSongTitleOpensTheSongPanelsMenu) {
    const QString first = MakeTransportSong(music.path(), "titled", 20);
    const QString second = MakeTransportSong(music.path(), "second", 20);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty()) << "ffmpeg or lame failed";
    AddEntry(first, "titled");
    AddEntry(second, "second");
    TKvoTransportBar* bar = window->TransportBar();
    QMenu* menu = bar->pmPlayPanel;
    ASSERT_NE(menu, nullptr);
    window->Core().NowPlaying().PlayIndex(0);
    ASSERT_TRUE(WaitFor([this] { return Position() >= 2500; }, 60000));
    ASSERT_TRUE(bar->lbSongTitle->text().startsWith("titled")) << bar->lbSongTitle->text().toStdString();

    // The right mouse button pressed on the title, through the window as
    // the platform delivers it.
    const auto rightClickTitle = [&] {
        QLabel* title = bar->lbSongTitle;
        const QPoint global = title->mapToGlobal(QPoint(6, title->height() / 2));
        QWindow* native = window->windowHandle();
        QTest::mouseClick(native, Qt::RightButton, {}, native->mapFromGlobal(global));
        return global;
    };
    const auto choose = [&](const char* Name) {
        QAction* item = nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(Name)) item = a;
        ASSERT_NE(item, nullptr) << Name;
        ASSERT_TRUE(item->isEnabled()) << Name;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    };

    const QPoint at = rightClickTitle();
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 60000)) << "no menu on the song title";
    EXPECT_TRUE(menu->geometry().contains(at) || menu->pos() == at)
        << "the menu opened away from the click: " << menu->pos().x() << "," << menu->pos().y();
    QStringList items;
    for (QAction* a : menu->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(items, QStringList({"miSearchPlayNowLyric", "miPlayNowRing", "actRePlayNow", "actSetPlayNowSongRating",
                                  "-", "miDeletePlayNowSong"}));
    // The window as the user sees it (on a real display the menu over it)
    // and the menu itself.
    zyntest::ShownImage(window.get()).save(zyntest::ScreenshotFolder() + "/transport_title_menu.png");
    menu->grab().save(zyntest::ScreenshotFolder() + "/transport_title_menu_items.png");
    ASSERT_NO_FATAL_FAILURE(choose("actRePlayNow"));
    EXPECT_TRUE(WaitFor([&] { return !menu->isVisible(); }, 60000));
    EXPECT_TRUE(WaitFor([this] { return Position() > 0 && Position() < 1500; }, 60000))
        << "the song was not started again: " << Position();
    EXPECT_EQ(play->Manager->PlayingIndex, 0);

    rightClickTitle();
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 60000)) << "no menu on the song title the second time";
    ASSERT_NO_FATAL_FAILURE(choose("miDeletePlayNowSong"));
    ASSERT_EQ(play->Manager->GetCount(), 1);
    EXPECT_EQ(play->Manager->GetItem(0)->Title, "second");
    EXPECT_TRUE(play->Manager->Playing);
    EXPECT_TRUE(WaitFor([&] { return bar->lbSongTitle->text().startsWith("second"); }, 60000))
        << bar->lbSongTitle->text().toStdString();
}
