// The now-playing page on the offscreen platform, in a temporary program
// folder: the page in the main window, where new entries go, deletion while
// a song plays, moves, drops from a file manager, the settings it writes,
// the look of the rows and the throttled status of the play cache.
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/ultradownloadcaches.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "platform/inifile.h"
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/nowplayingpageneeds.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/programstart.h"
#include "support/eventwait.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultratrayicon.h"

#include "shell/shelltestfiles.h"
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <memory>

namespace {

// A back end that opens anything and plays nothing.
class SilentKernel : public TKvoPlayKernelObject {
public:
    // Kind is left to the caller, so a test's factory decides which back end the core believes it
    // got.
    explicit SilentKernel(uint8_t kind) {
        Kind = kind;
        TimerUsed = false;
    }
    // Reports the open as finished before it returns, and does so without looking at the file.
    // That is why tests can check Playing right after PlayIndex, with no wait for a back end.
    bool Open() override {
        TKvoPlayKernelObject::Open();
        DoOpened();
        return true;
    }
};

// Each test runs in its own temporary program folder and works either with a whole main window or
// with a page alone over a core from needs. Entries live in the page's Manager, which the core's
// now-playing list works on too, so a test may change one side and check the other.
class PlayCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: pages, cores and settings made later find their files through the
        // folder entered here. oldConfig keeps what LeaveProgramFolder needs to undo it.
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TKvoPlayCore::RealKernelFactory = [](TKvoPlayCore*) { return std::make_unique<SilentKernel>(2); };
        // Replaced by a function that does nothing, so a window that closes cannot end the test
        // process along with the tests still to run.
        TfmZynPlayer::ExitProcess = [](int) {};
    }
    void TearDown() override {
        // The window and the page go before the core the page was built on, and all three go
        // before the program folder is left, so whatever they do while closing still happens in
        // the temporary folder.
        window.reset();
        page.reset();
        needs.core.reset();
        LeaveProgramFolder(oldConfig);
        TKvoPlayCore::RealKernelFactory = nullptr;
    }
    // The core's now-playing list the page views: the window's, else the
    // page's own.
    TKvoCoreNowPlaying& Now() { return (window ? window->Core() : needs.Core()).NowPlaying(); }
    // A page on its own (no main window).
    TfmPlayCenter* Page() {
        // The old page is destroyed before NewCore is asked for the next core, so no page is left
        // viewing a core that has been replaced. A test may call this repeatedly and gets an empty
        // list each time; pointers from an earlier call are dead afterwards.
        page.reset();
        page = std::make_unique<TfmPlayCenter>(needs.NewCore(), needs);
        page->resize(900, 300);
        return page.get();
    }
    QString MakeFile(const QString& name, const QByteArray& bytes = "x") {
        // The name may contain a subfolder, but that folder must exist already, or the open fails
        // the test. An existing file is overwritten.
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so the bytes are on disk before the caller
        // uses the path.
        f.write(bytes);
        return path;
    }
    // Local entries 0..n-1 over files the silent back end plays.
    void Fill(TfmPlayCenter* p, int n) {
        // Appends to whatever the list holds. Titles and file names start again at 0 with each
        // call, so Fill(p, 3) followed by Fill(p, 100) gives 103 entries, and s0.rm to s2.rm are
        // shared by two entries each.
        for (int i = 0; i < n; ++i) {
            TKvoSimplePlaylistItem* e = p->Manager->AddNewItem();
            e->FilePath = MakeFile(QStringLiteral("s%1.rm").arg(i));
            e->Title = QStringLiteral("song %1").arg(i);
        }
        // The entries went straight into the manager, so the page has to be told to show them.
        p->RefreshList();
    }
    // dir is the program folder and config the configuration home. Both are deleted from disk when
    // the fixture is destroyed.
    QTemporaryDir dir, config;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
    // Declared before page, so that even without TearDown the page would be destroyed before the
    // core it refers to.
    TNowPlayingPageAlone needs;
    std::unique_ptr<TfmPlayCenter> page;
};

TEST_F(PlayCenterTest, MainWindowShowsThePageAndTheTransportReachesTheList) {
    window = std::make_unique<TfmZynPlayer>();
    // Swallows notifications, so the test puts nothing on the desktop.
    window->Notifier = [](const QString&, const QString&) {};
    // Selecting the page builds it at once. Without this the page would not exist until the window
    // has shown its first frame, and PageWidget would give null.
    window->SelectCatalogPage(0);
    auto* p = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), p);
    Fill(p, 3);
    // The window hands out the page through its interface, so the pointer is cast to that
    // interface before the two are compared.
    ASSERT_EQ(window->NowPlaying(), dynamic_cast<TKvoNowPlayingPage*>(p));
    window->TransportBar()->btnPlay->click();
    EXPECT_TRUE(p->Manager->Playing);
    EXPECT_EQ(p->Manager->PlayingIndex, 0);
    EXPECT_TRUE(window->Core().NowPlaying().IsPlaying());
    window->TransportBar()->btnNext->click();
    EXPECT_EQ(p->Manager->PlayingIndex, 1);
    window->TransportBar()->btnPrev->click();
    EXPECT_EQ(p->Manager->PlayingIndex, 0);
    // Reads through the core, to show that it sees the very entries that were added through the
    // page's manager.
    EXPECT_EQ(window->Core().NowPlaying().Entry(0).Title, QStringLiteral("song 0"));
    window->resize(1000, 600);
    window->show();
    // A grab is useful only once the window is really laid out and drawn, hence the wait for
    // exposure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->grab().save(ScreenshotDir() + "/playcenter_mainwindow.png");
    window->hide();
}

