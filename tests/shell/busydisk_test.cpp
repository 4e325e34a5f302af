// A song start while the disk is busy (a copy, an update), in the window the
// program's own start builds: the settings the start writes (the entry
// played, in the program's settings file) wait for the disk on a writer
// thread, never in the window's event loop; they are read back at once,
// reach the disk when it lets go, and are on disk after the quit. So do
// the listening habits the play changes, in the library's habits file.
#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "library/kvomediamanager.h"
#include "platform/inifile.h"
#include "platform/platformpath.h"
#include "platform/safesavefile.h"
#include "playback/nowplayingsaver.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/programstart.h"
#include "shell/quitsavewatch.h"
#include "support/loopgaps.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <thread>

using zyntest::WaitFor;

namespace {

// Every synced save waits between its temporary file and the rename, as on a
// busy disk, until let go. A save on the main thread is counted and not
// held: the test then fails, rather than hanging with the window.
struct BusyDisk {
    static inline std::atomic<int> held{0};
    static inline std::atomic<int> onMainThread{0};
    static inline std::atomic<bool> release{false};
    static void Hook() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++onMainThread;
            return;
        }
        ++held;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

class BusyDiskTest : public ProgramWindowTest {
protected:
    void TearDown() override {
        BusyDisk::release = true;
        SafeSaveFile::SetBeforeRenameForTesting(nullptr);
        ProgramWindowTest::TearDown();
    }
    TfmPlayCenter* PlayPage() const { return dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter)); }
    TKvoSimplePlaylistManager* List() const { return window->Core().NowPlaying().NowPlayingList.get(); }
};

