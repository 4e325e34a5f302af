// The options dialog on the offscreen platform, in a temporary program
// folder: unit conversions, the cache presets, the dirty bits with OK,
// Cancel and Apply, the autostart entry, the proxy password, the search
// history and engines, the download folder and the skin tried by double
// click.
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomainskinitem.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "platform/desktopshell.h"
#include "platform/inifile.h"
#include "platform/safesavefile.h"
#include "platform/secretstore.h"
#include "search/kvosearchmodules.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/messages/fmtips.h"
#include "shell/options/fmoptions.h"
#include "shell/pages/browser/fmwebbrowser.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/programstart.h"
#include "shell/shelltestfiles.h"
#include "support/childentry.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets its own program folder and a secret store kept in files, so nothing in the real
// account is read or changed. A test usually calls Make to build the dialog. It then either calls
// Open and works on the controls directly, or calls Run to go through the modal Execute. All
// settings come from the process-wide fmGlobalResource, so SetUp and TearDown must stay paired.
class Options : public ::testing::Test {
protected:
    // Both folders are deleted when the fixture is destroyed. That comes after TearDown, so the
    // settings file and the secrets still exist while the dialog, the window and the shared
    // resources are taken down.
    QTemporaryDir dir, config;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
    std::unique_ptr<TfmOptions> options;
    // Lent to the dialog as a plain pointer through FolderHistory. The fixture keeps ownership, so
    // the history has to outlive the dialog.
    std::unique_ptr<TKvoTargetFolderHistoryItem> folders;

    void SetUp() override {
        // The store is process-wide state. It is pointed at the test's folder before
        // EnterProgramFolder, so the choice is already in force for whatever that call sets up.
        SecretStore::SetBackend(SecretStore::Backend::File);
        SecretStore::SetFileFolder(config.filePath("secrets"));
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        folders = std::make_unique<TKvoTargetFolderHistoryItem>();
    }
    void TearDown() override {
        // The dialog may hold a pointer to the window's search box, so it goes first. The window
        // goes next, and the program folder is left only when neither exists any more.
        options.reset();
        window.reset();
        ForgetProgramStart();
        LeaveProgramFolder(oldConfig);
        SecretStore::SetBackend(SecretStore::Backend::Auto);
        SecretStore::SetFileFolder(QString());
    }
    QString IniPath() const { return dir.filePath("ZynPlayer.ini"); }
    TKvoMediaPlayerSettings* Player() const { return fmGlobalResource->PlayerSettings.get(); }
    TKvoLocalSettings* Library() const { return fmGlobalResource->LocalSettings.get(); }
    // A new start of the program with this settings file.
    void Restart(const QByteArray& iniText) {
        // The order matters. The old resources are freed first, then writes still waiting are
        // flushed, and only then is the file replaced; a late write would otherwise land over the
        // new text. Pointers taken earlier from Player() or Library() belong to the freed
        // resources and must be fetched again.
        FreeGlobalResource();
        IniFile::FlushAll();
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(iniText);
        f.close();
        CreateGlobalResource();
    }
    QByteArray IniBytes() const {
        // Changes still waiting in memory are written out first, so two calls can be compared to
        // prove that nothing was saved. A missing file gives a marker text, which tells it apart
        // from an empty file.
        IniFile::FlushAll();
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    // Builds a fresh dialog in place of the previous one, so pointers into the old dialog end
    // here. Without a main window there is no search box, and the dialog gets a null pointer for
    // it. The callbacks stand in for what the main window would supply.
    TfmOptions* Make(TfmZynPlayer* main = nullptr) {
        options = std::make_unique<TfmOptions>(main ? main->SearchBox() : nullptr);
        options->FolderHistory = [this] { return folders.get(); };
        options->EngineTitles = [] { return QStringList{"A", "B", "C"}; };
        // An empty UsedEngines means that every engine is used, the same convention
        // UsedEnginesText writes. With "B,C" stored, A is reported unused and B and C used; with
        // nothing stored, all three are used.
        options->EngineUsed = [this](const QString& t) {
            const QString used = Player()->Search->UsedEngines;
            return used.isEmpty() || used.split(',').contains(t);
        };
        return options.get();
    }
    // Runs Execute, doing Step inside the modal loop, then pressing Button.
    bool Run(const std::function<void()>& step, QPushButton* TfmOptions::*button) {
        // The timer is set before Execute blocks and fires once the modal loop handles events. The
        // step runs first, then the click ends the loop. The button is a pointer to member, looked
        // up when the timer fires: sButton1 accepts and makes Execute return true, sButton2
        // cancels and makes it return false.
        QTimer::singleShot(0, options.get(), [this, step, button] {
            if (step) step();
            (options.get()->*button)->click();
        });
        return options->Execute();
    }
    // Opens the dialog as Execute does but without its modal loop.
    void Open() {
        // PrepareOptions fills the controls from the settings, so settings have to be changed
        // before Open, not after. With no modal loop running, the test goes on directly and saves
        // by calling SaveOptionPages itself.
        options->PrepareOptions();
        options->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(options.get()));
    }
};

TEST(OptionConversions, ControlUnitsAndSettingUnitsRoundTheWayTheUserSeesThem) {
    struct Case {
        double Setting;
        int Shown;
    };
    // Milliseconds are rounded to the nearest second, with a half going up: 1499 shows 1 and 1500
    // shows 2.
    for (const Case& c : {Case{180000, 180}, Case{3000, 3}, Case{1499, 1}, Case{1500, 2}, Case{0, 0}})
        EXPECT_EQ(MsToSeconds(c.Setting), c.Shown) << c.Setting;
    EXPECT_EQ(SecondsToMs(120), 120000u);
    // A kilobyte is 1024 bytes here: 98304 / 1024 = 96 and 65536 / 1024 = 64.
    EXPECT_EQ(BytesPerSecondToKb(98304), 96);
    EXPECT_EQ(BytesPerSecondToKb(65536), 64);
    EXPECT_DOUBLE_EQ(KbToBytesPerSecond(100), 102400.0);
    EXPECT_DOUBLE_EQ(BytesToMb(7340032), 7.0);
    // 6.5 * 1048576 is exactly 6815744. For 0.1 the product is 104857.6, so cutting would give
    // 104857 where rounding gives 104858.
    EXPECT_EQ(MbToBytes(6.5), 6815744);
    EXPECT_EQ(MbToBytes(0.1), 104858);  // rounded, not cut
}

TEST(OptionConversions, UsedEnginesListsTheCheckedTitlesOrNothingWhenAllAre) {
    // The flags run parallel to the titles. When all are checked the text is empty instead of
    // "A,B,C", so an engine added later would count as used without a change to the stored
    // setting.
    const QStringList titles{"A", "B", "C"};
    EXPECT_EQ(UsedEnginesText(titles, {false, true, true}), "B,C");
    EXPECT_EQ(UsedEnginesText(titles, {true, false, true}), "A,C");
    EXPECT_EQ(UsedEnginesText(titles, {true, true, true}), "");
}