// The program's own start: the window comes up with the page it shows, and
// the now-playing, search and download pages follow its first frame. Until
// then the volume is a value that the play kernel takes when it is made.
TEST_F(PlayCenterTest, PagesTheFirstViewDoesNotShowFollowTheFirstFrameAndTakeTheVolume) {
    // Must be set before the window is made, because the volume slider takes its first value from
    // the settings during construction.
    fmGlobalResource->LocalSettings->PlaySet()->PlayVolume = 37;
    window = std::make_unique<TfmZynPlayer>();
    window->Notifier = [](const QString&, const QString&) {};
    for (int hidden : {cpPlayCenter, cpSearchCenter, cpDownloadCenter})
        EXPECT_EQ(window->PageWidget(hidden), nullptr) << hidden;
    EXPECT_NE(window->PageWidget(cpWebBrowser), nullptr);
    // The tray icon follows the first frame too; the window has its icon.
    EXPECT_EQ(window->TrayIcon(), nullptr);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->TransportBar()->tbVolume->value(), 37);
    // Moved before there is a kernel: kept in the settings.
    window->TransportBar()->tbVolume->setValue(45);
    // With no page there is no play core to receive the volume, so the settings carry 45 until one
    // is made. Further down the new PlayCore must report 45, not the 37 the window started with.
    EXPECT_EQ(fmGlobalResource->LocalSettings->PlaySet()->PlayVolume, 45);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The pages are built from the event loop after the first frame, so the test has to keep
    // events running until the now-playing page turns up.
    ASSERT_TRUE(zyntest::WaitFor([this] { return window->PageWidget(cpPlayCenter) != nullptr; }));
    // Checked without another wait: the other hidden pages and the tray icon must be there by the
    // time the now-playing page is.
    EXPECT_NE(window->PageWidget(cpSearchCenter), nullptr);
    EXPECT_NE(window->PageWidget(cpDownloadCenter), nullptr);
    EXPECT_NE(window->TrayIcon(), nullptr);
    auto* p = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Manager->PlayCore->Volume, 45);
    EXPECT_EQ(window->TransportBar()->tbVolume->value(), 45);
    // The play button is bound to the page's play action.
    QAction* actPlay = p->findChild<QAction*>(QStringLiteral("actPlay"));
    ASSERT_NE(actPlay, nullptr);
    int played = 0;
    // Counts the triggers of the action itself. One click must give exactly one, which would fail
    // both for a button that goes round the action and for one that was connected twice.
    QObject::connect(actPlay, &QAction::triggered, window.get(), [&played] { ++played; });
    window->TransportBar()->btnPlay->click();
    EXPECT_EQ(played, 1);
    // Building the hidden pages must not switch the view: the browser page shown at the start is
    // still the current one.
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), window->PageWidget(cpWebBrowser));
}

// Whatever needs the tray icon before the first frame makes it: the window's
// close then goes the way it goes with a tray from the start (offscreen has
// no notification area, so the window is minimised, never hidden).
TEST_F(PlayCenterTest, TheCloseBoxBeforeTheTrayIconExistsMakesItAndKeepsTheWindowReachable) {
    window = std::make_unique<TfmZynPlayer>();
    window->Notifier = [](const QString&, const QString&) {};
    ASSERT_EQ(window->TrayIcon(), nullptr);
    window->show();
    // No events are processed between show and close, so the first frame has not brought the tray
    // icon yet and the close has to make it itself.
    window->close();
    ASSERT_NE(window->TrayIcon(), nullptr);
    EXPECT_FALSE(window->TrayIcon()->Enabled());
    // Qt counts a minimised window as visible, so both checks hold together. A window hidden with
    // no tray icon to bring it back would fail here.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
}

// A transport button pressed before the now-playing page exists builds it
// (with the saved list) and does what it stands for, once.
TEST_F(PlayCenterTest, ATransportClickBeforeTheNowPlayingPageExistsBuildsItAndActsOnce) {
    {
        // A page on its own writes the list file that the window's separate core reads later. The
        // page is gone before the window is made, so the two meet only through the program folder.
        TfmPlayCenter* saved = Page();
        Fill(saved, 3);
        Now().Save();
        page.reset();
    }
    window = std::make_unique<TfmZynPlayer>();
    window->Notifier = [](const QString&, const QString&) {};
    ASSERT_EQ(window->PageWidget(cpPlayCenter), nullptr);
    // The click does three things in one call: it builds the page, loads the three saved entries
    // and starts to play. The checks below follow with no wait.
    window->TransportBar()->btnPlay->click();
    auto* p = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Manager->GetCount(), 3);
    EXPECT_TRUE(p->Manager->Playing);
    // The test does not fix which entry play starts with. It only needs one that has a successor
    // among the three, so index 0 or 1 will do, and the step below cannot run off the end.
    const int first = p->Manager->PlayingIndex;
    ASSERT_GE(first, 0);
    // Now through the page's own action: one step, not two.
    ASSERT_LT(first, 2);
    // If the handler used before the page existed were still connected beside the page's action,
    // this click would move the index by two.
    window->TransportBar()->btnNext->click();
    EXPECT_EQ(p->Manager->PlayingIndex, first + 1);
}

// Where a new entry goes with no position given.
TEST_F(PlayCenterTest, InsertPositionFollowsPlayCompleteMode) {
    // With six entries and index 3 playing, mode 0 inserts right after the playing entry (4), mode
    // 1 at the end (6) and mode 2 in its place (3). With nothing playing, modes 0 and 1 append and
    // mode 2 inserts at the top. The value 7 behaves like mode 1 in both rows.
    struct Case {
        int mode, playing, expected;
    } cases[] = {{0, 3, 4}, {1, 3, 6}, {2, 3, 3}, {7, 3, 6}, {0, -1, 6}, {1, -1, 6}, {2, -1, 0}, {7, -1, 6}};
    for (const Case& c : cases) {
        // A fresh page for each case, since the previous one added an entry and the expected
        // positions count on exactly six.
        TfmPlayCenter* p = Page();
        Fill(p, 6);
        fmGlobalResource->PlayerSettings->Download->PlayCompleteMode = uint8_t(c.mode);
        // Sets the index alone and opens nothing: the position depends on which entry is current,
        // not on a running back end.
        p->Manager->PlayingIndex = c.playing;
        // The id is kept because the index may shift. In mode 2 the new entry takes index 3 and
        // the playing one slides to 4, yet PlayingItem must still be the same entry.
        const quint64 current = c.playing >= 0 ? p->Manager->GetItem(c.playing)->EntryId() : 0;
        TKvoSimplePlaylistItem* e = p->NewEntryAt(-1);
        EXPECT_EQ(p->Manager->IndexOfItem(e), c.expected) << "mode " << c.mode << " playing " << c.playing;
        if (c.playing >= 0) EXPECT_EQ(p->Manager->PlayingItem()->EntryId(), current) << "mode " << c.mode;
        else EXPECT_EQ(p->Manager->PlayingIndex, -1);
    }
}

TEST_F(PlayCenterTest, DeletingRowsKeepsTheCurrentEntry) {
    TfmPlayCenter* p = Page();
    Fill(p, 7);
    Now().PlayIndex(5);
    ASSERT_TRUE(p->Manager->Playing);
    const quint64 current = p->Manager->PlayingItem()->EntryId();
    // Both deleted rows lie above the playing one, so its index drops from 5 to 3 while the entry
    // itself plays on.
    p->DeleteRows({2, 3});
    EXPECT_EQ(p->Manager->GetCount(), 5);
    EXPECT_EQ(p->Manager->PlayingIndex, 3);
    EXPECT_EQ(p->Manager->PlayingItem()->EntryId(), current);
    EXPECT_TRUE(p->Manager->Playing);
    EXPECT_EQ(p->lbPlaylistCount->text(), QStringLiteral("5"));
}