QByteArray OnDisk(const QString& File) {
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(BusyDiskTest, ASongStartsWithoutWaitingForItsSettingsToReachTheDisk) {
    const QString song = MakeTaggedSong(music.path(), "short", "Short", "Band", 20);
    ASSERT_FALSE(song.isEmpty()) << "ffmpeg or lame failed";
    // A list too long to be written at once: its own saves are the save
    // thread's.
    constexpr int kEntries = TKvoNowPlayingSaver::kAtOnce + 1000;
    {
        TKvoSimplePlaylistManager saved;
        for (int i = 0; i < kEntries; ++i) {
            TKvoSimplePlaylistItem* e = saved.AddNewItem();
            e->FilePath = song;
            e->Title = QStringLiteral("Short %1").arg(i);
        }
        saved.SaveToFile(dir.path() + QStringLiteral("/Playlist.dat"));
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    TKvoCoreNowPlaying& part = window->Core().NowPlaying();
    ASSERT_TRUE(WaitFor([&] { return !part.IsReadingList() && List()->GetCount() == kEntries; }, 60000));
    window->ShowPage(cpPlayCenter);
    TfmPlayCenter* p = PlayPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
    const QString settingsFile = AppPath() + AppIniFileName();
    // What the start wrote is on disk; the disk is busy from now on.
    ASSERT_TRUE(IniFile::FlushAll());
    ASSERT_FALSE(OnDisk(settingsFile).contains("LastPlayIndex=2"));
    // The listening habits learn the play: the library's habits file.
    const QString habitsFile = PlatformPath::ToNative(TKvoMediaManager::LibraryPath() + "AllMyHabitsLinks.dat");
    const QByteArray habitsBefore = OnDisk(habitsFile);
    BusyDisk::held = 0;
    BusyDisk::onMainThread = 0;
    BusyDisk::release = false;
    SafeSaveFile::SetBeforeRenameForTesting(&BusyDisk::Hook);

    // The third entry picked and played, as a user does.
    int started = 0;
    QObject::connect(&window->Core(), &TKvoProgramCore::SongStarted, window.get(), [&] { ++started; });
    zyntest::LoopGapMeter gaps;
    gaps.Start();
    p->treePlaylist->setCurrentIndex(p->Model->index(2, 0));
    QAction* play = p->findChild<QAction*>(QStringLiteral("actPlaySelSong"));
    ASSERT_NE(play, nullptr);
    play->trigger();
    const bool playing = WaitFor([&] { return started > 0 && List()->PlayingIndex == 2; }, 15000);
    // The settings' save waits on the disk, on a thread.
    const bool waiting = WaitFor([] { return BusyDisk::held.load() > 0; }, 10000);
    zyntest::Pump(300);
    gaps.Stop();
    ASSERT_TRUE(playing);
    EXPECT_TRUE(waiting) << "no save reached the disk";
    EXPECT_EQ(BusyDisk::onMainThread.load(), 0) << "saves waited for the disk on the main thread";
    EXPECT_LT(gaps.Longest(), 3000) << "ms without a turn of the event loop, starting a song";
    EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn, starting a song";
    // Read back at once, though not on disk yet.
    {
        IniFile settings(settingsFile);
        EXPECT_EQ(settings.ReadInteger(QStringLiteral("Playback"), QStringLiteral("LastPlayIndex"), -1), 2);
    }
    EXPECT_FALSE(OnDisk(settingsFile).contains("LastPlayIndex=2"));
    EXPECT_EQ(OnDisk(habitsFile), habitsBefore);

    // The disk lets go: the settings reach it.
    BusyDisk::release = true;
    EXPECT_TRUE(WaitFor([&] { return OnDisk(settingsFile).contains("LastPlayIndex=2"); }, 60000))
        << OnDisk(settingsFile).constData();
    EXPECT_TRUE(WaitFor([&] { return OnDisk(habitsFile) != habitsBefore; }, 60000)) << "the habits were not saved";
    SafeSaveFile::SetBeforeRenameForTesting(nullptr);

    // And stay there through the quit, with the list's own entry played.
    p->Command(npcStop)->trigger();
    window->CloseProgram();
    const QByteArray text = OnDisk(settingsFile);
    EXPECT_TRUE(text.contains("LastPlayIndex=2")) << text.constData();
    EXPECT_TRUE(text.contains("PlayingIndex=2")) << text.constData();
}

// A quit from the menu, on a start after the first (its now-playing list
// unchanged, nothing of its own to wait for): the files it writes (the
// settings with the window's bounds, and every data file that changed) are
// written with the program's windows off the screen, so none stands frozen
// while the disk takes its time, and they are on disk when the process is
// ended.
TEST_F(BusyDiskTest, AQuitWritesItsFilesWithTheWindowsOffTheScreen) {
    ASSERT_NO_FATAL_FAILURE(Start());
    fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = false;
    // The first run's quit leaves every data file in place.
    window->CloseProgram();
    window.reset();
    ForgetProgramStart();
    RenewGlobalResources();
    const QStringList files{"DownloadingItems.dat", "LocalDownMan.dat", "Playlist.dat"};
    for (const QString& f : files) ASSERT_TRUE(QFile::exists(dir.filePath(f))) << f.toStdString();
    const QString settingsFile = AppPath() + AppIniFileName();
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;

    ASSERT_NO_FATAL_FAILURE(Start());
    fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = false;
    ASSERT_TRUE(IniFile::FlushAll());
    // The window resized as the user does: its bounds are saved at the quit.
    window->resize(900, 650);
    ASSERT_FALSE(OnDisk(settingsFile).contains("Width=900"));
    QStringList missingAtExit;
    bool ended = false;
    TfmZynPlayer::ExitProcess = [&](int) {
        ended = true;
        for (const QString& f : files)
            if (!QFile::exists(dir.filePath(f))) missingAtExit << f;
        if (!OnDisk(settingsFile).contains("Width=900")) missingAtExit << "the window's bounds";
    };
    zyntest::QuitSaveWatch watch;
    window->findChild<QAction*>(QStringLiteral("actQuit"))->trigger();
    EXPECT_TRUE(ended) << "the quit never ended the process";
    EXPECT_TRUE(missingAtExit.isEmpty()) << missingAtExit.join(", ").toStdString();
    EXPECT_GE(zyntest::QuitSaveWatch::Saves().load(), 1);
    EXPECT_EQ(zyntest::QuitSaveWatch::WhileShown().load(), 0)
        << "saves waited for the disk on the window's thread with a window shown";
    EXPECT_FALSE(window->isVisible());
    TfmZynPlayer::ExitProcess = [](int) {};
}