TEST_F(Options, PagesShowTheSettingsInTheirUnitsAndSaveThemBack) {
    // The stored numbers are 180 seconds in milliseconds, 96 KB/s in bytes and 7 MB in bytes. Each
    // control must show its value in the larger unit.
    Player()->Search->StopSearchTimeTickCount = 180000;
    Player()->DirectPlay->CacheLimitMiniDownloadSpeed = 98304;
    Player()->DirectPlay->CacheFileLimitLargeSize_MP3 = 7340032;
    Make();
    Open();
    // 180 s is more than the edit allows: it shows its top, 120.
    EXPECT_EQ(options->tsSearch->edStopSearchTimeCountDown->value(), 120);
    EXPECT_EQ(options->tsPlayDirectly->edCacheLimitMiniDownloadSpeed->value(), 96);
    EXPECT_DOUBLE_EQ(options->tsPlayDirectly->edCacheFileLimitLargeSize_MP3->value(), 7.0);
    // Filling the controls changes their values too, so this checks that loading is kept apart
    // from editing. If it were not, OK would rewrite every page each time.
    EXPECT_EQ(options->DirtyPages(), 0) << "loading marks nothing";

    options->tsPlayDirectly->edCacheLimitMiniDownloadSpeed->setValue(100);
    options->tsPlayDirectly->edCacheFileLimitLargeSize_MP3->setValue(6.5);
    options->tsPlayDirectly->cbKeywordAction->setCurrentIndex(1);
    // The click marks the Search page, and a marked page is stored whole. The time edit, held at
    // its top of 120 while loading, therefore writes 120000 over the stored 180000 although nobody
    // touched it.
    options->tsSearch->cbStopSearchAfterDownloadClick->click();
    options->SaveOptionPages();
    EXPECT_EQ(Player()->Search->StopSearchTimeTickCount, 120000);
    EXPECT_FLOAT_EQ(Player()->DirectPlay->CacheLimitMiniDownloadSpeed, 102400.f);
    EXPECT_EQ(Player()->DirectPlay->CacheFileLimitLargeSize_MP3, 6815744);
    EXPECT_EQ(Player()->DirectPlay->KeywordActionType, katPlay);
    const QString ini = IniText(IniPath());
    EXPECT_TRUE(ini.contains("StopSearchTimeTickCount=120000")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("KeywordActionType=1"));
}

TEST_F(Options, EachPresetFillsItsValuesAndMarksOnlyThePlayDirectlyPage) {
    // Columns: the four presets; rows in the order of the preset table.
    const double expected[4][18] = {
        {2, 10, 5, 10, 10, 40, 64, 60, 96, 1, 1, 1, 2.0, 1.0, 7.0, 4.0, 3, 5},
        {15, 25, 10, 10, 10, 45, 48, 90, 64, 0, 1, 1, 2.0, 1.0, 7.0, 3.0, 2, 5},
        {1, 20, 10, 10, 10, 30, 48, 60, 48, 0, 1, 1, 1.0, 1.0, 4.0, 2.0, 1, 5},  // 32 KB/s shows 48
        {20, 40, 10, 10, 20, 60, 64, 120, 128, 1, 1, 1, 3.0, 3.0, 7.0, 7.0, 1, 5},
    };
    Make();
    Open();
    TfmOptions* o = options.get();
    TPlayDirectlySheet* p = o->tsPlayDirectly;
    // These three controls have no row in the preset table. They get known states here so that the
    // checks in the loop can tell whether a preset overwrote them.
    p->cbCacheDoneMoveToDownloaded->setChecked(false);
    p->cbAfterStartupDownloadCachesCleared->setChecked(false);
    p->cbKeywordAction->setCurrentIndex(1);
    o->SetModified(false);
    for (int preset = 0; preset < 4; ++preset) {
        o->SetModified(false);
        // Choosing the index a combo box already has emits no change signal, so the box first
        // moves to another preset: to 1 when preset 0 is tested, to 0 for the others. That detour
        // marks the page as well, which is why the marks are cleared again before the real choice.
        o->cbPresetCacheUserMode->setCurrentIndex(preset == 0 ? 1 : 0);  // away, so the choice below is a change
        o->SetModified(false);
        o->cbPresetCacheUserMode->setCurrentIndex(preset);
        // The order must match the columns of the expected table, since both are walked with the
        // same index. Check boxes are turned into 0 or 1, so that one comparison serves all
        // eighteen values.
        const double shown[18] = {double(p->edPlayNowCheckSecond->value()),
                                  double(p->edPlayLaterCheckSecond->value()),
                                  double(p->edCacheSongLinkConnectCheckCountDown->value()),
                                  double(p->edCacheSongLinkConnectCheckItemCount->value()),
                                  double(p->edCacheValidResultSongCount->value()),
                                  double(p->edReduceCheckLimitSecond->value()),
                                  double(p->edCacheReduceLimitMiniDownloadSpeed->value()),
                                  double(p->edCacheCheckStopSecond->value()),
                                  double(p->edCacheLimitMiniDownloadSpeed->value()),
                                  double(p->cbCacheUseFormat_MP3->isChecked()),
                                  double(p->cbCacheUseFormat_WMA->isChecked()),
                                  double(p->cbCacheLimitFileSize->isChecked()),
                                  p->edCacheFileLimitMiniSize_MP3->value(),
                                  p->edCacheFileLimitMiniSize_WMA->value(),
                                  p->edCacheFileLimitLargeSize_MP3->value(),
                                  p->edCacheFileLimitLargeSize_WMA->value(),
                                  double(p->edMinValidResultSongCount->value()),
                                  double(p->edCacheDownloadThreadCount->value())};
        for (int i = 0; i < 18; ++i)
            EXPECT_DOUBLE_EQ(shown[i], expected[preset][i]) << "preset " << preset << " row " << i;
        // The whole mask is compared, not one bit of it, so a preset that also marked another page
        // would fail here.
        EXPECT_EQ(o->DirtyPages(), OptionPageBit(opPlayDirectly)) << "preset " << preset;
        EXPECT_TRUE(o->Modified());
        // The keyword action and the two cache switches keep their state.
        EXPECT_EQ(p->cbKeywordAction->currentIndex(), 1);
        EXPECT_FALSE(p->cbCacheDoneMoveToDownloaded->isChecked());
        EXPECT_FALSE(p->cbAfterStartupDownloadCachesCleared->isChecked());
    }
    // Saved, the ADSL preset stores its bytes and its formats without MP3.
    o->cbPresetCacheUserMode->setCurrentIndex(1);
    // Stores the page directly, without going through the marks. The formats are a bit set with
    // one bit per format, so WMA alone is 1 shifted by astWMA. The sizes go back to bytes: 3.0 MB
    // becomes 3 * 1048576.
    o->SavePlayDirectlyPage();
    EXPECT_EQ(Player()->DirectPlay->CacheUserMode, cumLowNet);
    EXPECT_FLOAT_EQ(Player()->DirectPlay->CacheReduceLimitMiniDownloadSpeed, 48 * 1024.f);
    EXPECT_EQ(Player()->DirectPlay->AutoDownSongTypes, 1u << astWMA);
    EXPECT_EQ(Player()->DirectPlay->CacheFileLimitLargeSize_WMA, 3 * 1048576);
}

