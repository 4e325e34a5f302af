// A scan of the computer stopped, then the program quit, in the window the
// program's own start builds: files the scan found and had not yet put in
// the library when the quit came (their tags still being read, or held
// behind a save of the library being taken) are found again by the next
// scan, whether the stop was the scan's own or the options window's.
#include "foundation/kvolocalsettings.h"
#include "library/kvofoundreader.h"
#include "library/kvolibrarysaver.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "platform/drivetable.h"
#include "platform/inifile.h"
#include "shell/core/corelibrary.h"
#include "shell/core/programcore.h"
#include "shell/options/advancesheet.h"
#include "shell/options/fmoptions.h"
#include "shell/programstart.h"
#include "support/scandrive.h"
#include "support/toolexit.h"

#include <QPushButton>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using zyntest::WaitFor;

namespace {

// The tags of found files are read on the reader's thread: each read waits
// there until let go.
struct StoppedScanHeldReads {
    static inline std::atomic<int> entered{0};
    static inline std::atomic<bool> release{false};
    static void Hook(const QString&) {
        ++entered;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

constexpr int kStoppedScanSongs = 300;

class StoppedScanTest : public ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        ASSERT_TRUE(drive.isValid());
        const QString root = drive.path() + QStringLiteral("/");
        home = root + QStringLiteral("home/me/");
        first = home + QStringLiteral("Documents/1first/");
        second = home + QStringLiteral("Documents/2second/");
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("Desktop")));
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral(".config")));
        const QString wav = music.path() + QStringLiteral("/tone.wav");
        const QString mp3 = music.path() + QStringLiteral("/tone.mp3");
        ASSERT_EQ(zyntest::ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.1", wav}),
                  0);
        ASSERT_EQ(zyntest::ToolExitCode("lame", {"--quiet", "-b", "32", wav, mp3}), 0);
        // Links of one MP3 made by lame: each a song of its own name.
        for (const QString& folder : {first, second}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            for (int i = 0; i < kStoppedScanSongs; ++i) {
                const QByteArray link = QFile::encodeName(folder + QStringLiteral("song %1.mp3").arg(i));
                ASSERT_EQ(::link(QFile::encodeName(mp3).constData(), link.constData()), 0);
            }
        }
        {
            QFile mounts(root + QStringLiteral("mountinfo"));
            ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
            mounts.write(QStringLiteral("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(drive.path()).toUtf8());
        }
        oldHome = qgetenv("HOME");
        oldXdgConfig = qgetenv("XDG_CONFIG_HOME");
        envChanged = true;
        qputenv("HOME", QFile::encodeName(home.chopped(1)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral(".config")));
        DriveTable::Sources sources;
        sources.MountInfo = root + QStringLiteral("mountinfo");
        sources.SysRoot = root + QStringLiteral("nosys");
        DriveTable::SetSources(sources);
        // The documents pass: the desktop and documents folders.
        IniFile ini(AppPath() + AppIniFileName());
        ini.WriteInteger(QStringLiteral("Scan Local Computer"), QStringLiteral("ScanMode"), 1);
        ini.UpdateFile();
    }
    void TearDown() override {
        StoppedScanHeldReads::release = true;
        TKvoFoundReader::SetBeforeReadForTesting(nullptr);
        TKvoLibrarySaver::HoldTurnsForTesting(false);
        window.reset();
        if (envChanged) {
            qputenv("HOME", oldHome);
            if (oldXdgConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", oldXdgConfig);
        }
        DriveTable::SetSources(DriveTable::Sources());
        ProgramWindowTest::TearDown();
    }

    // A start of the program, with a scan that takes the short songs and
    // walks without its pauses.
    void StartProgram() {
        TKvoLocalSetting* set = fmGlobalResource->LocalSettings->LocalSet();
        set->MinFileSize = 0;
        set->ScanAccelerated = true;
        fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
        ASSERT_NO_FATAL_FAILURE(Start());
        songs = window->Core().Library().SongsManager.get();
        ASSERT_NE(songs, nullptr);
        ASSERT_NE(songs->LocalMan(), nullptr);
    }
    // Quits as the person does; the next StartProgram is a start of its own
    // that reads what this one left.
    void QuitProgram() {
        window->CloseProgram();
        window.reset();
        songs = nullptr;
        ForgetProgramStart();
        RenewGlobalResources();
    }
    int FilesIn(const QString& Folder) const {
        TKvoAllFileLinks* files = songs->LocalMan()->MediaManager->Files();
        int in = 0;
        for (int i = 0; i < kStoppedScanSongs; ++i)
            in += files->IndexOfFileName(Folder + QStringLiteral("song %1.mp3").arg(i)) >= 0;
        return in;
    }

    // The scan of the computer from where it stands, stopped by Stop as the
    // window is told its walk entered the second folder (OnFirst runs as it enters the first);
    // returns once the stopped walk has ended and its resume point, past
    // the first folder, is the program's.
    void ScanStoppedAtTheSecondFolder(const std::function<void()>& OnFirst, const std::function<void()>& Stop) {
        TKvoLocalManager* local = songs->LocalMan();
        const auto pageHandler = local->Frame->OnScanFolder;
        bool stopAsked = false;
        local->Frame->OnScanFolder = [&, pageHandler](TUltraComponent* Sender, const QString& Folder) {
            if (pageHandler) pageHandler(Sender, Folder);
            if (Folder == first && OnFirst) OnFirst();
            // At once: the walk is then still in the second folder, none of
            // whose files the window has taken.
            if (Folder == second && !std::exchange(stopAsked, true)) Stop();
        };
        const auto unhook = qScopeGuard([local, pageHandler] { local->Frame->OnScanFolder = pageHandler; });
        songs->StartScan();
        ASSERT_TRUE(WaitFor([&] { return stopAsked; }, 60000)) << "the walk never reached the second folder";
        ASSERT_TRUE(WaitFor([&] { return !local->Scanning && !local->ScanEnding(); }, 60000))
            << "the stopped walk never ended";
        ASSERT_TRUE(local->LastPath().startsWith(second)) << local->LastPath().toStdString();
    }

    // The first folder's files were all found, and are not in the library.
    void ExpectFirstFolderFoundAndHeld() {
        EXPECT_TRUE(songs->LocalMan()->HandOversHeld());
        EXPECT_EQ(FilesIn(first), 0);
    }

    // After a start: the scan of the computer, from where the last one left
    // it, to its end (none when the computer counts as scanned); every song
    // of both folders is then in the library.
    void ExpectTheNextScanHasEverySong() {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        notes.clear();
        songs->StartScan();
        if (songs->LocalMan()->ScanThread) {
            ASSERT_TRUE(
                WaitFor([&] { return notes.filter(QStringLiteral("Scan all musics done")).size() > 0; }, 120000))
                << "the scan never ended";
        }
        EXPECT_EQ(FilesIn(first), kStoppedScanSongs);
        EXPECT_EQ(FilesIn(second), kStoppedScanSongs);
        EXPECT_TRUE(songs->LocalMan()->MyComputerScanned);
    }

    zyntest::ScanDrive drive;
    QString home, first, second;
    QByteArray oldHome, oldXdgConfig;
    bool envChanged = false;
    TKvoSongsManager* songs = nullptr;
};

}  // namespace