TEST_F(PlayCenterTest, DeletingTheCurrentEntryPlaysTheNextAndNothingAfterTheLast) {
    TfmPlayCenter* p = Page();
    Fill(p, 4);
    Now().PlayIndex(1);
    // Taken before the deletion, because afterwards that entry has moved from index 2 to index 1
    // and can be recognised only by its id.
    const quint64 next = p->Manager->GetItem(2)->EntryId();
    p->DeleteRows({1});
    EXPECT_TRUE(p->Manager->Playing);
    ASSERT_NE(p->Manager->PlayingItem(), nullptr);
    EXPECT_EQ(p->Manager->PlayingItem()->EntryId(), next);

    // Three entries are left, so this plays index 2. Deleting it leaves no successor; the list
    // must stop with index -1 and not go back to the top.
    Now().PlayIndex(p->Manager->GetCount() - 1);
    p->DeleteRows({p->Manager->GetCount() - 1});
    EXPECT_FALSE(p->Manager->Playing);
    EXPECT_EQ(p->Manager->PlayingIndex, -1);
    EXPECT_EQ(p->Manager->GetCount(), 2);
}

TEST_F(PlayCenterTest, DeletingEveryOnlineEntryWhileOnePlaysLeavesNoStaleIndex) {
    TfmPlayCenter* p = Page();
    Fill(p, 2);
    for (int i = 0; i < 3; ++i) {
        TKvoSimplePlaylistItem* e = p->Manager->AddNewItem();
        e->ItemKind = TKvoPlayItemKind::OnlineSong;
        e->Title = QStringLiteral("online %1").arg(i);
        // Loopback addresses, so that even an attempt to open one would stay on this machine.
        e->FilePath = QStringLiteral("http://127.0.0.1:9/none%1.mp3").arg(i);
    }
    p->RefreshList();
    // Set directly and not through PlayIndex, so no online address is opened. The online entries
    // hold indexes 2 to 4, and the middle one is made current: the entry that would follow it, 4,
    // is deleted in the same call.
    p->Manager->PlayingIndex = 3;
    p->Manager->Playing = true;
    // These indexes all refer to the list as it is before the deletion. DeleteRows has to read
    // them that way, though removing one row shifts those below it.
    QList<int> online;
    for (int i = 0; i < p->Manager->GetCount(); ++i)
        if (p->Manager->GetItem(i)->ItemKind == TKvoPlayItemKind::OnlineSong) online << i;
    p->DeleteRows(online);
    EXPECT_EQ(p->Manager->GetCount(), 2);
    EXPECT_EQ(p->Manager->PlayingIndex, -1);
    EXPECT_FALSE(p->Manager->Playing);
}

TEST_F(PlayCenterTest, MovingKeepsTheCurrentEntryAndTheLinkGroups) {
    TfmPlayCenter* p = Page();
    Fill(p, 5);
    Now().PlayIndex(2);
    const quint64 current = p->Manager->PlayingItem()->EntryId();
    const quint64 moved = p->Manager->GetItem(3)->EntryId();
    // Entry 3 changes places with the playing entry 2, so the playing index must rise to 3
    // although the playing entry was not the one selected.
    p->MoveRows({3}, -1);
    EXPECT_EQ(p->Manager->GetItem(2)->EntryId(), moved);
    EXPECT_EQ(p->Manager->PlayingIndex, 3);
    EXPECT_EQ(p->Manager->PlayingItem()->EntryId(), current);
    // The top row cannot go further up; a selected neighbour below it stays too.
    const quint64 top = p->Manager->GetItem(0)->EntryId();
    p->MoveRows({0, 1}, -1);
    EXPECT_EQ(p->Manager->GetItem(0)->EntryId(), top);
}

TEST_F(PlayCenterTest, DropsAcceptOnlyExistingLocalMediaFiles) {
    TfmPlayCenter* p = Page();
    Fill(p, 2);
    const QString known = MakeFile("dropped.mp3");
    const QString unknown = MakeFile("notes.txt");
    // Each address is dropped at row 1, and DropFiles returns how many entries it added. Only the
    // first case adds one; the others fail on the file type, on the missing file and on the
    // address not being local.
    struct Case {
        QUrl url;
        int added;
    } cases[] = {{QUrl::fromLocalFile(known), 1},
                 {QUrl::fromLocalFile(unknown), 0},
                 {QUrl::fromLocalFile(dir.filePath("missing.mp3")), 0},
                 {QUrl(QStringLiteral("http://127.0.0.1/x.mp3")), 0}};
    for (const Case& c : cases) {
        const int before = p->Manager->GetCount();
        EXPECT_EQ(p->DropFiles({c.url}, 1), c.added) << c.url.toString().toStdString();
        EXPECT_EQ(p->Manager->GetCount(), before + c.added);
    }
    // Still the first case's entry at row 1, as the three refused drops changed nothing. Its title
    // is the file name without the extension.
    EXPECT_EQ(p->Manager->GetItem(1)->FilePath, known);
    EXPECT_EQ(p->Manager->GetItem(1)->Title, QStringLiteral("dropped"));

    // Through a real drop on the list's viewport.
    QMimeData mime;
    // The same file once more: a file already in the list is not refused, which is how the count
    // reaches 4 below.
    mime.setUrls({QUrl::fromLocalFile(known)});
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
    // The drop point decides the position. The middle of row 0 puts the new entry at index 0, in
    // front of the one dropped before. The page must be on screen first, or the row has no real
    // place.
    const QPoint at = p->treePlaylist->visualRect(p->Model->index(0, 0)).center();
    // sendEvent delivers the event before it returns, so the accepted flag can be read straight
    // away. The enter event comes before the drop, in the order a real drag has.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p->treePlaylist->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p->treePlaylist->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(p->Manager->GetCount(), 4);
    EXPECT_EQ(p->Manager->GetItem(0)->FilePath, known);
}

TEST_F(PlayCenterTest, SettingsAndListAreWritten) {
    TfmPlayCenter* p = Page();
    Fill(p, 3);
    // Repeat and shuffle exclude each other, but both may be off. The first trigger turns shuffle
    // on and repeat off, the second turns shuffle off and does not bring repeat back.
    p->actSetShuffle->trigger();
    EXPECT_FALSE(p->actSetRepeat->isChecked());
    EXPECT_EQ(p->Manager->PlayCore->Repeat, 0);
    EXPECT_EQ(p->Manager->PlayCore->Shuffle, 1);
    p->actSetShuffle->trigger();  // both off
    EXPECT_FALSE(p->actSetRepeat->isChecked());
    EXPECT_FALSE(p->actSetShuffle->isChecked());
    // Leaves repeat on and shuffle off, which are the values looked for in the saved settings
    // below.
    p->actSetRepeat->trigger();
    Now().PlayIndex(2);
    Now().Save();
    const QString ini = IniText(dir.filePath("ZynPlayer.ini"));
    EXPECT_TRUE(ini.contains("[Playlist]\nPlayingIndex=2")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("PlayRepeated=1")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("PlayShuffled=0")) << ini.toStdString();
    ASSERT_TRUE(QFile::exists(dir.filePath("Playlist.dat")));

    // Read back with the saved index restored, and an index out of range ignored.
    for (int saved : {1, 3}) {
        // The list file holds three entries, so 1 can be restored and 3 is the first index past
        // the end. For that one PlayingIndex must be -1 and not an index to an entry that does not
        // exist.
        TKvoPlayKernelSetting* set = fmGlobalResource->LocalSettings->PlaySet();
        set->LastPlayPosSaved = true;
        set->LastPlayIndex = saved;
        // A new core starts with an empty list, so the three entries counted after Load come from
        // the file and not from the page used above.
        TfmPlayCenter* q = Page();
        Now().Load();
        EXPECT_EQ(q->Manager->GetCount(), 3);
        EXPECT_EQ(q->Manager->PlayingIndex, saved < 3 ? saved : -1);
    }
}