TEST_F(Options, OkUntouchedWritesNothingAndTheCaptionMarksAChange) {
    // The 60 seconds lie within the range of the time edit, so loading does not alter them. The
    // shuffle flag starts at 0, so the later tick turns it to 1 in the file.
    Restart(
        "[SearchSetting]\r\nRunMeWhenStartup=0\r\nStopSearchTimeTickCount=60000\r\n[Playback]\r\nPlayShuffled=0\r\n");
    const QByteArray before = IniBytes();
    Make();
    const QString caption = options->windowTitle();
    // Accepting and saving are separate results. OK on an untouched dialog still makes Execute
    // return true, while SavedSomething stays false and the file keeps its bytes.
    EXPECT_TRUE(Run(nullptr, &TfmOptions::sButton1));
    EXPECT_FALSE(options->SavedSomething());
    EXPECT_EQ(IniBytes(), before);

    // A tick on the Play sheet: the caption says so, Apply saves that page.
    QString during;
    // The lambda runs inside the Execute call further down, so OnApply, set in between, is in
    // place when it runs. The locals captured by reference stay alive because Execute does not
    // return before the lambda has pressed a button.
    QTimer::singleShot(0, options.get(), [&] {
        options->tsPlay->cbPlayShuffle->click();
        during = options->windowTitle();
        options->tsSearch->cbStopSearchAfterDownloadClick->setChecked(true);  // not a user click: not marked
        // Apply stores the marked pages, clears their marks and brings back the plain caption
        // while the dialog stays open. The sButton2 click that follows then only ends the loop and
        // does not undo what was applied.
        options->btnApply->click();
        EXPECT_EQ(options->windowTitle(), caption);
        EXPECT_FALSE(options->Modified());
        options->sButton2->click();
    });
    bool applied = false;
    // The shuffle flag belongs to the library settings. The hook writes those to the file here, as
    // the owner of the dialog would, and the later look for PlayShuffled=1 in the file relies on
    // it.
    options->OnApply = [&] {
        applied = true;
        Library()->SaveAll();
    };
    EXPECT_FALSE(options->Execute());
    EXPECT_EQ(during, caption + " - *");
    EXPECT_TRUE(applied);
    EXPECT_TRUE(Library()->PlaySet()->Shuffled);
    // The box was changed by setChecked, which leaves its page unmarked. The control therefore
    // shows the new state while the setting keeps the old one.
    EXPECT_FALSE(Player()->Search->StopSearchAfterDownload) << "the Search page was not saved";
    const QString ini = IniText(IniPath());
    EXPECT_TRUE(ini.contains("PlayShuffled=1")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("StopSearchTimeTickCount=60000"));
}

// The General page has controls on three sheets, and the General sheet
// holds the Messages page's box too: a click marks the page of its control,
// and saving a page stores its controls on every sheet and no other page's.
TEST_F(Options, APageSpreadOverSheetsIsMarkedAndSavedWhole) {
    // The test picks the skin in row 1, so at least two skins must be installed. Starting from
    // "Default" makes that choice a real change.
    ASSERT_GE(fmGlobalResource->MainSkins->GetCount(), 2);
    Player()->General->MainSkinName = "Default";
    TKvoMediaPlayerSetGeneral* g = Player()->General;
    TKvoTopLineMessagesSetting* m = Library()->MessagesSetting();
    // The starting values are read, not assumed, and every later check is made against them or
    // their opposite. The test thus holds whatever the defaults are.
    const bool upgrade = g->UpgradeAutomatically, exitAsk = g->MsgPrompt->ExitProgram;
    const bool greet = m->GreetMessageGroupVisibled;
    Make();
    Open();
    // Changed without a click: these mark nothing by themselves.
    options->tsGeneral->cbUpgradeAutomatically->setChecked(!upgrade);
    options->tsGeneral->cbGreetMessageVisibled->setChecked(!greet);
    options->tsSkins->lvMainSkins->setCurrentRow(1);
    EXPECT_EQ(options->DirtyPages(), 0);

    // One click on the Advance sheet marks the General page. Saving then collects that page's
    // controls from three sheets, including the two changed above without a click, and leaves out
    // the greeting box, which belongs to the Messages page.
    options->tsAdvance->cbMsgPrompt_ExitProgram->click();
    EXPECT_EQ(options->DirtyPages(), OptionPageBit(opGeneral));
    options->SaveOptionPages();
    EXPECT_EQ(g->MsgPrompt->ExitProgram, !exitAsk);
    EXPECT_EQ(g->UpgradeAutomatically, !upgrade) << "the General sheet's part of the page";
    EXPECT_EQ(g->MainSkinName, "Graphite") << "the Skins sheet's part of the page";
    EXPECT_EQ(m->GreetMessageGroupVisibled, greet) << "the greeting box is the Messages page";

    // The upgrade box now differs from what was stored a moment ago, again without marking
    // anything. If saving the Messages page also saved the General page, the stored value would
    // flip back, and the last check would show it.
    options->tsGeneral->cbUpgradeAutomatically->setChecked(upgrade);
    options->tsGeneral->cbGreetMessageVisibled->setChecked(greet);
    // The box was just set to its first state, so this click turns it to the opposite one and
    // marks the Messages page alone.
    options->tsGeneral->cbGreetMessageVisibled->click();
    EXPECT_EQ(options->DirtyPages(), OptionPageBit(opMessages));
    options->SaveOptionPages();
    EXPECT_EQ(m->GreetMessageGroupVisibled, !greet);
    EXPECT_EQ(g->UpgradeAutomatically, !upgrade) << "the General page was not saved again";
}

TEST_F(Options, AutostartEntryIsWrittenOnlyWhenTheGeneralPageIsSaved) {
    // The file claims autostart is on, although no entry exists in the test's config folder.
    // Neither opening the dialog nor cancelling it may create the entry from that claim.
    Restart("[SearchSetting]\r\nRunMeWhenStartup=1\r\n");
    const QString entry = DesktopShell::AutostartFile(TfmGlobalResource::AutoRunName());
    Make();
    // The upgrade box belongs to the General page, whose saving writes the entry. The page is
    // therefore marked when Cancel comes, and Cancel has to drop it.
    EXPECT_FALSE(Run([this] { options->tsGeneral->cbUpgradeAutomatically->click(); }, &TfmOptions::sButton2));
    EXPECT_FALSE(QFileInfo::exists(entry)) << "opening and cancelling leaves the disk alone";

    // The box follows the entry on disk, not RunMeWhenStartup=1, so it starts unticked and the
    // click ticks it. Had it been filled from the setting, the same click would have unticked it
    // and no entry would appear.
    EXPECT_TRUE(Run([this] { options->tsGeneral->cbAutoStartWhenSystemStartup->click(); }, &TfmOptions::sButton1));
    ASSERT_TRUE(QFileInfo::exists(entry));
    QProcess validate;
    // This needs the desktop-file-validate tool on the machine. If it cannot be started,
    // waitForFinished returns false and the test stops here.
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString exec;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n'))
        if (line.startsWith("Exec=")) exec = line;
    EXPECT_TRUE(exec.endsWith(" -s")) << exec.toStdString();

    // The entry now exists, so the box opens ticked and the same click means the opposite: saving
    // takes the entry away.
    EXPECT_TRUE(Run([this] { options->tsGeneral->cbAutoStartWhenSystemStartup->click(); }, &TfmOptions::sButton1));
    EXPECT_FALSE(QFileInfo::exists(entry)) << "unticked and saved removes the entry";
}