// The scan stopped as it enters the second folder, every file of the first
// found and its tags still being read (held): the stopped walk ends, and
// the program is quit. The next start's scan finds the first folder's
// songs again; its stored resume point used to be past them, and they were
// never in the library.
TEST_F(StoppedScanTest, FilesFoundAndStillBeingReadAtAStopThenAQuitAreFoundAgain) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    StoppedScanHeldReads::entered = 0;
    StoppedScanHeldReads::release = false;
    TKvoFoundReader::SetBeforeReadForTesting(&StoppedScanHeldReads::Hook);
    ASSERT_NO_FATAL_FAILURE(ScanStoppedAtTheSecondFolder(nullptr, [this] { songs->StopScan(); }));
    // The reader's thread reaches the first of them in its own time; it reads none to its end.
    EXPECT_TRUE(WaitFor([] { return StoppedScanHeldReads::entered.load() >= 1; }, 60000))
        << "no found file was given to the reader";
    ExpectFirstFolderFoundAndHeld();
    QuitProgram();
    StoppedScanHeldReads::release = true;
    TKvoFoundReader::SetBeforeReadForTesting(nullptr);
    ExpectTheNextScanHasEverySong();
}

// The same with the tags read at once, but the library's save being taken
// (held) since the walk entered the first folder: its files wait behind
// the save when the stop and the quit come.
TEST_F(StoppedScanTest, FilesFoundDuringASaveAtAStopThenAQuitAreFoundAgain) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // No save of the start is being written: every save from now on is
    // held while it is taken.
    ASSERT_TRUE(WaitFor([&] { return !songs->SaveRunning(); }, 60000));
    TKvoLibrarySaver::HoldTurnsForTesting(true);
    bool saving = false;
    ASSERT_NO_FATAL_FAILURE(ScanStoppedAtTheSecondFolder(
        [&] {
            songs->SetDataModified(true);
            songs->SaveIfModified(false);
            saving = songs->SaveTaking();
        },
        [this] { songs->StopScan(); }));
    EXPECT_TRUE(saving) << "no save was being taken as the first folder's files came";
    EXPECT_TRUE(songs->SaveTaking());
    ExpectFirstFolderFoundAndHeld();
    // The quit finishes the save at once, held or not.
    QuitProgram();
    TKvoLibrarySaver::HoldTurnsForTesting(false);
    ExpectTheNextScanHasEverySong();
}

// Stop scanning in the options window, the first folder's files still
// being read: the computer counts as scanned for the rest of the run, but
// the quit drops those files, so the next start's scan runs and finds them.
// Counted as scanned at the quit, no scan ever found them again.
TEST_F(StoppedScanTest, TheOptionsStopThenAQuitLeavesTheScanToFindTheFilesItHadNotAdded) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    StoppedScanHeldReads::entered = 0;
    StoppedScanHeldReads::release = false;
    TKvoFoundReader::SetBeforeReadForTesting(&StoppedScanHeldReads::Hook);
    ASSERT_NO_FATAL_FAILURE(ScanStoppedAtTheSecondFolder(nullptr, [this] {
        TfmOptions* options = window->EnsureOptions();
        options->tsAdvance->btnStopLocalScan->click();
        window->FreeOptions();
    }));
    EXPECT_TRUE(songs->LocalMan()->MyComputerScanned) << "the options' stop counts the computer as scanned";
    ExpectFirstFolderFoundAndHeld();
    QuitProgram();
    StoppedScanHeldReads::release = true;
    TKvoFoundReader::SetBeforeReadForTesting(nullptr);
    ExpectTheNextScanHasEverySong();
}