TEST_F(PlayCenterTest, CurrentRowIsBoldAndUnusableRowsSilverWhilePlaying) {
    TfmPlayCenter* p = Page();
    Fill(p, 4);
    Now().PlayIndex(1);
    // The state is written to the entry directly, without a failed play, so the list has to be
    // repainted by hand.
    p->Manager->GetItem(3)->PlayState = kpsFileNotFound;
    p->RepaintList();
    auto font = [&](int r) { return p->Model->data(p->Model->index(r, 0), Qt::FontRole).value<QFont>(); };
    EXPECT_TRUE(font(1).bold());
    EXPECT_FALSE(font(0).bold());
    EXPECT_EQ(p->Model->data(p->Model->index(3, 2), Qt::ForegroundRole).value<QColor>(), QColor(192, 192, 192));
    // An invalid value means the model sets no colour and the view draws the row in its normal
    // one.
    EXPECT_FALSE(p->Model->data(p->Model->index(0, 2), Qt::ForegroundRole).isValid());
    EXPECT_EQ(p->Model->data(p->Model->index(3, TKvoPlaylistModel::colState), Qt::DisplayRole).toString(),
              QStringLiteral("File not Found!"));
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
    // The silver text of row 3 is on screen.
    const QImage shot = p->treePlaylist->viewport()->grab().toImage();
    const QRect r3 = p->treePlaylist->visualRect(p->Model->index(3, 0));
    bool silver = false;
    // One exact match is enough. The edges of letters are blended with the background, but the
    // inside of a stroke keeps the pure colour.
    for (int y = r3.top(); y <= r3.bottom() && !silver; ++y)
        for (int x = r3.left(); x <= r3.right() && !silver; ++x)
            silver = shot.pixelColor(x, y) == QColor(192, 192, 192);
    EXPECT_TRUE(silver);
    p->grab().save(ScreenshotDir() + "/playcenter.png");
    // Bold marks a row that is playing, not merely the current one, so it has to go when play
    // stops.
    p->actStopExecute();
    EXPECT_FALSE(p->Model->data(p->Model->index(1, 0), Qt::FontRole).value<QFont>().bold());
}

TEST_F(PlayCenterTest, BufferingStatusChangesAtMostEveryTwoSeconds) {
    TfmPlayCenter* p = Page();
    Fill(p, 2);
    qint64 now = 10000;
    // The page asks this clock for the time, so the test can let five seconds pass without
    // waiting.
    p->Clock = [&now] { return now; };
    // Each change of the rows' states repaints the list.
    QSignalSpy repaints(window ? &window->Core() : &needs.Core(), &TKvoProgramCore::NowPlayingRowsChanged);
    TUltraDownloadCacheItem* slot = p->Manager->DownloadCaches->Item();
    ASSERT_TRUE(slot && slot->OnBufferingProgress);
    // The callback is called as the cache would call it, at 10.0 s, 10.1 s and so on to 14.9 s.
    // After the repaint at 14.2 s the next one could come no earlier than 16.2 s, which is after
    // the last call.
    for (int i = 0; i < 50; ++i) {
        slot->OnBufferingProgress(slot);
        now += 100;  // 5 s in all
    }
    EXPECT_EQ(repaints.count(), 3);  // at 10.0 s, 12.1 s and 14.2 s
}

}  // namespace

namespace {

// The page in each interface language, with a playing, a failed and an
// online row, saved for people to look at; every column has a title.
TEST_F(PlayCenterTest, PageInEveryLanguage) {
    const std::pair<TUltraLanguage, const char*> languages[] = {{ulEnglish, "en"},
                                                                {ulChineseGB, "gb"},
                                                                {ulChineseBig5, "big5"}};
    for (const auto& [language, name] : languages) {
        // Set before the page is made, so the page is built with its texts in this language.
        TUltraLangDispatcher::SetActiveLanguage(language);
        TfmPlayCenter* p = Page();
        Fill(p, 3);
        TKvoSimplePlaylistItem* online = p->Manager->AddNewItem();
        online->ItemKind = TKvoPlayItemKind::OnlineSong;
        online->Title = QString::fromUtf8("在线歌曲");
        online->FilePath = QStringLiteral("http://127.0.0.1/song.mp3");
        Now().PlayIndex(0);
        // Set after PlayIndex, so starting the first entry cannot overwrite the state. The refresh
        // that follows brings it into the list for the picture.
        p->Manager->GetItem(2)->PlayState = kpsConnectFailed;
        p->RefreshList();
        for (int c = 0; c < TKvoPlaylistModel::ColumnCount; ++c)
            EXPECT_FALSE(p->Model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty()) << c;
        EXPECT_FALSE(p->Model->CellText(p->Manager->GetItem(2), TKvoPlaylistModel::colState).isEmpty());
        // No size was set on this entry, so the cell has to show some text for an unknown one.
        EXPECT_FALSE(p->Model->CellText(online, TKvoPlaylistModel::colSize).isEmpty());
        p->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
        p->grab().save(ScreenshotDir() + QStringLiteral("/playcenter_%1.png").arg(QLatin1String(name)));
        p->hide();
    }
}

}  // namespace

// ---- adding and editing entries

namespace {

// Presses the button of the next message box or ask-problem box. The
// message box's text goes to *Asked, and its picture to the file Shot,
// when given.
void AnswerNextBox(bool Yes, QString* Asked = nullptr, const QString& Shot = QString()) {
    // Call this before the action that opens the box: the box runs its own event loop and the
    // caller is held until it closes, while this timer goes on ticking inside that loop. It lives
    // on the heap because it outlasts this function. If no box opens, it keeps polling and answers
    // whichever comes next, and Asked must still exist then.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Yes, Asked, Shot] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* d = dynamic_cast<TfmAskProblem*>(w)) {
                // Stopped before the click, since the click can run events and a second tick would
                // then answer another box. deleteLater is used because the timer is still inside
                // its own signal here.
                poll->stop();
                poll->deleteLater();
                (Yes ? d->btnYes : d->btnNo)->click();
                return;
            }
            // Buttons are told apart by role and not by caption, so the answer works in every
            // interface language.
            if (auto* box = qobject_cast<QMessageBox*>(w))
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == (Yes ? QMessageBox::YesRole : QMessageBox::NoRole)) {
                        poll->stop();
                        poll->deleteLater();
                        // The text and the picture are taken while the box is still open; the
                        // click closes it.
                        if (Asked) *Asked = box->text();
                        if (!Shot.isEmpty()) box->grab().save(Shot);
                        b->click();
                        return;
                    }
        }
    });
    poll->start(10);
}

}  // namespace