// The entry cannot be written (writes fail as on a full disk): the user is
// told why, and the entry already there stays as it was.
TEST_F(Options, AnAutostartEntryThatCannotBeWrittenIsToldAndTheOldOneStays) {
    const QString entry = DesktopShell::AutostartFile(TfmGlobalResource::AutoRunName());
    Make();
    // Makes a good entry first, so that there is something for the failed write to leave alone.
    EXPECT_TRUE(Run([this] { options->tsGeneral->cbAutoStartWhenSystemStartup->click(); }, &TfmOptions::sButton1));
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();
    QStringList told;
    // Inform is how the dialog tells the user something. Collecting the texts here avoids a
    // message box that would wait for an answer.
    options->Inform = [&told](const QString& Text) { told << Text; };
    // With a budget of 0 the write of the entry fails with "No space left on device". The budget
    // applies to the whole process, so it is put back to -1 right after the run and before the
    // next ASSERT, which could otherwise leave the test with writes still failing.
    SafeSaveFile::SetWriteBudgetForTesting(0);
    // Another change of the page saves it, and the entry with it.
    EXPECT_TRUE(Run([this] { options->tsGeneral->cbUpgradeAutomatically->click(); }, &TfmOptions::sButton1));
    SafeSaveFile::SetWriteBudgetForTesting(-1);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("No space left on device"))) << qPrintable(told[0]);
    // section with 0, 0 keeps the part of the template before its first percent sign. That part is
    // the same whatever is filled in, so the check works without knowing the arguments.
    EXPECT_TRUE(told[0].startsWith(options->Text("PromptAutoRunNotSaved").section(QLatin1Char('%'), 0, 0)))
        << qPrintable(told[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    QStringList temporaries;
    // A save that fails must also clean up after itself. The folder of the entry is searched,
    // hidden names included, for files that SafeSaveFile recognises as its temporaries.
    for (const QString& n : QDir(QFileInfo(entry).path()).entryList(QDir::Files | QDir::Hidden))
        if (SafeSaveFile::IsTemporaryName(n)) temporaries << n;
    EXPECT_EQ(temporaries, QStringList());
}

// "Start with the system" shows whether the program does start with it; OK
// makes the box true.
TEST_F(Options, StartWithTheSystemShowsWhetherTheEntryIsThereAndOkMakesItSo) {
    const QString entry = DesktopShell::AutostartFile(TfmGlobalResource::AutoRunName());
    ASSERT_FALSE(QFileInfo::exists(entry)) << "a fresh account";
    Make();
    // Starts as the opposite of the expected answer, so a step that never ran would fail the
    // check. The box is read inside the loop because Execute fills the controls anew on each call.
    bool shown = true;
    EXPECT_TRUE(
        Run([&] { shown = options->tsGeneral->cbAutoStartWhenSystemStartup->isChecked(); }, &TfmOptions::sButton1));
    EXPECT_FALSE(shown) << "ticked while nothing starts the program";
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Execute is called again on the same dialog, and each call looks at the entry afresh. After
    // this one the box must read ticked, and after the file is deleted by hand it must read
    // unticked.
    EXPECT_TRUE(Run([this] { options->tsGeneral->cbAutoStartWhenSystemStartup->click(); }, &TfmOptions::sButton1));
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(
        Run([&] { shown = options->tsGeneral->cbAutoStartWhenSystemStartup->isChecked(); }, &TfmOptions::sButton1));
    EXPECT_TRUE(shown);

    // An entry removed behind the program's back shows as such.
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_FALSE(
        Run([&] { shown = options->tsGeneral->cbAutoStartWhenSystemStartup->isChecked(); }, &TfmOptions::sButton2));
    EXPECT_FALSE(shown);
}

TEST_F(Options, ProxyPasswordIsNeitherShownNorWrittenToTheSettingsFile) {
    Make();
    Open();
    options->lvCatalogList->setCurrentRow(0);
    // A real click is used because it marks the page. SaveOptionPages skips pages without a mark,
    // and the address and password would not be stored.
    options->tsGeneral->cbProxyUsed->click();
    options->tsGeneral->edProxyAddress->setText("127.0.0.1");
    // The password has eight characters, as many as the "xxxxxxxx" used below. The edit draws one
    // mark per character, so the two pictures can be equal only when the lengths are.
    QTest::keyClicks(options->tsGeneral->edProxyPassword, "Sesame42");
    QCoreApplication::processEvents();
    const QImage secret = options->tsGeneral->edProxyPassword->grab().toImage();
    options->tsGeneral->edProxyPassword->setText("xxxxxxxx");
    const QImage other = options->tsGeneral->edProxyPassword->grab().toImage();
    EXPECT_EQ(secret, other) << "the edit draws the same marks whatever the text";
    // The counter-check: with the text drawn plainly the picture must differ. Without it, a grab
    // that came out blank would pass the comparison above. The password stays in the edit, so it
    // is what gets saved.
    options->tsGeneral->edProxyPassword->setEchoMode(QLineEdit::Normal);
    options->tsGeneral->edProxyPassword->setText("Sesame42");
    EXPECT_NE(options->tsGeneral->edProxyPassword->grab().toImage(), secret);
    options->tsGeneral->edProxyPassword->setEchoMode(QLineEdit::Password);

    options->SaveOptionPages();
    const QString ini = IniText(IniPath());
    EXPECT_TRUE(ini.contains("ProxyAddress=127.0.0.1")) << ini.toStdString();
    EXPECT_FALSE(ini.contains("Sesame42"));
    // The password lands in the secret store under a key built from the path of the settings file
    // and the section name.
    EXPECT_EQ(SecretStore::Lookup(TUltraWebProxy::SecretKey(IniPath(), "SearchSetting")), "Sesame42");
}

TEST_F(Options, SearchEnginesKeepOneCheckedAndStoreTheCheckedTitles) {
    // Leaves A as the only unchecked engine, so the first save can show that an untouched list
    // does not rewrite the setting.
    Player()->Search->UsedEngines = "B,C";
    Make();
    Open();
    QListWidget* list = options->tsSearch->lvSearchUsedEngines;
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    options->SaveOptionPages();  // nothing changed: nothing saved
    EXPECT_EQ(Player()->Search->UsedEngines, "B,C");

    // Unchecking B leaves C as the last one. Unchecking C is undone by the dialog at once, during
    // the same call, so at least one engine remains and "C" is what gets stored.
    list->item(1)->setCheckState(Qt::Unchecked);
    list->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked) << "the last checked engine stays checked";
    options->SaveOptionPages();
    EXPECT_EQ(Player()->Search->UsedEngines, "C");
    // With all three checked the stored text becomes empty, the form that stands for every engine.
    list->item(0)->setCheckState(Qt::Checked);
    list->item(1)->setCheckState(Qt::Checked);
    options->SaveOptionPages();
    EXPECT_EQ(Player()->Search->UsedEngines, "");
}

TEST_F(Options, SearchHistoryKeepsTheFirstRowsUpToTheCountAndNeverMoreThanFifty) {
    // The search history lives in the main window's search box, so this test needs a real window
    // for the dialog to read from and write to.
    window = std::make_unique<TfmZynPlayer>();
    struct Case {
        int Rows, Count, Kept;
    };
    // With 30 rows and a count of 10, the first 10 are kept. With 60 rows and a count of 200, the
    // limit of 50 wins, although the dialog lists all 60 before saving.
    for (const Case& c : {Case{30, 10, 10}, Case{60, 200, 50}}) {
        QStringList rows;
        for (int i = 0; i < c.Rows; ++i) rows << QStringLiteral("song %1").arg(i);
        window->SearchBox()->SetItems(rows);
        // The box holds plain items, and the history count says how many of them are history. Both
        // have to be set, or the dialog would not list all the rows.
        window->SearchBox()->Histories()->SetHistoryCount(int(rows.size()));
        window->SearchBox()->Histories()->MaxCount = 50;
        Make(window.get());
        Open();
        ASSERT_EQ(options->tsSearch->lvSearchHistories->count(), c.Rows);
        options->tsSearch->edSearchHistoriesCount->setValue(c.Count);
        options->SaveOptionPages();
        const QStringList box = window->SearchBox()->Items();
        // The box may hold further items after the history, so the test asks for at least the kept
        // number and compares only that leading part.
        ASSERT_GE(box.size(), c.Kept);
        EXPECT_EQ(box.mid(0, c.Kept), rows.mid(0, c.Kept)) << c.Rows;
        EXPECT_EQ(window->SearchBox()->Histories()->HistoryCount, c.Kept);
        options.reset();
    }
    // Deleting the checked rows leaves the others in order.
    Make(window.get());
    Open();
    // The last round left "song 0" to "song 49". Checking row 1 and deleting it takes out "song
    // 1", so the first three become songs 0, 2 and 3.
    options->tsSearch->lvSearchHistories->item(1)->setCheckState(Qt::Checked);
    options->tsSearch->btnDeleteSearchHistoriesItem->click();
    options->SaveOptionPages();
    EXPECT_EQ(window->SearchBox()->Items().mid(0, 3), (QStringList{"song 0", "song 2", "song 3"}));
}

TEST_F(Options, DownloadFolderChangesOnlyForAnotherFolderAndCancelRestoresTheHistory) {
    QTemporaryDir downloads;
    // The setting keeps its folder with a slash at the end. Paths are compared in that form, so
    // "Music" typed without the slash counts as the stored "Music/".
    const QString stored = downloads.filePath("Music") + '/';
    ASSERT_TRUE(QDir().mkpath(stored));
    Player()->Download->DownloadTargetFolder = stored;
    folders->AddFolder(stored);
    folders->AddFolder(downloads.filePath("Other"));
    folders->ItemIndex = 0;
    int changes = 0;
    folders->OnChange = [&](TKvoTargetFolderHistoryItem*) { ++changes; };
    struct Case {
        QString Typed;
        QString Stored;
    };
    const Case cases[] = {
        {downloads.filePath("Music"), stored},  // no trailing slash: the same folder
        {stored, stored},
        {downloads.filePath("music") + '/', downloads.filePath("music") + '/'},  // case differs: another folder
    };
    for (const Case& c : cases) {
        // Each round starts from the same stored folder, so the result of one case cannot carry
        // over into the next.
        Player()->Download->DownloadTargetFolder = stored;
        Make();
        Open();
        options->tsDownload->cbDownloadTargetFolder->setEditText(c.Typed);
        options->SaveOptionPages();
        EXPECT_EQ(Player()->Download->DownloadTargetFolder, c.Stored) << c.Typed.toStdString();
        // In the last case "music" does not exist beforehand; only "Music" was made above. Saving
        // must therefore have created the folder as well as stored its name.
        EXPECT_TRUE(QFileInfo(c.Stored).isDir());
        options.reset();
    }
    Player()->Download->DownloadTargetFolder = stored;
    Make();
    // The rounds above may have raised the counter too, so it starts again from zero just before
    // the part that counts.
    changes = 0;
    EXPECT_FALSE(Run(
        [this] {
            options->tsDownload->cbDownloadTargetFolder->setCurrentIndex(1);
            // Qt emits activated only when the user picks an entry, not for setCurrentIndex. The
            // signal is sent by hand so that the dialog reacts as it would to a pick.
            emit options->tsDownload->cbDownloadTargetFolder->activated(1);
            EXPECT_EQ(folders->ItemIndex, 1);
        },
        &TfmOptions::sButton2));
    EXPECT_EQ(folders->ItemIndex, 0) << "Cancel selects the stored folder again";
    // One change for the folder picked in the dialog and one for Cancel going back to index 0.
    EXPECT_EQ(changes, 2);
}