TEST_F(PlayCenterTest, ReCacheAndReSearchLeaveAUserFileAlone) {
    TfmPlayCenter* p = Page();
    const QString own = MakeFile(QStringLiteral("my own song.mp3"), QByteArray(4096, 'a'));
    // The hash shows that the content is untouched, which a check that the file exists would not.
    const QByteArray before = FileSha256(own);
    for (const bool research : {false, true}) {
        p->Manager->Clear(true);
        TKvoSimplePlaylistItem* e = p->Manager->AddNewItem();
        e->FilePath = own;
        e->Title = QStringLiteral("my own song");
        // The keyword lies in the entry's link group. It differs from the title, so the check on
        // what was offered shows which of the two the action uses.
        e->LinkGroups->AddGroupItem()->Result->SearchKeyword = QStringLiteral("old key");
        p->RefreshList();
        // The actions work on the current row, so it has to be set again after the list was
        // rebuilt.
        p->treePlaylist->setCurrentIndex(p->Model->index(0, 0));
        QString offered;
        // Stands in for the input dialog: it records the text the user would have been offered and
        // returns a new one. It refers to this pass's local variables and is therefore set anew in
        // each pass.
        p->InputText = [&](const QString&, const QString& Text) {
            offered = Text;
            return QStringLiteral("new key");
        };
        (research ? p->actReSearchSong : p->actReCacheSong)->trigger();
        EXPECT_EQ(offered, QStringLiteral("old key"));
        EXPECT_EQ(FileSha256(own), before) << (research ? "re-search" : "re-cache");
        if (research) {
            // Searching again takes the entry out of the list, while caching again keeps it under
            // the new key and drops its old links. Neither may touch the file.
            EXPECT_EQ(p->Manager->GetCount(), 0);
        } else {
            ASSERT_EQ(p->Manager->GetCount(), 1);
            EXPECT_EQ(p->Manager->GetItem(0)->Title, QStringLiteral("new key"));
            EXPECT_EQ(p->Manager->GetItem(0)->LinkGroups->GetCount(), 0);
        }
    }
}

// The link count of an entry with several links speaks the interface
// language: no English "of" in the Chinese lists.
TEST_F(PlayCenterTest, TheLinkCountSpeaksTheInterfaceLanguage) {
    TfmPlayCenter* p = Page();
    TKvoSimplePlaylistItem* e = p->Manager->AddNewItem();
    e->Title = QStringLiteral("linked");
    e->LinkGroups->AddGroupItem();
    e->LinkGroups->AddGroupItem();
    // Counted from 0, so 1 is the second link and is shown as 2 of the 2 groups added above.
    e->SelectedLink = 1;
    p->RefreshList();
    struct Case {
        int language;
        const char* text;
    };
    for (const Case c : {Case{ulEnglish, "2 of 2"}, Case{ulChineseGB, "2/2"}, Case{ulChineseBig5, "2/2"}}) {
        // The page is built once and the language changes under it, so the cell text has to be
        // made at the moment it is asked for.
        TUltraLangDispatcher::SetActiveLanguage(c.language);
        EXPECT_EQ(p->Model->index(0, TKvoPlaylistModel::colPlayOther).data().toString(), QString::fromUtf8(c.text))
            << c.language;
    }
    // The active language belongs to the whole process, so it is set back for tests that compare
    // English texts.
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

TEST_F(PlayCenterTest, DeleteSongAndFileTrashesOnlyProgramDownloads) {
    // The trash of the desktop standard lies under this folder, so deleted files land in the
    // test's temporary folder and not in the user's own trash.
    qputenv("XDG_DATA_HOME", QFile::encodeName(config.path()));
    TfmPlayCenter* p = Page();
    // Where a file lies decides what happens to it: the one under Caches in the program folder
    // counts as the program's download, the one beside it as the user's.
    QDir().mkpath(dir.filePath("Caches"));
    const QString cached = MakeFile(QStringLiteral("Caches/cached.rm"), "cache");
    const QString own = MakeFile(QStringLiteral("own.rm"), "mine");
    for (const QString& f : {cached, own}) {
        TKvoSimplePlaylistItem* e = p->Manager->AddNewItem();
        e->FilePath = f;
        e->Title = QFileInfo(f).baseName();
    }
    p->RefreshList();
    p->treePlaylist->selectAll();

    // Armed before the trigger, because trigger does not return until the question is answered.
    AnswerNextBox(false);
    p->actDeleteSongFile->trigger();
    EXPECT_EQ(p->Manager->GetCount(), 2);
    EXPECT_TRUE(QFile::exists(cached));

    AnswerNextBox(true);
    // Playing the first entry makes the deletion take the current one as well. With every entry
    // selected there is no next one to go on with, so play must end at index -1.
    Now().PlayIndex(0);
    p->treePlaylist->selectAll();
    p->actDeleteSongFile->trigger();
    EXPECT_EQ(p->Manager->GetCount(), 0);
    EXPECT_FALSE(p->Manager->Playing);
    EXPECT_EQ(p->Manager->PlayingIndex, -1);
    EXPECT_FALSE(QFile::exists(cached));
    EXPECT_TRUE(QFile::exists(own));
}

// Delete Song && File sends only the files this program downloaded to the
// trash. The question promises no more: it names the user's own files
// that stay and why, in every language (a long list by its first files);
// Yes then takes every selected entry out of the list and keeps those. In
// the window the program's own start builds.
TEST_F(PlayCenterTest, DeleteSongAndFileNamesTheFilesItKeeps) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(config.path()));
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
    ASSERT_TRUE(StartAsTheProgramDoes(window));
    // Runs on every way out, including a failed ASSERT, which returns from the test. The window
    // goes before the program's start is forgotten; TearDown then finds no window left.
    const auto closed = qScopeGuard([this] {
        window.reset();
        ForgetProgramStart();
    });
    window->Notifier = [](const QString&, const QString&) {};
    auto* p = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* name;
        QStringList files;  // in the program folder; those under Caches/ are the program's
        int named;          // own files the question names
        int more;           // own files it only counts
    };
    // Twelve files are two more than the ten the question names, so it has to name many0 to many9
    // and give the other two as a number.
    QStringList many;
    for (int i = 0; i < 12; ++i) many << QStringLiteral("many%1.rm").arg(i);
    const Case cases[] = {{"the program's files only", {"Caches/a.rm", "Caches/b.rm"}, 0, 0},
                          {"the program's and the user's", {"Caches/c.rm", "own1.rm"}, 1, 0},
                          {"the user's only", {"own2.rm", "own3.rm"}, 2, 0},
                          {"many of the user's", many, 10, 2}};
    const QString plainQuestion = p->Lang.GetText(QStringLiteral("PromptDeleteSongFile"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->Manager->Clear(true);
        QDir().mkpath(dir.filePath("Caches"));
        QStringList paths, own;
        for (const QString& f : c.files) {
            paths << MakeFile(f, "song");
            // The folder prefix alone sorts the files, and own keeps the order of the list, which
            // is the order in which the question names them.
            if (!f.startsWith("Caches/")) own << paths.last();
            TKvoSimplePlaylistItem* e = p->Manager->AddNewItem();
            e->FilePath = paths.last();
            e->Title = QFileInfo(f).baseName();
        }
        p->RefreshList();
        // Asks the question and answers No, so the entries stay and the same list can be asked
        // about in the next language. Everything is selected again first, as the action works on
        // the selection.
        const auto ask = [&](const QString& Shot) {
            QString asked;
            p->treePlaylist->selectAll();
            AnswerNextBox(false, &asked, Shot);
            p->actDeleteSongFile->trigger();
            EXPECT_EQ(p->Manager->GetCount(), paths.size()) << "No deleted entries";
            return asked;
        };
        QString english;
        // English comes last, so its text is at hand for the check after the loop and the rest of
        // the pass runs in English.
        for (int language : {ulChineseGB, ulChineseBig5, ulEnglish}) {
            TUltraLangDispatcher::SetActiveLanguage(language);
            const QString asked =
                ask(&c == &cases[1] ? ScreenshotDir() + QStringLiteral("/playcenter_deletefiles_%1.png").arg(language)
                                    : QString());
            if (own.isEmpty()) {
                EXPECT_EQ(asked, p->Lang.GetText(QStringLiteral("PromptDeleteSongFile"))) << language;
                continue;
            }
            EXPECT_NE(asked, p->Lang.GetText(QStringLiteral("PromptDeleteSongFile")))
                << language << ": the question promises every file";
            // Compares whole paths with their extension, so many1.rm is not found by mistake
            // inside many10.rm. The first c.named files must appear and the later ones must not.
            for (int i = 0; i < own.size(); ++i)
                EXPECT_EQ(asked.contains(own[i]), i < c.named) << language << " " << own[i].toStdString();
            for (const QString& path : paths) {
                if (!own.contains(path)) {
                    EXPECT_FALSE(asked.contains(path)) << path.toStdString();
                }
            }
            if (c.more) {
                // The blank after the number matters: a plain 2 would also be found in the path of
                // many2.rm.
                EXPECT_TRUE(asked.contains(QString::number(c.more) + QLatin1Char(' '))) << asked.toStdString();
            }
            if (language == ulEnglish) {
                english = asked;
            } else {
                // 程, of the program's name for itself in both Chinese texts.
                EXPECT_TRUE(asked.contains(QChar(0x7A0B))) << "not in Chinese: " << asked.toStdString();
            }
        }
        if (!own.isEmpty()) {
            // The reason: they are not the program's downloads.
            EXPECT_TRUE(english.contains("not this program's downloads") || english.contains("not its downloads"))
                << english.toStdString();
        }
        // Three times No has been answered by now, and every file must still be there before Yes
        // is tried.
        for (const QString& path : paths) ASSERT_TRUE(QFile::exists(path)) << "No deleted a file";

        p->treePlaylist->selectAll();
        AnswerNextBox(true);
        p->actDeleteSongFile->trigger();
        EXPECT_EQ(p->Manager->GetCount(), 0);
        // One comparison covers both halves: a user's file must still exist, and one of the
        // program's must be gone.
        for (const QString& path : paths) EXPECT_EQ(QFile::exists(path), own.contains(path)) << path.toStdString();
    }
    // If the text were missing, the comparisons with it above would prove nothing.
    EXPECT_FALSE(plainQuestion.isEmpty());
}