// A download folder that cannot be made (here a path under a song file) is
// refused where the user typed it: OK and Apply keep the dialog open on the
// download sheet, say why, and save nothing; the folder stored stays.
TEST_F(Options, ADownloadFolderThatCannotBeMadeIsRefusedWithTheReasonAndNotSaved) {
    QTemporaryDir downloads;
    const QString stored = downloads.filePath("Music") + '/';
    ASSERT_TRUE(QDir().mkpath(stored));
    Player()->Download->DownloadTargetFolder = stored;
    // The stored folder has to be in the file before its bytes are taken, or a later write of that
    // very value would look like a change made by the dialog.
    Player()->SaveSettings();
    QFile song(downloads.filePath("song.mp3"));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.write("ID3");
    song.close();
    // One part of this path is a regular file, so no folder can be made below it, and the system
    // reports ENOTDIR. This fails for every user, unlike a folder that is merely write-protected,
    // which root could still write to.
    const QString impossible = downloads.filePath("song.mp3/Music");
    const QByteArray iniBefore = IniBytes();
    Make();
    QStringList told;
    options->Inform = [&told](const QString& Text) { told << Text; };
    bool openAfterOk = false, openAfterApply = false;
    QWidget* shownAfterOk = nullptr;
    EXPECT_FALSE(Run(
        [&] {
            // Another page changed too: nothing of it is saved either.
            options->tsGeneral->cbUpgradeAutomatically->click();
            QLineEdit* edit = options->tsDownload->cbDownloadTargetFolder->lineEdit();
            // Selecting all first makes the typed keys replace the stored folder instead of being
            // added to it.
            edit->selectAll();
            QTest::keyClicks(edit, impossible);
            // Moves to another catalogue row, so the download sheet is there after OK only if the
            // refusal brought it back.
            options->lvCatalogList->setCurrentRow(0);
            // The refused OK must not end the modal loop. The step goes on to press Apply, which
            // is refused in the same way, and the Cancel pressed by Run finally closes the dialog;
            // hence exactly two messages.
            options->sButton1->click();
            openAfterOk = options->isVisible();
            shownAfterOk = options->pcOptions->currentWidget();
            options->btnApply->click();
            openAfterApply = options->isVisible();
        },
        &TfmOptions::sButton2));
    EXPECT_TRUE(openAfterOk) << "OK closed the dialog";
    EXPECT_TRUE(openAfterApply) << "Apply closed the dialog";
    EXPECT_EQ(shownAfterOk, options->tsDownload) << "the refusal is not shown on the download sheet";
    ASSERT_EQ(told.size(), 2);
    for (const QString& t : told) {
        // The message names the folder in its stored form, with the slash added, and carries the
        // system's own reason in the user's encoding.
        EXPECT_TRUE(t.contains(impossible + '/')) << qPrintable(t);
        EXPECT_TRUE(t.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << qPrintable(t);
        EXPECT_TRUE(t.startsWith(options->Text("PromptDownloadFolderRefused").section(QLatin1Char('%'), 0, 0)))
            << qPrintable(t);
    }
    EXPECT_FALSE(options->SavedSomething());
    EXPECT_EQ(Player()->Download->DownloadTargetFolder, stored);
    EXPECT_EQ(IniBytes(), iniBefore);
    EXPECT_TRUE(QFileInfo(song.fileName()).isFile());
}

// A relative download folder would follow whatever folder the program is
// started from. Typed and applied in the dialog the main window opens, it is
// refused with the reason in the interface language, and nothing is saved:
// neither the setting nor a folder below the working folder.
TEST_F(Options, ARelativeDownloadFolderIsRefusedWithTheReasonAndNothingSaved) {
    QTemporaryDir downloads, working;
    const QString stored = downloads.filePath("Music") + '/';
    ASSERT_TRUE(QDir().mkpath(stored));
    // Turned off before the window starts, so the tips do not open over the dialog.
    Player()->General->ShowTipsOfDay = false;
    Player()->Download->DownloadTargetFolder = stored;
    Player()->SaveSettings();
    const QString oldWorking = QDir::currentPath();
    // An empty temporary folder becomes the working folder. If the relative name were used after
    // all, "relmusic" would turn up there, where the test looks for it.
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    ASSERT_TRUE(StartAsTheProgramDoes(window));
    const TUltraLangTable table(QStringLiteral("Options"));
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        const QByteArray iniBefore = IniBytes();
        QString told;
        bool openAfterApply = false;
        bool onDownloadSheet = false;
        // The refusal's message box, answered once it shows.
        auto* boxWatch = new QTimer(window.get());
        // Three waits are nested here: the menu action runs the dialog, the Apply click inside it
        // runs the message box, and this timer fires in the innermost loop. Clicking the box's
        // button returns control to the Apply click, then to the rest of the dialog's step.
        QObject::connect(boxWatch, &QTimer::timeout, window.get(), [&, boxWatch, language] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    boxWatch->stop();
                    boxWatch->deleteLater();
                    told = box->text();
                    box->grab().save(ScreenshotDir() +
                                     QStringLiteral("/options_relativefolder_%1.png").arg(names[language - 1]));
                    box->buttons().value(0)->click();
                    return;
                }
        });
        auto* dialogWatch = new QTimer(window.get());
        QObject::connect(dialogWatch, &QTimer::timeout, window.get(), [&, dialogWatch, boxWatch] {
            TfmOptions* o = window->Options();
            if (!o || !o->isVisible()) return;
            // Stopped before anything is pressed, because the Apply click below runs a loop of its
            // own. With the dialog still visible, the timer would fire there again and repeat the
            // whole step.
            dialogWatch->stop();
            dialogWatch->deleteLater();
            // Walks the rows until the download sheet shows, so the test does not depend on its
            // place in the catalogue.
            for (int row = 0; row < o->lvCatalogList->count(); ++row) {
                o->lvCatalogList->setCurrentRow(row);
                if (o->pcOptions->currentWidget() == o->tsDownload) break;
            }
            QLineEdit* edit = o->tsDownload->cbDownloadTargetFolder->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("relmusic"));
            // Started just before the click, since btnApply->click() does not return until the
            // message box has been answered.
            boxWatch->start(10);
            o->btnApply->click();
            openAfterApply = o->isVisible();
            onDownloadSheet = o->pcOptions->currentWidget() == o->tsDownload;
            o->sButton2->click();
        });
        dialogWatch->start(10);
        // trigger() returns only after the dialog has been closed, so the values set by the two
        // timers can be checked right away.
        window->findChild<QAction*>("actShowOptions")->trigger();
        // The expected text is looked up in the same table for the active language. The folder
        // appears as "relmusic/", with the slash added before it was judged.
        EXPECT_EQ(told, table.GetTextIn("PromptDownloadFolderRelative", language).arg("relmusic/"));
        EXPECT_TRUE(openAfterApply) << "Apply closed the dialog";
        EXPECT_TRUE(onDownloadSheet) << "the refusal is not shown on the download sheet";
        EXPECT_EQ(Player()->Download->DownloadTargetFolder, stored);
        EXPECT_EQ(IniBytes(), iniBefore);
        EXPECT_FALSE(QFileInfo::exists(working.filePath("relmusic")));
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
    // Goes back before the temporary working folder is deleted at the end of the test.
    QDir::setCurrent(oldWorking);
}

TEST_F(Options, CancelPutsBackASkinTriedByDoubleClick) {
    ASSERT_GE(fmGlobalResource->MainSkins->GetCount(), 2);
    Player()->General->MainSkinName = "Default";
    fmGlobalResource->ApplySkin();
    const QString skinBefore = fmGlobalResource->SkinDirectory();
    Make();
    EXPECT_FALSE(Run(
        [this, skinBefore] {
            options->tsSkins->lvMainSkins->setCurrentRow(1);
            // The slot is called directly in place of a double click. It changes both the setting
            // and the skin in use at once, before OK, so Cancel has two things to put back.
            options->tsSkins->lvMainSkinsDblClick();
            EXPECT_EQ(Player()->General->MainSkinName, "Graphite");
            EXPECT_NE(fmGlobalResource->SkinDirectory(), skinBefore);
            EXPECT_FALSE(options->tsSkins->imgSkinPreview->pixmap().isNull()) << "the preview shows";
        },
        &TfmOptions::sButton2));
    EXPECT_EQ(Player()->General->MainSkinName, "Default");
    EXPECT_EQ(fmGlobalResource->SkinDirectory(), skinBefore);

    // Kept with OK.
    EXPECT_TRUE(Run(
        [this] {
            // The first run ended on "Default", so the same steps are a real change again. This
            // time OK leaves the tried skin in place.
            options->tsSkins->lvMainSkins->setCurrentRow(1);
            options->tsSkins->lvMainSkinsDblClick();
        },
        &TfmOptions::sButton1));
    EXPECT_EQ(Player()->General->MainSkinName, "Graphite");
}

TEST_F(Options, MaintenanceButtonsAskFirstAndNoChangesNothing) {
    Make();
    int cleared = 0, removed = 0, stopped = 0;
    QStringList asked;
    bool answer = false;
    options->ClearLibrary = [&] { ++cleared; };
    options->RemoveMissingSongs = [&] { ++removed; };
    options->StopLibraryScan = [&] { ++stopped; };
    // Captures the answer by reference, so setting it to true later changes the reply without a
    // new callback. The questions are collected to show that each button did ask.
    options->Confirm = [&](const QString& q) {
        asked << q;
        return answer;
    };
    options->tsAdvance->btnDeleteLocalLibrary->click();
    options->tsAdvance->btnDeleteIvalidLocalSongs->click();
    EXPECT_EQ(cleared + removed, 0);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(asked[0].isEmpty());
    answer = true;
    options->tsAdvance->btnDeleteLocalLibrary->click();
    options->tsAdvance->btnDeleteIvalidLocalSongs->click();
    options->tsAdvance->btnStopLocalScan->click();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(stopped, 1);
    // Two questions answered with no and two with yes make four, so the stop button added none.
    EXPECT_EQ(asked.size(), 4) << "stopping the scan asks nothing";
    // These buttons act at once and hold no setting, so they leave no page to save.
    EXPECT_EQ(options->DirtyPages(), 0);
}