// A finished download deleted with its file from the list leaves the core's
// finished catalog (saved) for the trash, with no window and no download
// page built.
TEST_F(PlayCenterTest, AFinishedDownloadDeletedWithItsFileLeavesTheCoresCatalog) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(config.path()));
    // Set before the page and its core are made. The job's final path must lie in this folder,
    // which is checked below before a file is written there.
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = dir.filePath("Songs") + "/";
    TfmPlayCenter* p = Page();
    TKvoCoreDownloads& downloads = needs.Core().Downloads();
    downloads.Load();
    TKvoOnlineSongLinkDataItem result;
    result.Title = QStringLiteral("Finished");
    result.Artist = QStringLiteral("Band");
    // The job needs an address to be accepted, but nothing is downloaded: the test writes the
    // finished file itself.
    result.AddUrl(QStringLiteral("http://127.0.0.1:1/finished.rm"), QString(), 10, 1.0f);
    QString why;
    TUltraMultiLinkDownloadItem* job = downloads.AddSearchResultJob(&result, why);
    ASSERT_NE(job, nullptr) << why.toStdString();
    const QString finished = job->GetFinalPath();
    ASSERT_TRUE(finished.startsWith(dir.filePath("Songs") + "/")) << finished.toStdString();
    // The final path may lie in a subfolder of the target folder, so the whole path is created.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(finished).absolutePath()));
    {
        // The inner block closes the file before the job is moved to the finished catalog.
        QFile file(finished);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("song");
    }
    job->SetTargetPath(finished);
    downloads.MoveJobToCompleted(job);
    ASSERT_EQ(downloads.CatalogMan->CompleteCatalog()->GetCount(), 1);
    // The argument is the index in the finished catalog and the result the index in the
    // now-playing list; both are 0, as each holds just this one.
    ASSERT_EQ(Now().AddFinishedDownloadEntry(0), 0);

    p->DeleteSongFiles({0});
    EXPECT_EQ(p->Manager->GetCount(), 0);
    EXPECT_EQ(downloads.CatalogMan->CompleteCatalog()->GetCount(), 0) << "the finished catalog still lists it";
    EXPECT_FALSE(QFile::exists(finished));
    // The file was moved and not erased: it lies in the trash's files folder under the folder set
    // at the top of the test.
    EXPECT_TRUE(QFile::exists(config.filePath("Trash/files/" + QFileInfo(finished).fileName())));
}