TEST_F(Options, MainWindowOffersTheDialogsAndShowsTipsAfterStartUpOnlyWhenWanted) {
    Player()->General->ShowTipsOfDay = false;
    ASSERT_TRUE(StartAsTheProgramDoes(window));
    for (const char* name : {"actShowOptions", "actShowTipsOfDay", "actAbout"}) {
        auto* action = window->findChild<QAction*>(QLatin1String(name));
        ASSERT_TRUE(action) << name;
        EXPECT_TRUE(action->isEnabled()) << name;
    }
    Player()->General->ShowTipsOfDay = false;
    // With the setting off no tips window is even created, so the pointer stays null. The same
    // call with the setting on creates and shows it.
    window->ShowTipsAtStartup();
    EXPECT_EQ(window->Tips(), nullptr);
    Player()->General->ShowTipsOfDay = true;
    window->ShowTipsAtStartup();
    ASSERT_NE(window->Tips(), nullptr);
    EXPECT_TRUE(window->Tips()->isVisible());
    // The choice made in the dialog is kept in the setting.
    window->Tips()->cbShowWhenStartup->click();
    // The box was ticked because the setting is on, so the click above unticked it. Once the
    // window is closed by this button, the setting must be off.
    window->Tips()->sButton1->click();
    EXPECT_FALSE(window->Tips()->isVisible());
    EXPECT_FALSE(Player()->General->ShowTipsOfDay);
}

namespace {

// The program started as its main starts it, in the folder the parent
// named, by a user who then makes one choice outside the options window
// (ZYN_CHOICE): unticks "show next time" in the tips shown at start-up,
// ticks it in those opened from the menu (tips turned off before), or ticks "do not ask again" in the
// question before deleting an entry of Now Playing. It says "chosen" once
// the choice is made and the window is idle again, then runs until it is
// killed.
int ProgramMakingAChoice(int argc, char** argv) {
    QApplication app(argc, argv);
    QByteArray oldConfig;
    EnterProgramFolder(qEnvironmentVariable("ZYN_PROGRAM_FOLDER"), qEnvironmentVariable("ZYN_CONFIG_FOLDER"),
                       oldConfig);
    const QString choice = qEnvironmentVariable("ZYN_CHOICE");
    // Turns the tips on for the start-up case alone. In the other cases they stay off, so no tips
    // window gets in the way, and in the menu case a click on the box means ticking it.
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = choice == "tips at start-up";
    std::unique_ptr<TfmZynPlayer> window;
    // Each step that fails returns a number of its own. The parent prints it as the exit code,
    // which tells where the child gave up.
    if (!StartAsTheProgramDoes(window)) return 3;
    window->Notifier = [](const QString&, const QString&) {};
    if (choice == "tips at start-up") {
        // The tips come up on their own some time after the start, so the program waits for them
        // while events are handled.
        if (!zyntest::WaitFor([&] { return window->Tips() && window->Tips()->isVisible(); }, 60000)) return 4;
        window->Tips()->cbShowWhenStartup->click();
        window->Tips()->sButton1->click();
    } else if (choice == "tips from the menu") {
        // Set up before the action is triggered, because the dialog is answered while trigger() is
        // still running. Whether it really appeared is asked as soon as trigger() returns.
        zyntest::AnswerWhenShown<TfmTips> answer([](TfmTips* Tips) {
            Tips->cbShowWhenStartup->click();
            Tips->sButton1->click();
        });
        window->findChild<QAction*>(QStringLiteral("actShowTipsOfDay"))->trigger();
        if (!answer.Answered()) return 5;
    } else if (choice == "delete question") {
        auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
        if (!play) return 6;
        play->AddFiles({qEnvironmentVariable("ZYN_SONG")});
        // The added file reaches the playlist model some time later, so the row must be there
        // before it can be selected and deleted.
        if (!zyntest::WaitFor([&] { return play->Model->rowCount() == 1; }, 60000)) return 7;
        window->ShowPage(cpPlayCenter);
        play->treePlaylist->setCurrentIndex(play->Model->index(0, 0));
        // The row is made both current and selected, as a click by the user would do.
        play->treePlaylist->selectionModel()->select(play->Model->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        zyntest::AnswerWhenShown<TfmAskProblem> answer([](TfmAskProblem* Ask) {
            Ask->cbDonotAskNext->click();
            Ask->btnYes->click();
        });
        play->actDeleteSong->trigger();
        if (!answer.Answered()) return 8;
        // The entry must really be gone. It shows that the yes was carried out along with the "do
        // not ask again".
        if (play->Model->rowCount() != 0) return 9;
    } else {
        return 10;
    }
    zyntest::Pump(50);
    std::printf("chosen\n");
    // Output to a pipe is held back in a buffer. Without the flush the parent would not see the
    // word, since this process goes on running instead of ending.
    std::fflush(stdout);
    // The program is meant to be killed here. Coming back from exec at all is an error, so both
    // outcomes give a code other than zero.
    return app.exec() == 0 ? 11 : 12;
}
// The name is the one the parent test puts into ZYN_TEST_CHILD to have this function run.
ZYN_CHILD_ENTRY(ProgramMakingAChoice, ProgramMakingAChoice);

// The value of Key in the settings file as it is on disk; empty when absent.
QByteArray SettingOnDisk(const QString& File, const QByteArray& Key) {
    // Reads the bytes on disk, not the settings held in memory. The equals sign is part of the
    // match, so a longer key with the same beginning is not taken. Trimming drops the carriage
    // return: "ShowTipsOfDay=0" with its line end gives "0".
    for (const QByteArray& line : zyntest::FileBytes(File).split('\n'))
        if (line.trimmed().startsWith(Key + '=')) return line.trimmed().mid(Key.size() + 1);
    return {};
}

}  // namespace

// A choice made in a window other than the options window (the tips'
// "show next time", the "do not ask again" of a question) reaches the
// settings file while the program runs, as the options window's changes
// do: a program killed right after (kill -9) starts next time with it.
TEST_F(Options, ChoicesMadeOutsideTheOptionsWindowOutliveAKill) {
    const QString song = MakeTaggedSong(dir.filePath("music"), "one", "One", "Band", 1);
    ASSERT_FALSE(song.isEmpty()) << "lame or ffmpeg failed";
    const struct {
        const char* Choice;
        QByteArray Key;
        QByteArray Value;
    } cases[] = {{"tips at start-up", "ShowTipsOfDay", "0"},
                 {"tips from the menu", "ShowTipsOfDay", "1"},
                 {"delete question", "MsgPrompt_DeletePlaylist", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Choice);
        // The shared resources of this process leave the folder to the child.
        IniFile::FlushAll();
        // With the old file gone, a value found later can only have been written by the child. The
        // flush before it keeps this process from writing the file again afterwards.
        QFile::remove(IniPath());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test program starts itself a second time, and this variable selects the child
        // function to run.
        env.insert("ZYN_TEST_CHILD", "ProgramMakingAChoice");
        env.insert("ZYN_PROGRAM_FOLDER", dir.path());
        env.insert("ZYN_CONFIG_FOLDER", config.path());
        env.insert("ZYN_CHOICE", c.Choice);
        env.insert("ZYN_SONG", song);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Sound goes to SDL's disk driver and from there to /dev/null, so the child needs no audio
        // device.
        env.insert("SDL_AUDIODRIVER", "disk");
        env.insert("SDL_DISKAUDIOFILE", "/dev/null");
        child.setProcessEnvironment(env);
        // The child's error output goes straight to the output of the test, while its standard
        // output stays readable for the marker word.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(zyntest::SelfPath(), {});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        ASSERT_TRUE(zyntest::WaitFor(
            [&] {
                out += child.readAllStandardOutput();
                // Also ends when the child has stopped, so a child that failed early is reported
                // at once and not after two minutes.
                return out.contains("chosen") || child.state() == QProcess::NotRunning;
            },
            120000));
        ASSERT_TRUE(out.contains("chosen")) << out.toStdString() << " exit " << child.exitCode();
        // The settings writer takes the change at once; the wait is only
        // for the disk.
        EXPECT_TRUE(zyntest::WaitFor([&] { return SettingOnDisk(IniPath(), c.Key) == c.Value; }, 60000))
            << "not written while the program ran";
        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL cannot be caught, so no exit code or destructor of the child had a chance to
        // save anything. The value read after this wait was written while it ran.
        ASSERT_TRUE(zyntest::WaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(SettingOnDisk(IniPath(), c.Key), c.Value) << "after the kill";
    }
}

// The browser page's preset box goes through the dialog's play-directly page
// without showing it; OK and Apply put the saved browser settings to work
// in the browser page at once.
TEST_F(Options, MainWindowAppliesBrowserPresetsAndTheBrowserSettingsAfterOkAndApply) {
    Player()->General->ShowTipsOfDay = false;
    ASSERT_TRUE(StartAsTheProgramDoes(window));
    auto* page = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    ASSERT_NE(page, nullptr);
    Player()->DirectPlay->CacheDoneMoveToDownloaded = false;

    // The user picks the ADSL preset on the browser page.
    page->cbPresetCacheUserMode->setCurrentIndex(1);
    // The handler is called directly after the index is set. It loads the dialog's page, applies
    // the preset and saves it, all without showing the dialog.
    page->cbPresetCacheUserModeChange();
    EXPECT_EQ(window->Options(), nullptr) << "the dialog is used once and freed";
    TKvoMediaPlayerSetDirectPlay* d = Player()->DirectPlay;
    EXPECT_EQ(d->CacheUserMode, cumLowNet);
    // The preset's 15 seconds are stored as 15000 milliseconds and its 48 KB/s as 48 * 1024 bytes,
    // as if the page had been saved by hand.
    EXPECT_EQ(d->PlayNowCheckTickCount, 15000u);
    EXPECT_FLOAT_EQ(d->CacheReduceLimitMiniDownloadSpeed, 48 * 1024.f);
    EXPECT_EQ(d->AutoDownSongTypes, TKvoSongSearchCacheAutoSongFormats(1u << astWMA));
    EXPECT_EQ(d->CacheFileLimitLargeSize_WMA, 3 * 1024 * 1024);
    EXPECT_FALSE(d->CacheDoneMoveToDownloaded) << "a preset keeps the switches it does not name";
    ASSERT_TRUE(window->findChild<QAction*>("miCacheModeLowNet"));
    // The mode in the menu has to follow the preset too: the new one checked and the other one no
    // longer.
    EXPECT_TRUE(window->findChild<QAction*>("miCacheModeLowNet")->isChecked());
    EXPECT_FALSE(window->findChild<QAction*>("miCacheModeHighNet")->isChecked());
    const QString ini = IniText(IniPath());
    EXPECT_TRUE(ini.contains("CacheUserMode=1")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("PlayNowCheckTickCount=15000"));

    // OK with the strip moved to the bottom: the page moves its strip at once.
    EXPECT_FALSE(page->TabsAtBottom());
    // Acts inside the dialog's modal loop once the dialog is up.
    auto inDialog = [this](std::function<void(TfmOptions*)> step) {
        // Must be called before the action that opens the dialog, since that action blocks until
        // the dialog closes. The timer looks every 10 ms, and stops itself before the step so that
        // it cannot run twice. The step is copied into the lambda and may be a temporary.
        auto* timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, window.get(), [this, timer, step] {
            TfmOptions* o = window->Options();
            if (!o || !o->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            step(o);
        });
        timer->start(10);
    };
    inDialog([](TfmOptions* o) {
        o->tsWebBrowser->cbHtmlPagePosition->setCurrentIndex(1);
        o->sButton1->click();
    });
    window->findChild<QAction*>("actShowOptions")->trigger();
    EXPECT_EQ(Player()->WebBrowser->HtmlPagePosition, 1);
    EXPECT_TRUE(page->TabsAtBottom());

    // Apply with the keyword action changed: the page shows it while the
    // dialog is still open; Cancel afterwards takes nothing back.
    EXPECT_EQ(page->cbKeywordAction->currentIndex(), 0);
    // Starts at a value that cannot pass the check. It is read between the Apply and Cancel
    // clicks, which proves that the page was updated while the dialog was still open.
    int shownAfterApply = -1;
    inDialog([&shownAfterApply, page](TfmOptions* o) {
        o->tsPlayDirectly->cbKeywordAction->setCurrentIndex(1);
        o->btnApply->click();
        shownAfterApply = page->cbKeywordAction->currentIndex();
        o->sButton2->click();
    });
    window->findChild<QAction*>("actShowOptions")->trigger();
    EXPECT_EQ(shownAfterApply, 1);
    EXPECT_EQ(page->KeywordActionType, katPlay);
    // The setting and the page agree after Cancel, which gives up only what was changed since the
    // last Apply.
    EXPECT_EQ(Player()->DirectPlay->KeywordActionType, katPlay);
}

TEST_F(Options, ScreenshotsOfEverySheetInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        // Set before the dialog is built, and each language gets a new dialog, so that all its
        // texts come from one language.
        TUltraLangDispatcher::SetActiveLanguage(language);
        Make();
        Open();
        for (int row = 0; row < 8; ++row) {
            options->lvCatalogList->setCurrentRow(row);
            // Lets the layout and painting of the new sheet finish before the picture is taken.
            // The pictures are saved, not compared, with names such as options_English_0.png; the
            // test itself checks only that each sheet has a title.
            QCoreApplication::processEvents();
            const QString text = options->lbPageTitle->text();
            EXPECT_FALSE(text.isEmpty());
            options->grab().save(ScreenshotDir() +
                                 QStringLiteral("/options_%1_%2.png").arg(names[language - 1]).arg(row));
        }
        options.reset();
    }
}

TEST_F(Options, EveryOptionsTextIsFilledInAllThreeLanguages) {
    const TUltraLangTable table(QStringLiteral("Options"));
    // A table without keys would make the loop below pass without checking anything.
    ASSERT_FALSE(table.IsEmpty());
    for (const QString& key : table.Keys())
        for (int language = 1; language <= 3; ++language) {
            QString cell;
            // A cell that is absent and one that is present but empty both fail, and the message
            // names the key and the language number.
            EXPECT_TRUE(table.GetCell(key, language, cell) && !cell.isEmpty()) << key.toStdString() << language;
        }
}

}  // namespace