TEST_F(PlayCenterTest, DeleteAsksFirstWhenTheSettingSaysSo) {
    TfmPlayCenter* p = Page();
    Fill(p, 3);
    fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = true;
    p->treePlaylist->selectionModel()->select(p->Model->index(1, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    AnswerNextBox(false);
    p->actDeleteSong->trigger();
    EXPECT_EQ(p->Manager->GetCount(), 3);
    AnswerNextBox(true);
    // The row is not selected again, so the No above must have kept the selection as well as the
    // entries.
    p->actDeleteSong->trigger();
    ASSERT_EQ(p->Manager->GetCount(), 2);
    EXPECT_EQ(p->Manager->GetItem(1)->Title, QStringLiteral("song 2"));
}

TEST_F(PlayCenterTest, SearchResultsAndLibrarySongsBecomeEntries) {
    TfmPlayCenter* p = Page();
    Fill(p, 2);
    // A result without any address has no link 0 to play, so the call must return -1 and leave the
    // list as it was.
    TKvoOnlineSongLinkDataItem none;
    EXPECT_EQ(p->AddSearchResult(QStringLiteral("k"), &none, 0, "t", "a", "b", 0, false), -1);
    EXPECT_EQ(p->Manager->GetCount(), 2);

    TKvoOnlineSongLinkDataItem r;
    r.Title = QStringLiteral("Found");
    r.AddUrl(QStringLiteral("http://127.0.0.1:9/found.mp3"), QString(), 10, 1.0f);
    // In this mode new entries go to the end, which makes the expected index 2 after the two
    // filled ones.
    fmGlobalResource->PlayerSettings->Download->PlayCompleteMode = 1;
    const int at = p->AddSearchResult(QStringLiteral("found key"), &r, 0, "Found", "Singer", "", 1000, false);
    ASSERT_EQ(at, 2);
    const TKvoSimplePlaylistItem* e = p->Manager->GetItem(at);
    EXPECT_EQ(e->ItemKind, TKvoPlayItemKind::OnlineSong);
    EXPECT_EQ(e->FilePath, QStringLiteral("http://127.0.0.1:9/found.mp3"));
    EXPECT_EQ(e->SelectedLink, 0);
    EXPECT_EQ(e->KeywordText(), QStringLiteral("found key"));
}

TEST_F(PlayCenterTest, HeaderSortKeepsTheCurrentEntryCurrent) {
    TfmPlayCenter* p = Page();
    Fill(p, 4);
    // The titles are changed on the entries directly, and the sort has to work from them and not
    // from what the list last showed.
    p->Manager->GetItem(0)->Title = QStringLiteral("delta");
    p->Manager->GetItem(1)->Title = QStringLiteral("Alpha");
    p->Manager->GetItem(2)->Title = QStringLiteral("charlie");
    p->Manager->GetItem(3)->Title = QStringLiteral("Bravo");
    Now().PlayIndex(2);
    const quint64 current = p->Manager->PlayingItem()->EntryId();
    // Emitting the header's signal does what a click on the column would do, without having to
    // find its place on the screen.
    emit p->treePlaylist->header()->sectionClicked(TKvoPlaylistModel::colTitle);
    QStringList titles;
    for (int i = 0; i < p->Manager->GetCount(); ++i) titles << p->Manager->GetItem(i)->Title;
    EXPECT_EQ(titles, (QStringList{"Alpha", "Bravo", "charlie", "delta"}));
    EXPECT_EQ(p->Manager->PlayingIndex, 2);
    EXPECT_EQ(p->Manager->PlayingItem()->EntryId(), current);
    // A second click on the same column reverses the order. The playing entry, charlie, moves from
    // index 2 to 1 there, so this is the step where an index that failed to follow would show.
    emit p->treePlaylist->header()->sectionClicked(TKvoPlaylistModel::colTitle);
    EXPECT_EQ(p->Manager->GetItem(0)->Title, QStringLiteral("delta"));
    EXPECT_EQ(p->Manager->PlayingItem()->EntryId(), current);
}

// ------------------------------------------------------------------ link search hand-overs

namespace {
// The hand-over the link search makes of its request: a copy with the
// request's serial and the links it accepted.
std::unique_ptr<TKvoSongSearchCacheItem> HandOver(TKvoSongSearchCaches& caches, const QStringList& urls) {
    auto copy = std::make_unique<TKvoSongSearchCacheItem>();
    // Copies the request as it is now, so a test has to set its Serial before calling this. With
    // no addresses the copy has no groups, which stands for a search that found nothing.
    caches.Request->AssignTo(copy.get());
    for (const QString& url : urls) {
        TKvoOnlineSongLinkDataItem& r = *copy->Groups->AddGroupItem()->Result;
        r.AddUrl(url, QString(), 10, 1.0f);
        r.Title = QStringLiteral("Sea");
        r.FileSize = 1100000;
    }
    return copy;
}
}  // namespace

TEST_F(PlayCenterTest, AFinishedLinkSearchGoesToTheEntryItWasMadeFor) {
    TfmPlayCenter* p = Page();
    TKvoSongSearchCaches caches;
    p->Manager->SearchCaches = &caches;
    TKvoSimplePlaylistItem* e = p->Manager->AddKeywordItem(QStringLiteral("Sea"), -1);
    // Ties the entry to the request. The request object is reused for one song after another, so
    // this pointer alone cannot tell whose result arrives; the serial decides.
    e->SearchItem = caches.Request.get();
    caches.Request->Serial = 7;
    const QString url = QStringLiteral("http://127.0.0.1:9/sea.mp3");

    struct Case {
        const char* name;
        quint64 serial;
        int index;
    };
    // A copy from an earlier request (the search went on to another song
    // since) is not this entry's; the copy of its own request is.
    for (const Case c : {Case{"earlier request", 6, -1}, Case{"its request", 7, 0}}) {
        SCOPED_TRACE(c.name);
        auto copy = HandOver(caches, {url});
        // Replaces the serial that HandOver copied. 6 does not match the request's 7 and is turned
        // away with -1, while 7 is taken for the entry at index 0.
        copy->Serial = c.serial;
        EXPECT_EQ(Now().SearchCacheDone(copy.get()), c.index);
    }
    // One group only, from the second pass, so the copy that was turned away left nothing behind.
    // The first link's address has become the entry's path, and the entry no longer waits for a
    // search.
    EXPECT_EQ(e->LinkGroups->GetCount(), 1);
    EXPECT_EQ(e->FilePath, url);
    EXPECT_EQ(e->SearchItem, nullptr);
    EXPECT_EQ(e->PlayState, kpsNone);
}

TEST_F(PlayCenterTest, ASearchThatFoundNothingMovesOnAndIsNotRepeated) {
    TfmPlayCenter* p = Page();
    TKvoSongSearchCaches caches;
    p->Manager->SearchCaches = &caches;
    TKvoSimplePlaylistItem* e = p->Manager->AddKeywordItem(QStringLiteral("Nothing Here"), -1);
    Fill(p, 1);
    ASSERT_EQ(p->Manager->IndexOfItem(e), 0);
    // The keyword entry plays and waits for its links.
    p->Manager->PlayingIndex = 0;
    p->Manager->Playing = true;
    e->SearchItem = caches.Request.get();
    e->PlayState = kpsSearching;
    caches.Request->Serial = 3;

    auto failed = HandOver(caches, {});
    // 0 and not -1: the result was matched to its entry, although it brought no links.
    EXPECT_EQ(Now().SearchCacheDone(failed.get()), 0);
    EXPECT_EQ(e->PlayState, kpsLinkNotFound);
    // The list goes on with the next entry after the search has ended.
    ASSERT_TRUE(zyntest::WaitFor([&] { return p->Manager->PlayingIndex == 1; }));
    EXPECT_EQ(e->PlayState, kpsLinkNotFound);
    EXPECT_EQ(p->Model->index(0, TKvoPlaylistModel::colState).data().toString(),
              p->Lang.GetText(QStringLiteral("PlayState_ValidLinkNotFound")));
    // Looking for the next entry to search passes it by.
    p->Manager->StartCaches();
    // Gives a search that was put off a chance to start; without the pause the checks below could
    // pass too early.
    zyntest::Pump(50);
    EXPECT_TRUE(caches.PendingKeyword.isEmpty());
    EXPECT_EQ(e->SearchItem, nullptr);
}

TEST_F(PlayCenterTest, TheMainWindowJoinsTheListToTheSearchPagesLinkSearch) {
    window = std::make_unique<TfmZynPlayer>();
    window->Notifier = [](const QString&, const QString&) {};
    window->SelectCatalogPage(0);
    auto* p = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(p, nullptr);
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_NE(search, nullptr);
    TKvoSongSearchCaches* caches = search->Modules()->SearchCaches.get();
    ASSERT_NE(caches, nullptr);
    // Both pages must share one link search, or a result would reach a list that never asked for
    // it.
    EXPECT_EQ(p->Manager->SearchCaches, caches);
    EXPECT_TRUE(p->Manager->OnSendSongToDownloadFolder);
    // The play-directly settings reach the link search.
    EXPECT_EQ(caches->CacheCheckStopTickCount,
              int(fmGlobalResource->PlayerSettings->DirectPlay->CacheCheckStopTickCount));
    EXPECT_EQ(caches->MinValidResultSongCount, fmGlobalResource->PlayerSettings->DirectPlay->MinValidResultSongCount);

    TKvoSimplePlaylistItem* e = p->Manager->AddKeywordItem(QStringLiteral("Sea"), -1);
    e->SearchItem = caches->Request.get();
    caches->Request->Serial = 11;
    // A request made for a download is not the list's.
    auto forDownload = HandOver(*caches, {QStringLiteral("http://127.0.0.1:9/a.mp3")});
    // The copy carries the same serial as the entry's request, so the caller alone keeps its link
    // out of the list.
    forDownload->Caller = TKvoSearchCaller::Downloads;
    ASSERT_TRUE(caches->OnValidItem);
    // Called as the link search would call it. The handler gets a plain pointer, and the test
    // keeps ownership of the copy.
    caches->OnValidItem(caches, forDownload.get());
    EXPECT_EQ(e->LinkGroups->GetCount(), 0);
    auto forPlay =
        HandOver(*caches, {QStringLiteral("http://127.0.0.1:9/a.mp3"), QStringLiteral("http://127.0.0.1:9/b.mp3")});
    caches->OnValidItem(caches, forPlay.get());
    // Each address becomes a link group of its own, and the first one is what the entry will play.
    EXPECT_EQ(e->LinkGroups->GetCount(), 2);
    EXPECT_EQ(e->FilePath, QStringLiteral("http://127.0.0.1:9/a.mp3"));
}

TEST_F(PlayCenterTest, TheListScrollsByTheSkinsBars) {
    TfmPlayCenter* p = Page();
    // Shown first, because scroll ranges come from the laid-out size of the view.
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
    auto* vert = p->findChild<QScrollBar*>(QStringLiteral("sbPlaylistVert"));
    ASSERT_NE(vert, nullptr);
    Fill(p, 3);
    // The ranges are worked out again when events run, so the bar's state counts only after this.
    QApplication::processEvents();
    EXPECT_FALSE(vert->isVisible()) << "three rows fit";
    Fill(p, 100);
    QApplication::processEvents();
    ASSERT_TRUE(vert->isVisible());
    // The view's own bar stays hidden but still holds the scroll position, and the skin's bar
    // drives it. The two must therefore agree on the value.
    EXPECT_FALSE(p->treePlaylist->verticalScrollBar()->isVisible());
    vert->setValue(vert->maximum());
    EXPECT_EQ(p->treePlaylist->verticalScrollBar()->value(), vert->maximum());
    // The second fill added to the three rows, so 102 is the last of 103.
    EXPECT_FALSE(p->treePlaylist->visualRect(p->Model->index(102, 0)).isEmpty());
}

TEST_F(PlayCenterTest, TheListKeepsTheCoresLinkSearchWhenTheSearchPageGoesFirst) {
    window = std::make_unique<TfmZynPlayer>();
    window->Notifier = [](const QString&, const QString&) {};
    window->SelectCatalogPage(0);
    auto* p = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->Manager->SearchCaches, nullptr);
    // An entry whose links are being searched.
    Now().AddKeyword(QStringLiteral("Sea Beyond"), true, true);
    // Destroys the search page while the list still has an entry in search, an order that normal
    // closing need not produce.
    delete window->PageWidget(cpSearchCenter);
    // The link search is the core's, not the page's: it outlives the page.
    EXPECT_EQ(p->Manager->SearchCaches, window->Core().Searches().Modules->SearchCaches.get());
    // Stopping and closing the window reach no freed link search.
    p->actStopExecute();
    window.reset();
}

// A play counts on its library song, and the count is a change the library
// saves: the library is marked changed, so the close writes it.
TEST_F(PlayCenterTest, APlayOfALibrarySongMarksTheLibraryChanged) {
    const QString wav = dir.filePath(QStringLiteral("tone.wav")), mp3 = dir.filePath(QStringLiteral("library.mp3"));
    // The song is a real MP3 made from a one-second tone. ffmpeg and lame must be on the path;
    // when one cannot be started, execute returns a nonzero value and the test fails here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-ac", "2", wav}),
              0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("lame"), {"--quiet", "-b", "128", wav, mp3}), 0);
    // The page's core's library, in the program folder.
    TfmPlayCenter* p = Page();
    TKvoCoreLibrary& library = needs.Core().Library();
    library.BeginOpenLibrary();
    library.OpenLibrary();
    TKvoSongsManager& songs = *library.SongsManager;
    // Saved only when asked: the autosave clock stands still.
    songs.TickCount = [] { return 1000u; };
    songs.AutoSaveInterval = 24 * 3600 * 1000;
    ASSERT_NE(songs.AddFile(mp3, false), nullptr);
    TKvoSongItem* song = library.Media()->FindSongByFileName(mp3);
    ASSERT_NE(song, nullptr);
    // Adding the file changed the library, so it is saved first to start from an unchanged state.
    // The save may still be running when the call returns, hence the wait before the mark is read.
    songs.SaveIfModified(false);
    songs.WaitForSave();
    ASSERT_FALSE(songs.DataModified());

    const int at = p->AddLibrarySong(song, -1);
    ASSERT_GE(at, 0);
    Now().PlayIndex(at);
    // The count is raised some time after play begins, so it is waited for; the mark is checked
    // once the count is there.
    ASSERT_TRUE(zyntest::WaitFor([&] { return song->PlayCount == 1; }));
    EXPECT_TRUE(songs.DataModified());
    // The page goes first, as its list holds an entry made from a song of the library that is
    // about to close.
    page.reset();
    library.CloseLibrary();
}
