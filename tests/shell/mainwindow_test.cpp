// The main window on the offscreen platform, in a temporary program folder,
// started as the program starts it with all its real pages: its placement,
// catalog and page routing, search box, volume and shutdown.
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "library/kvosynchronizecenter.h"
#include "platform/desktopshell.h"
#include "platform/inifile.h"
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchmodules.h"
#include "shell/common/mainformats.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/finisheddownload.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/messages/fmmessagescenter.h"
#include "shell/pages/browser/fmwebbrowser.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/pages/sync/fmsynccenter.h"
#include "shell/pages/sync/syncitemmodel.h"
#include "shell/programstart.h"
#include "support/eventwait.h"
#include "support/screenshots.h"
#include "support/testservers.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultraballoonhint.h"
#include "widgets/ultrapanels.h"
#include <QHeaderView>
#include <QTreeView>
#include <functional>

#include "shell/shelltestfiles.h"
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The section's lines as written (without the header).
QStringList SectionLines(const QString& ini, const QString& section) {
    QStringList out;
    bool in = false;
    for (const QString& line : ini.split('\n')) {
        if (line.startsWith('[')) {
            in = line == '[' + section + ']';
            continue;
        }
        if (in && !line.trimmed().isEmpty()) out << line.trimmed();
    }
    return out;
}

// Installed on the application before the program starts, so it runs after
// the program's own filters: it takes the application's quit event, which
// would otherwise end every later event loop of this test program.
struct AfterTheProgramsFilters : QObject {
    int seen = 0;
    AfterTheProgramsFilters() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Quit || Watched != QCoreApplication::instance()) return false;
        ++seen;
        return true;
    }
};

class MainWindow : public ::testing::Test {
protected:
    QTemporaryDir dir, config, downloads, music;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
    QList<QPair<QString, QString>> balloons;
    QList<int> exits;

    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [this](int code) { exits << code; };
        NewUser();
    }
    void TearDown() override {
        window.reset();
        ForgetProgramStart();
        LeaveProgramFolder(oldConfig);
    }
    // A user who turned the tips off and downloads into a folder of the test.
    void NewUser() {
        fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
        fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = downloads.path() + "/";
    }
    QString IniPath() const { return dir.filePath("ZynPlayer.ini"); }
    // A new start of the program with this settings file.
    void Restart(const QString& iniText) {
        window.reset();
        ForgetProgramStart();
        FreeGlobalResource();
        IniFile::FlushAll();
        WriteIni(iniText);
        CreateGlobalResource();
        NewUser();
    }
    void WriteIni(const QString& text) {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toLatin1());
    }
    // The program started as its main starts it.
    void Open() {
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [this](const QString& t, const QString& m) { balloons << qMakePair(t, m); };
    }
    TKvoSongsManager* Songs() const { return window->Core().Library().SongsManager.get(); }
    TKvoMediaManager* Media() const { return Songs()->LocalMan()->MediaManager.get(); }
    TKvoSimplePlaylistManager* NowPlaying() const {
        return window->NowPlaying() ? window->Core().NowPlaying().NowPlayingList.get() : nullptr;
    }
    TfmPlayCenter* PlayPage() const { return dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter)); }
    TfmSearchCenter* SearchPage() const { return dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter)); }
    TfmDownloadCenter* DownloadsPage() const {
        return dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    }
    // A tagged MP3 in the test's music folder (empty when a tool is missing).
    QString Song(const QString& Title, int Seconds = 1) {
        return MakeTaggedSong(music.path(), QString(Title).replace(' ', '_'), Title, "Band", Seconds);
    }
    QRect Primary() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    bool BalloonShown(const QString& key) const {
        const QString text = window->Lang.GetText(key);
        for (const auto& b : balloons)
            if (b.second.startsWith(text.left(text.indexOf('%') < 0 ? text.size() : text.indexOf('%')))) return true;
        return false;
    }
    // The catalog's open editor (a closed one may linger until deleted).
    QLineEdit* Editor() const {
        for (QLineEdit* e : window->Catalog()->treeCatalog->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    }
    void ClickCatalog(const QModelIndex& index) {
        window->Catalog()->treeCatalog->scrollTo(index);
        const QRect r = window->Catalog()->treeCatalog->visualRect(index);
        QTest::mouseClick(window->Catalog()->treeCatalog->viewport(), Qt::LeftButton, {}, r.center());
    }
};

TEST_F(MainWindow, FirstStartIsCentredAtDefaultSizeAndQuitSavesTheLastNormalBounds) {
    DesktopShell::SetFileManagerAsker(nullptr);
    ASSERT_NO_FATAL_FAILURE(Open());
    // "Show in folder" asks the desktop's file manager in the program.
    EXPECT_TRUE(DesktopShell::HasFileManagerAsker());
    // Centred on the primary screen (the platform may add a frame's margin).
    EXPECT_EQ(window->size(), QSize(960, 700));
    EXPECT_LE((window->geometry().center() - Primary().center()).manhattanLength(), 4);
    EXPECT_FALSE(window->isMaximized());
    window->setGeometry(40, 50, 760, 540);  // below the minimum height: stops at 550
    QCoreApplication::processEvents();
    window->CloseProgram();
    ASSERT_EQ(exits, QList<int>{0});
    EXPECT_EQ(SectionLines(IniText(IniPath()), "MainFormState"),
              (QStringList{"WindowState=0", "Left=40", "Top=50", "Width=760", "Height=550", "Saved=1"}));
}

TEST_F(MainWindow, SavedBoundsAreRestoredMaximisedOrMendedToTheScreens) {
    const QRect area = Primary();
    struct Case {
        const char* what;
        QString state;
        QRect expected;
        bool maximised;
    };
    const Case cases[] = {
        {"as saved", "WindowState=0\nLeft=20\nTop=30\nWidth=760\nHeight=560\n", QRect(20, 30, 760, 560), false},
        {"maximised", "WindowState=2\nLeft=20\nTop=30\nWidth=760\nHeight=560\n", QRect(20, 30, 760, 560), true},
        {"on a removed screen", "WindowState=0\nLeft=5000\nTop=40\nWidth=760\nHeight=560\n",
         QRect(area.left() + (area.width() - 960) / 2, area.top() + (area.height() - 700) / 2, 960, 700), false},
        {"below the minimum", "WindowState=0\nLeft=30\nTop=40\nWidth=200\nHeight=100\n", QRect(30, 40, 750, 550),
         false},
    };
    for (const Case& c : cases) {
        Restart("[MainFormState]\n" + c.state + "Saved=1\n");
        ASSERT_NO_FATAL_FAILURE(Open());
        // Shown, the platform may add a frame's margin.
        const QRect shown = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
        EXPECT_EQ(shown.size(), c.expected.size()) << c.what;
        EXPECT_LE((shown.topLeft() - c.expected.topLeft()).manhattanLength(), 4) << c.what;
        EXPECT_EQ(bool(window->windowState() & Qt::WindowMaximized), c.maximised) << c.what;
    }
}

TEST_F(MainWindow, QuitWhileMaximisedKeepsTheNormalBoundsAndTheState) {
    Restart("[MainFormState]\nWindowState=0\nLeft=20\nTop=30\nWidth=760\nHeight=560\nSaved=1\n");
    ASSERT_NO_FATAL_FAILURE(Open());
    window->showMaximized();
    QCoreApplication::processEvents();
    window->CloseProgram();
    EXPECT_EQ(SectionLines(IniText(IniPath()), "MainFormState"),
              (QStringList{"WindowState=2", "Left=20", "Top=30", "Width=760", "Height=560", "Saved=1"}));
}

// The names of the files written into Folders while Run runs, in the order
// the kernel saw them written (each name once, at its first write).
QStringList FilesWrittenDuring(const QStringList& Folders, const std::function<void()>& Run) {
    QStringList names;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return names;
    for (const QString& folder : Folders) {
        if (inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) <
            0) {
            ::close(fd);
            return names;
        }
    }
    Run();
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // A file written anonymously and linked in afterwards shows as
            // "#<inode>" until it gets its name.
            const QString name = e->len ? QString::fromLocal8Bit(e->name) : QString();
            if (!name.isEmpty() && !name.startsWith('#') && !names.contains(name)) names << name;
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return names;
}

// Quit saves the downloads, stops the searches, saves now playing and then
// closes the library, in that order, though a step before them fails; a
// second request runs nothing twice.
TEST_F(MainWindow, ShutdownSavesInOrderEvenWhenAStepFailsAndAlwaysEnds) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Something for each step to save: a download, a now-playing entry, a
    // playlist of the library (each may be written at once, too).
    TKvoOnlineSongLinkDataItem result;
    result.Title = "Queued";
    result.SearchKeyword = "queued";
    result.AddUrl("http://127.0.0.1:1/q.mp3", "http://127.0.0.1:1/q.mp3", 10, 1.0f);
    QString why;
    ASSERT_NE(window->Core().Downloads().DownloadSearchResult(&result, downloads.filePath("Queued.MP3"), why), 0u)
        << why.toStdString();
    ASSERT_GE(window->Core().NowPlaying().AddKeyword("kept entry", false, true), 0);
    // The search page's timer runs while it searches: the searches step stops it.
    auto* searching = window->PageWidget(cpSearchCenter)->findChild<QTimer*>("tmSearch");
    ASSERT_NE(searching, nullptr);
    searching->start(3600 * 1000);
    window->SearchBox()->cbSearchSong->addItem("kept keyword");
    // The search history's step fails.
    window->SearchBox()->Histories()->HistoryCount = -1;
    zyntest::Pump(50);
    // The library writes a change a while after it; one made just before
    // the quit is written by its close. That while is made to outlast any
    // run of this test, a slow one too (a sanitizer build): the library's
    // clock stands still once a save it owes at once is done.
    Songs()->AutoSaveInterval = 24 * 3600 * 1000;
    Songs()->TickCount = [] { return 1000u; };
    Songs()->SetDataModified(true);
    ASSERT_TRUE(zyntest::WaitFor([this] { return !Songs()->SaveRunning(); }, 60000));
    ASSERT_GE(Songs()->CreatePlaylist("Night"), 0);
    // The library's data files have a folder of their own.
    const QStringList written = FilesWrittenDuring({dir.path(), TKvoMediaManager::LibraryPath()}, [this] {
        window->CloseProgram();
        window->CloseProgram();  // a second request runs nothing twice
    });
    // The downloads step writes the catalog of finished downloads, the
    // now-playing step its list, closing the library its playlists.
    const QStringList order{"LocalDownMan.dat", "Playlist.dat", "AllPlaylistLinks.dat"};
    QStringList steps;
    for (const QString& name : written)
        if (order.contains(name)) steps << name;
    EXPECT_EQ(steps, order) << written.join(' ').toStdString();
    EXPECT_FALSE(searching->isActive());
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_TRUE(SectionLines(IniText(IniPath()), "SearchKeyList").join('\n').contains("kept keyword"));
}

// Each settings file reaches the disk once at quit, however many save steps
// wrote into it (the kernel's own account of the folder, through inotify).
TEST_F(MainWindow, QuitWritesTheSettingsFileOnceAfterAllTheSteps) {
    ASSERT_NO_FATAL_FAILURE(Open());
    window->EnsureAllCenters();
    window->SearchBox()->cbSearchSong->addItem("kept keyword");
    QCoreApplication::processEvents();
    ASSERT_TRUE(IniFile::FlushAll());
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, QFile::encodeName(dir.path()).constData(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    window->CloseProgram();
    EXPECT_EQ(exits, QList<int>{0});
    int writes = 0;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->len && QString::fromLocal8Bit(e->name) == "ZynPlayer.ini") ++writes;
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    EXPECT_EQ(writes, 1);
    // Every step's part is in it.
    const QString text = IniText(IniPath());
    EXPECT_TRUE(SectionLines(text, "MainFormState").contains("Saved=1"));
    EXPECT_TRUE(SectionLines(text, "SearchKeyList").join('\n').contains("kept keyword"));
}

// Presses a button of the quit question as soon as it is on screen.
void AnswerQuestion(bool Yes) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Yes] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TfmAskProblem*>(w); d && d->isVisible()) {
                poll->stop();
                poll->deleteLater();
                (Yes ? d->btnYes : d->btnNo)->click();
                return;
            }
    });
    poll->start(10);
}

TEST_F(MainWindow, QuitAsksFirstAndNoKeepsTheProgramRunning) {
    ASSERT_NO_FATAL_FAILURE(Open());
    fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = true;
    AnswerQuestion(false);
    window->findChild<QAction*>("actQuit")->trigger();
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram);
    EXPECT_FALSE(fmUltraGlobalRes->ProgramClosing());
    AnswerQuestion(true);
    window->findChild<QAction*>("actQuit")->trigger();
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(MainWindow, CloseBoxNeverQuitsAndNeverHidesWithoutATray) {
    ASSERT_NO_FATAL_FAILURE(Open());
    window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(exits.isEmpty());
    // No tray on this platform: the window is minimised, still reachable.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    // What it says is what became of the window: no icon to double-click
    // (it used to say so, and the notification-area text is now only for a
    // window that went there).
    EXPECT_TRUE(BalloonShown("PromptMsg_MinimizeAppNoTray"));
    EXPECT_FALSE(BalloonShown("PromptMsg_MinimizeApp"));
    window->ReShowWindow();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->findChild<QAction*>("actShowMainWindow")->isChecked());
}

// The session manager asks at every checkpoint of a running session and
// before a log-off that may still be cancelled: the program goes on (only a
// later close quits it). When the session really ends (Qt turns the session
// manager's last word into the application's quit event) it saves and ends.
// The question is put through the application's own session manager.
TEST_F(MainWindow, ASessionQuestionKeepsTheProgramRunningAndTheRealEndSavesAndEnds) {
    // Last of the application's event filters: it keeps the quit event from
    // ending this test program's event loops for good, after the program's
    // own filters have seen it.
    AfterTheProgramsFilters quitEnds;
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* manager = app->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    for (int checkpoint = 0; checkpoint < 2; ++checkpoint) emit app->commitDataRequest(*manager);
    QCoreApplication::processEvents();
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->ShutdownDone());
    EXPECT_TRUE(fmUltraGlobalRes->ProgramClosing());
    IniFile::FlushAll();
    EXPECT_FALSE(SectionLines(IniText(IniPath()), "MainFormState").contains("Saved=1"));
    // Still at work: a page switch goes on as ever.
    window->findChild<QAction*>("miSwitchToSearch")->trigger();
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget()->objectName(), "fmSearchCenter");

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(app, &quit);
    EXPECT_EQ(quitEnds.seen, 1);
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_TRUE(window->ShutdownDone());
    EXPECT_TRUE(SectionLines(IniText(IniPath()), "MainFormState").contains("Saved=1"))
        << IniText(IniPath()).toStdString();
}

TEST_F(MainWindow, CatalogRootsShowTheirPagesAndMenuSwitchesKeepTheRoot) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const int expected[6] = {0, 1, 4, 5, 2, 3};
    const char* const pageNames[6] = {"fmPlayCenter",     "fmWebBrowser",   "fmSearchCenter",
                                      "fmDownloadCenter", "fmLocalManager", "fmLocalManager"};
    auto* library = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
    ASSERT_NE(library, nullptr);
    library->ShowView(6);
    for (int root = 0; root < 6; ++root) {
        ClickCatalog(window->Catalog()->CatalogModel->RootIndex(root));
        EXPECT_EQ(window->CurrentRoot(), root);
        EXPECT_EQ(window->CurrentPage(), expected[root]);
        EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget()->objectName(), pageNames[root])
            << root;
        // The library's own root leaves its view; "My Playlist" shows the
        // playlists view.
        EXPECT_EQ(library->ShowType(), root < 5 ? 6 : 4) << root;
    }
    ClickCatalog(window->Catalog()->CatalogModel->RootIndex(crBrowser));
    window->findChild<QAction*>("miSwitchToSearch")->trigger();
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget()->objectName(), "fmSearchCenter");
    EXPECT_EQ(window->CurrentRoot(), crBrowser);
    EXPECT_TRUE(window->findChild<QAction*>("miQuickSwitchToSearch")->isChecked());
    // A library view entry shows the library page in that view.
    window->Catalog()->treeCatalog->expand(window->Catalog()->CatalogModel->RootIndex(crLocalMan));
    ClickCatalog(window->Catalog()->CatalogModel->index(3, 0, window->Catalog()->CatalogModel->RootIndex(crLocalMan)));
    EXPECT_EQ(window->CurrentRoot(), crLocalMan);
    EXPECT_EQ(library->ShowType(), 3);
}

// The seven library views each show a picture of their own in the
// catalog, none of them the library's own picture.
TEST_F(MainWindow, EveryLibraryViewHasItsOwnCatalogPicture) {
    ASSERT_NO_FATAL_FAILURE(Open());
    auto picture = [&](const QModelIndex& Index) {
        const QIcon icon = window->Catalog()->CatalogModel->data(Index, Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QModelIndex library = window->Catalog()->CatalogModel->RootIndex(crLocalMan);
    QList<QImage> seen{picture(library)};
    ASSERT_FALSE(seen[0].isNull());
    for (int view = 0; view < LibraryViewCount; ++view) {
        const QImage p = picture(window->Catalog()->CatalogModel->index(view, 0, library));
        ASSERT_FALSE(p.isNull()) << view;
        EXPECT_FALSE(seen.contains(p)) << "view " << view << " shares a picture";
        seen << p;
    }
    window->Catalog()->treeCatalog->expand(library);
    zyntest::Pump(20);
    window->Catalog()->treeCatalog->grab().save(ScreenshotDir() + QStringLiteral("/mainwindow_catalog_views.png"));
}

TEST_F(MainWindow, ModulePanelStartsAt168WithTheCatalogAnd42Without) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (bool shown : {true, false, true}) {
        if (shown) window->findChild<QAction*>("actShowCatalog")->trigger();
        else window->findChild<QAction*>("actHideCatalog")->trigger();
        QCoreApplication::processEvents();
        const int left = shown ? 168 : 42;
        EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->geometry().left(), left);
        EXPECT_EQ(window->Catalog()->pnlCatalog->isVisible(), shown);
        EXPECT_EQ(window->Catalog()->pnlMiniCatalogList->isVisible(), !shown);
        // The panel's frame is drawn on its left edge; left of it is the window.
        const QImage shot = window->centralWidget()->grab().toImage();
        const int y = window->findChild<QStackedWidget*>("fpModule")->geometry().center().y();
        EXPECT_NE(shot.pixel(left, y), shot.pixel(left - 1, y)) << left;
        EXPECT_EQ(shot.pixel(left, y), shot.pixel(left, y + 40)) << left;
        EXPECT_EQ(fmGlobalResource->PlayerSettings->General->CatalogShowed, shown);
    }
}

TEST_F(MainWindow, NewPlaylistByEnterByEscAndByADrop) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Three library songs in now playing, all selected: the drag's songs.
    QList<uint32_t> dragged;
    for (const char* title : {"Alpha", "Bravo", "Charlie"}) {
        const QString file = Song(title);
        ASSERT_FALSE(file.isEmpty()) << "lame or ffmpeg failed";
        const TKvoSongInfo song = LibrarySongInfo(window->Core().Library().AddFileToLibrary(file, false));
        ASSERT_TRUE(song.Valid);
        dragged << song.SongId;
        ASSERT_GE(Songs()->AddSongToNowPlayings(Media()->Songs()->FindSongById(int32_t(song.SongId))), 0);
    }
    TfmPlayCenter* play = PlayPage();
    ASSERT_NE(play, nullptr);
    play->RefreshList();
    play->treePlaylist->selectAll();
    QObject* source = play->treePlaylist;
    // The songs of a playlist, by id, in its order.
    const auto songsOf = [this](const QString& Title) {
        QList<uint32_t> ids;
        TKvoAllPlaylistsLinks* lists = Media()->Playlists();
        const int index = lists->IndexOfPlaylistName(Title);
        TKvoPlaylistItems* p = index >= 0 ? lists->GetPlaylist(index) : nullptr;
        for (int i = 0; p && i < p->GetCount(); ++i) ids << uint32_t(p->GetItem(i)->SongItem()->SongId());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    std::sort(dragged.begin(), dragged.end());
    // The catalog row of a playlist (its first row makes a new one).
    const auto rowOf = [this](const QString& Title) {
        return int(window->Core().Library().PlaylistTitles().indexOf(Title)) + 1;
    };

    ClickCatalog(window->Catalog()->CatalogModel->RootIndex(crMyPlaylist));
    window->Catalog()->treeCatalog->expand(window->Catalog()->CatalogModel->RootIndex(crMyPlaylist));
    const QModelIndex entry = window->Catalog()->CatalogModel->NewPlaylistIndex();
    EXPECT_EQ(entry.data().toString(), "Click here Add New");
    // Enter: an empty playlist and the drag hint.
    ClickCatalog(entry);
    QLineEdit* editor = Editor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "Road Trip");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the item delegate commits from the loop
    ASSERT_EQ(window->Core().Library().PlaylistTitles(), QStringList{"Road Trip"});
    EXPECT_TRUE(songsOf("Road Trip").isEmpty());
    EXPECT_EQ(window->Catalog()->CatalogModel->rowCount(window->Catalog()->CatalogModel->RootIndex(crMyPlaylist)), 2);
    EXPECT_TRUE(BalloonShown("Prompt_DragSongItemsToPlaylist"));
    // Told once: no second balloon with the same words beside the catalog.
    EXPECT_EQ(std::count_if(balloons.begin(), balloons.end(),
                            [this](const auto& b) {
                                return b.second == window->Lang.GetText("Prompt_DragSongItemsToPlaylist");
                            }),
              1);
    QWidget* hint = fmGlobalResource->BalloonHint->HintWindow();
    EXPECT_FALSE(hint && hint->isVisible()) << "a second balloon at the catalog";
    // A drop on the root: editing starts with the songs kept as ids; Esc
    // drops them and creates nothing.
    window->Catalog()->DropSongsOnPlaylist(source, crMyPlaylist, -1);
    QList<uint32_t> kept = window->Catalog()->DraggedSongs();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, dragged);
    editor = Editor();
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->Catalog()->DraggedSongs().isEmpty());
    EXPECT_EQ(window->Core().Library().PlaylistTitles().size(), 1);
    // A drop on the "new" entry, then a title: the songs go into it.
    window->Catalog()->DropSongsOnPlaylist(source, crMyPlaylist, 0);
    EXPECT_TRUE(BalloonShown("Prompt_EditNewPlaylist"));
    editor = Editor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "Dropped");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the item delegate commits from the loop
    QStringList titles = window->Core().Library().PlaylistTitles();
    titles.sort();
    ASSERT_EQ(titles, (QStringList{"Dropped", "Road Trip"}));
    EXPECT_EQ(songsOf("Dropped"), dragged);
    // A drop on an existing playlist adds at once; on a library view nothing.
    window->Catalog()->DropSongsOnPlaylist(source, crMyPlaylist, rowOf("Road Trip"));
    EXPECT_EQ(songsOf("Road Trip"), dragged);
    window->Catalog()->DropSongsOnPlaylist(source, crLocalMan, 2);
    EXPECT_EQ(songsOf("Road Trip").size(), 3);
    // An unknown source is ignored.
    QObject stranger;
    window->Catalog()->DropSongsOnPlaylist(&stranger, crMyPlaylist, rowOf("Road Trip"));
    EXPECT_EQ(songsOf("Road Trip").size(), 3);
}

TEST_F(MainWindow, SearchBoxRoutesTheKeyword) {
    struct Case {
        const char* what;
        QString keyword;
        Qt::KeyboardModifiers keys;
        bool existChecked;
        QStringList searched;
        QList<int> played;
        const char* balloonKey;  // a tray balloon, or "" for none
    };
    const Case cases[] = {
        {"new keyword", "brand new", Qt::NoModifier, true, {"brand new"}, {}, ""},
        {"Ctrl+Enter searches like Enter", "brand newer", Qt::ControlModifier, true, {"brand newer"}, {}, ""},
        {"in now playing", "song a", Qt::NoModifier, true, {}, {1}, "Prompt_SearchKeyExistInPlaylist"},
        {"the song playing", "song b", Qt::NoModifier, true, {}, {}, "Prompt_SearchKeyExistInPlaylist"},
        {"running download", "song c", Qt::NoModifier, true, {}, {}, "Prompt_SearchKeyExistInDownloading"},
        {"finished download", "song d", Qt::NoModifier, true, {}, {3}, "Prompt_SearchKeyExistInDownloaded"},
        {"ExistSongsChecked off", "song a", Qt::NoModifier, false, {"song a"}, {}, ""},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    // Now playing: "song x", "song a" and "song b", the last one playing; a
    // running download of "song c"; a finished one of "song d".
    QStringList files;
    for (const char* title : {"song x", "song a", "song b", "song d"}) {
        files << Song(title, 30);
        ASSERT_FALSE(files.last().isEmpty()) << "lame or ffmpeg failed";
    }
    TfmPlayCenter* play = PlayPage();
    ASSERT_NE(play, nullptr);
    play->AddFiles(files.mid(0, 3));
    // The songs come in on later turns of the event loop.
    ASSERT_TRUE(zyntest::WaitFor([&] { return !window->Core().NowPlaying().IsAdding(); }, 60000));
    TKvoSimplePlaylistManager* list = NowPlaying();
    ASSERT_EQ(list->GetCount(), 3);
    TKvoOnlineSongLinkDataItem running;
    running.Title = "song c";
    running.SearchKeyword = "song c";
    running.AddUrl("http://127.0.0.1:1/c.mp3", "http://127.0.0.1:1/c.mp3", 10, 1.0f);
    QString why;
    ASSERT_NE(window->Core().Downloads().DownloadSearchResult(&running, downloads.filePath("c.mp3"), why), 0u);
    const QString cached = dir.filePath("cached-d.mp3");
    ASSERT_TRUE(QFile::copy(files[3], cached));
    TKvoDownloadedSongData finished;
    finished.CachedFileName = cached;
    finished.Title = "song d";
    finished.Artist = "Band";
    finished.SearchKeyword = "song d";
    ASSERT_FALSE(window->Core().Downloads().ImportDownloadedSong(&finished).isEmpty());
    TfmSearchCenter* search = SearchPage();
    ASSERT_NE(search, nullptr);

    for (const Case& c : cases) {
        if (!list->Playing || list->PlayingIndex != 2) {
            ASSERT_TRUE(window->NowPlaying());
            window->Core().NowPlaying().PlayIndex(2);
            ASSERT_TRUE(zyntest::WaitFor([&] { return list->Playing && list->PlayingIndex == 2; }, 60000)) << c.what;
        }
        const int count = list->GetCount();
        const QString searchedBefore = search->Keyword();
        balloons.clear();
        fmGlobalResource->PlayerSettings->Search->ExistSongsChecked = c.existChecked;
        window->SearchBox()->cbSearchSong->setEditText(c.keyword);
        QTest::keyClick(window->SearchBox()->cbSearchSong->lineEdit(), Qt::Key_Return, c.keys);
        // What plays: an entry of the list as it was, or the finished
        // download's new entry at its end.
        if (!c.played.isEmpty())
            EXPECT_TRUE(zyntest::WaitFor([&] { return list->PlayingIndex == c.played[0]; }, 60000)) << c.what;
        else {
            // What must come of the keyword: its search, or the balloon
            // that says where it already is.
            const QString keyword = c.searched.isEmpty() ? searchedBefore : c.searched[0];
            EXPECT_TRUE(zyntest::WaitFor(
                [&] { return search->Keyword() == keyword && (!*c.balloonKey || BalloonShown(c.balloonKey)); }, 60000))
                << c.what;
            // Nothing plays: a wrong play would have started by now.
            zyntest::Pump(100);
        }
        const QList<int> played = list->PlayingIndex != 2 ? QList<int>{list->PlayingIndex} : QList<int>{};
        EXPECT_EQ(played, c.played) << c.what;
        if (c.played == QList<int>{3}) {
            EXPECT_EQ(list->GetCount(), count + 1) << c.what;
            EXPECT_EQ(list->GetItem(3)->FilePath, FinishedDownloadFile(DownloadsPage(), 0)) << c.what;
        }
        // The search page searched the keyword, or was left alone.
        EXPECT_EQ(search->Keyword(), c.searched.isEmpty() ? searchedBefore : c.searched[0]) << c.what;
        if (*c.balloonKey) EXPECT_TRUE(BalloonShown(c.balloonKey)) << c.what;
        else EXPECT_TRUE(balloons.isEmpty()) << c.what;
        if (!c.searched.isEmpty()) {
            EXPECT_EQ(window->CurrentRoot(), crSearch) << c.what;
            EXPECT_EQ(window->SearchBox()->cbSearchSong->itemText(0), c.keyword) << c.what;  // kept in the history
        }
    }
    list->Stop();
}

TEST_F(MainWindow, EmptySearchBoxShowsTheInputBalloonBelowTheBox) {
    ASSERT_NO_FATAL_FAILURE(Open());
    window->SearchBox()->cbSearchSong->setEditText(QString());
    QTest::keyClick(window->SearchBox()->cbSearchSong->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(fmGlobalResource->BalloonHint->HintWindow());
    EXPECT_EQ(fmGlobalResource->BalloonHint->DefaultBalloonPosition, bpLeftDown);
    ASSERT_NE(SearchPage(), nullptr);
    EXPECT_TRUE(SearchPage()->Keyword().isEmpty());
    QTest::keyClick(window->SearchBox()->cbSearchSong->lineEdit(), Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(fmGlobalResource->BalloonHint->HintWindow());
    EXPECT_EQ(fmGlobalResource->BalloonHint->DefaultBalloonPosition, bpRightDown);
    const QRect box(window->SearchBox()->cbSearchSong->mapToGlobal(QPoint(0, 0)),
                    window->SearchBox()->cbSearchSong->size());
    EXPECT_GE(fmGlobalResource->BalloonHint->HintWindow()->geometry().top(), box.center().y());
}

TEST_F(MainWindow, VolumeBarMapsOntoTheCoreRangeAndIsSaved) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(window->NowPlaying());
    TKvoPlayCore* core = window->Core().NowPlaying().NowPlayingList->PlayCore.get();
    ASSERT_NE(core, nullptr);
    const auto mapped = [core](int Bar) {
        return int32_t(std::lround(core->VolumeMin + double(core->VolumeMax - core->VolumeMin) * Bar / 100.0));
    };
    window->TransportBar()->tbVolume->setValue(50);
    EXPECT_EQ(core->Volume, mapped(50));
    EXPECT_EQ(fmGlobalResource->LocalSettings->PlaySet()->PlayVolume, mapped(50));
    EXPECT_TRUE(SectionLines(IniText(IniPath()), "Playback").contains(QString("PlayVolume=%1").arg(mapped(50))));
    window->TransportBar()->tbVolume->setValue(100);
    EXPECT_EQ(core->Volume, core->VolumeMax);
    EXPECT_EQ(fmGlobalResource->LocalSettings->PlaySet()->PlayVolume, core->VolumeMax);
}

// The library line counts the library's songs and the bytes of their
// files; the title's download speed is the running jobs' total.
TEST_F(MainWindow, LibraryLineAndDownloadSpeedTexts) {
    const QString file = Song("Alpha");
    ASSERT_FALSE(file.isEmpty()) << "lame or ffmpeg failed";
    zyntest::NginxServer web;
    web.AddLocation("    location /slow/ { limit_rate 64k; }\n");
    web.AddFile("slow/big.mp3", QByteArray(2 * 1024 * 1024, 'm'));
    ASSERT_TRUE(web.Start());
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NE(window->Core().Library().AddFileToLibrary(file, false), nullptr);
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            return window->findChild<QLabel*>("lbMediaSongCount")->text() ==
                   window->Lang.GetText("SongCountTitle_One").arg(1);
        },
        60000))
        << window->findChild<QLabel*>("lbMediaSongCount")->text().toStdString();
    EXPECT_TRUE(zyntest::WaitFor(
        [&] {
            return window->findChild<QLabel*>("lbMediaSongsSpace")->text() ==
                   MainFormats::LibrarySpaceText(QFileInfo(file).size(), window->Lang.GetText("SongSpaceMTitle"),
                                                 window->Lang.GetText("SongSpaceGTitle"));
        },
        60000))
        << window->findChild<QLabel*>("lbMediaSongsSpace")->text().toStdString();

    EXPECT_EQ(window->TotalDownloadSpeedText(), "");
    TKvoOnlineSongLinkDataItem result;
    result.Title = "Big";
    result.AddUrl(web.Url("/slow/big.mp3"), web.Url("/slow/big.mp3"), 10, 1.0f);
    QString why;
    ASSERT_NE(window->Core().Downloads().DownloadSearchResult(&result, downloads.filePath("Big.MP3"), why), 0u);
    ASSERT_TRUE(zyntest::WaitFor([&] { return window->Core().Downloads().TotalDownloadingSpeed() > 0; }, 60000));
    window->UpdateTotalDownloadSpeed();
    EXPECT_EQ(window->TotalDownloadSpeedText(),
              MainFormats::DownloadSpeedText(window->Core().Downloads().TotalDownloadingSpeed()));
    EXPECT_FALSE(window->TotalDownloadSpeedText().isEmpty());
    window->Core().Downloads().StopAllDownloads();
}

// A finished download's file joins the library, unless it lies in the play
// cache's folder (however its path is spelled); a notice for a job that is
// gone, or came twice, changes nothing.
TEST_F(MainWindow, FinishedDownloadsGoToTheLibraryUnlessGoneOrInTheCache) {
    const QString file = Song("Tone");
    ASSERT_FALSE(file.isEmpty()) << "lame or ffmpeg failed";
    QFile mp3(file);
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    zyntest::NginxServer web;
    web.AddFile("songs/tone.mp3", mp3.readAll());
    ASSERT_TRUE(web.Start());
    ASSERT_NO_FATAL_FAILURE(Open());
    QDir().mkpath(GetCachesPath());
    TfmDownloadCenter* page = DownloadsPage();
    ASSERT_NE(page, nullptr);
    QList<quint64> serials;
    for (const QString& target :
         {downloads.filePath("song.mp3"), GetCachesPath() + "cached.mp3", dir.path() + "/Caches/../Caches/other.mp3"}) {
        TKvoOnlineSongLinkDataItem result;
        result.Title = "Tone";
        result.Artist = "Band";
        result.AddUrl(web.Url("/songs/tone.mp3"), web.Url("/songs/tone.mp3"), 10, 1.0f);
        QString why;
        serials << window->Core().Downloads().DownloadSearchResult(&result, target, why);
        ASSERT_NE(serials.last(), 0u) << why.toStdString();
    }
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            return std::all_of(serials.begin(), serials.end(),
                               [&](quint64 s) { return !window->Core().Downloads().FindJob(s); });
        },
        60000));
    // The finished file joins the library on a later turn.
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            return window->Core().Library().LibraryFileNames().size() == 1 &&
                   BalloonShown("Prompt_AddSongToLocalSuccess");
        },
        60000));
    const QStringList library = window->Core().Library().LibraryFileNames();
    ASSERT_EQ(library.size(), 1) << library.join('|').toStdString();
    EXPECT_EQ(QFileInfo(library[0]).canonicalPath(), QFileInfo(downloads.path()).canonicalFilePath());
    EXPECT_TRUE(BalloonShown("Prompt_AddSongToLocalSuccess"));
    // Again for a job already gone, and for one that never was.
    balloons.clear();
    window->Core().Downloads().PostDownloadFinished(serials[0]);
    window->Core().Downloads().PostDownloadFinished(42);
    // The notices are queued; a mark queued after them is taken after them.
    bool passed = false;
    QMetaObject::invokeMethod(
        &window->Core(), [&passed] { passed = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(zyntest::WaitFor([&] { return passed; }, 60000));
    EXPECT_EQ(window->Core().Library().LibraryFileNames(), library);
    EXPECT_TRUE(balloons.isEmpty());
}

// A portal playlist's songs join now playing, paired up to the shorter of
// its lists from the last pair, quietly, and the first of them plays.
TEST_F(MainWindow, PortalPlaylistIsPairedUpToTheShorterListFromTheLast) {
    ASSERT_NO_FATAL_FAILURE(Open());
    TKvoSimplePlaylistManager* list = NowPlaying();
    ASSERT_EQ(list->GetCount(), 0);
    QStringList titles{"One", "Two", "Three"}, artists{"A", "B"};
    // As the browser page's portal filter hands a fetched playlist over.
    auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    ASSERT_NE(browser, nullptr);
    browser->MusicCenterPlaylist(titles, artists);
    titles.clear();  // the caller's lists may change at once
    QCoreApplication::processEvents();
    // In the playlist's order, its first song playing, added quietly: the
    // one balloon lists the playlist.
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->IndexOfKeyword("One A"), 0);
    EXPECT_EQ(list->IndexOfKeyword("Two B"), 1);
    EXPECT_EQ(list->PlayingIndex, 0);
    const QString quiet = TUltraLangTable(QStringLiteral("PlayCenter")).GetText("Hint_AddPlayCacheItem");
    for (const auto& b : balloons)
        EXPECT_FALSE(b.second.startsWith(quiet.left(quiet.indexOf('%')))) << b.second.toStdString();
    EXPECT_TRUE(BalloonShown("Prompt_PlayMusicCenterPlaylist"));
}

TEST_F(MainWindow, ScreenshotsInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_NO_FATAL_FAILURE(Open());
        for (const char* title : {"Road Trip", "Evening"})
            if (!window->Core().Library().PlaylistTitles().contains(title))
                window->Core().Library().CreatePlaylist(title);
        window->Catalog()->treeCatalog->expandAll();
        window->SearchBox()->cbSearchSong->setEditText(window->Lang.GetText("Title_Search"));
        // As a user first sees it: the browser's first tab and the library
        // line come once the event loop has run a little.
        zyntest::Pump(500);
        EXPECT_EQ(window->windowTitle(), window->Lang.GetTextIn("TfmZynPlayer", language));
        window->grab().save(ScreenshotDir() + QStringLiteral("/mainwindow_%1.png").arg(names[language - 1]));
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// A click on a page list's header sorts it by the shown texts of that
// column, case-insensitively, each click flipping the direction, and the
// rows whose cell is empty stay last both ways; the list itself takes the
// shown order. A table over the pages' lists, filled with the same four
// songs (artists or keywords "b", "", "C", "a").
TEST_F(MainWindow, AHeaderClickSortsEveryPageListByItsTextsWithEmptyCellsLast) {
    ASSERT_NO_FATAL_FAILURE(Open());
    window->resize(1000, 700);
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_TRUE(play);
    const char* const artists[4] = {"b", "", "C", "a"};
    for (int i = 0; i < 4; ++i) {
        const QString file = music.filePath(QStringLiteral("song%1.mp3").arg(i));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not played here");
        f.close();
        ASSERT_GE(play->AddLocalFile(file, 0, -1, false, 15, "Album", artists[i], QStringLiteral("Song %1").arg(i)), 0);
    }
    // The running downloads of the same four songs, by keyword (not started:
    // nothing answers on port 1).
    std::vector<std::unique_ptr<TKvoOnlineSongLinkDataItem>> results;
    for (int i = 0; i < 4; ++i) {
        auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
        r->Title = QStringLiteral("Song %1").arg(i);
        r->SearchKeyword = artists[i];
        r->AddUrl(QString("http://127.0.0.1:1/%1.mp3").arg(i), QString("http://127.0.0.1:1/%1.mp3").arg(i), 10, 1.0f);
        QString why;
        ASSERT_NE(window->Core().Downloads().DownloadSearchResult(r.get(),
                                                                  downloads.filePath(QString("k%1.mp3").arg(i)), why),
                  0u)
            << why.toStdString();
        results.push_back(std::move(r));
    }
    auto* downloadPage = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_TRUE(downloadPage);
    struct Case {
        const char* what;
        int page;
        std::function<QTreeView*()> tree;
        int column;
        std::function<QStringList()> stored;  // the list's own order, by the column's texts
    };
    const Case cases[] = {
        {"now playing", cpPlayCenter, [&] { return static_cast<QTreeView*>(play->treePlaylist); },
         TKvoPlaylistModel::colArtist,
         [&] {
             QStringList out;
             for (int i = 0; i < play->Manager->GetCount(); ++i) out << play->Manager->GetItem(i)->Artist;
             return out;
         }},
        {"device sync", cpSyncCenter,
         [&] {
             auto* sync = dynamic_cast<TfmSyncCenter*>(window->PageWidget(cpSyncCenter));
             sync->LoadSource(1);
             return sync->treeUsedSongs;
         },
         TKvoSyncItemModel::colArtist,
         [&] {
             auto* sync = dynamic_cast<TfmSyncCenter*>(window->PageWidget(cpSyncCenter));
             QStringList out;
             for (int r = 0; r < sync->Model->rowCount(); ++r) out << sync->Model->Item(r)->ArtistTitle;
             return out;
         }},
        {"running downloads", cpSearchCenter, [&] { return downloadPage->GetDownloadingTree(); }, 7,
         [&] {
             QStringList out;
             for (int i = 0; i < downloadPage->DownloadMan()->ItemCount(); ++i)
                 out << downloadPage->CellText(downloadPage->DownloadMan()->GetJob(i), 7);
             return out;
         }},
    };
    for (const Case& c : cases) {
        window->SwitchToPage(c.page);
        QTreeView* tree = c.tree();
        ASSERT_TRUE(tree) << c.what;
        QCoreApplication::processEvents();
        ASSERT_TRUE(tree->isVisible()) << c.what;
        QHeaderView* header = tree->header();
        ASSERT_EQ(tree->model()->rowCount(), 4) << c.what;
        std::vector<Qt::SortOrder> seen;
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(c.column) + 5, header->height() / 2));
            const Qt::SortOrder order = header->sortIndicatorOrder();
            seen.push_back(order);
            EXPECT_EQ(header->sortIndicatorSection(), c.column) << c.what;
            const QStringList want =
                order == Qt::AscendingOrder ? QStringList{"a", "b", "C", ""} : QStringList{"C", "b", "a", ""};
            QStringList shown;
            for (int r = 0; r < tree->model()->rowCount(); ++r)
                shown << tree->model()->index(r, c.column).data().toString();
            EXPECT_EQ(shown, want) << c.what << ", click " << click + 1;
            EXPECT_EQ(c.stored(), want) << c.what << ": the list keeps another order";
        }
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_NE(seen[0], seen[1]) << c.what << ": the second click did not flip the direction";
    }
}

// The pages' container panels are the flat panels, transparent over the
// page behind them.
TEST_F(MainWindow, ThePagesContainerPanelsAreFlatPanels) {
    ASSERT_NO_FATAL_FAILURE(Open());
    window->EnsureAllCenters();
    const struct {
        int page;
        const char* name;
    } panels[] = {{cpPlayCenter, "pnlPlayToolbar"},
                  {cpSearchCenter, "pnlSearchToolbar"},
                  {cpSearchCenter, "pnlDownloading"},
                  {cpDownloadCenter, "pnlDownloadingPane"},
                  {cpDownloadCenter, "pnlDownloadedListResize"},
                  {cpDownloadCenter, "pnlCatalog"},
                  {cpWebBrowser, "pnlToolbar"},
                  {cpWebBrowser, "pnlPageTabs"},
                  {cpWebBrowser, "pnlPageTabButtons"},
                  {cpSyncCenter, "pnlSyncSource"},
                  {cpSyncCenter, "pnlSyncTarget"},
                  {cpSyncCenter, "pnlStatus"}};
    for (const auto& p : panels) {
        QWidget* page = window->PageWidget(p.page);
        ASSERT_TRUE(page) << p.name;
        // The downloading pane is lent to the search page.
        QWidget* w = page->findChild<QWidget*>(QLatin1String(p.name));
        if (!w) w = window->findChild<QWidget*>(QLatin1String(p.name));
        ASSERT_TRUE(w) << p.name;
        auto* panel = dynamic_cast<UltraPanels::TUltraPanel*>(w);
        ASSERT_TRUE(panel) << p.name << " is not a flat panel";
        EXPECT_TRUE(panel->Transparent()) << p.name;
    }
}

// The pages' lists scroll by the skin's bars beside them: their own bars
// stay off, and the outside vertical bar follows the list.
TEST_F(MainWindow, PageListsScrollByTheSkinsBarsBesideThem) {
    ASSERT_NO_FATAL_FAILURE(Open());
    window->EnsureAllCenters();
    const char* const trees[] = {"treeCatalog",    "treeSearchResult", "treeDownloading",
                                 "treeDownloaded", "treePlaylist",     "treeUsedSongs"};
    for (const char* name : trees) {
        auto* tree = window->findChild<QTreeView*>(QLatin1String(name));
        ASSERT_TRUE(tree) << name;
        EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
        EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
        const TUltraSkinTreeAdapter* adapter = nullptr;
        for (const auto& a : fmGlobalResource->TreeAdapters)
            if (a->Tree() == tree && a->VertScrollBar()) adapter = a.get();
        ASSERT_TRUE(adapter) << name << " has no outside scroll bars";
        EXPECT_TRUE(adapter->HorzScrollBar()) << name;
    }
}

// The transport and the song panel are picture buttons drawn from the
// program's own strips of five state frames, the normal frame over the
// panel behind them and the hover frame under the mouse, in every language.
TEST_F(MainWindow, TransportButtonsShowTheProgramsPicturesInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_NO_FATAL_FAILURE(Open());
        window->resize(1000, 700);
        window->SearchBox()->cbSearchSong->setEditText(window->Lang.GetText("Title_Search"));
        zyntest::Pump(300);
        const std::vector<TUltraTransButton*> buttons = {window->TransportBar()->btnPrev,
                                                         window->TransportBar()->btnPlay,
                                                         window->TransportBar()->btnNext,
                                                         window->TransportBar()->btnRePlay,
                                                         window->TransportBar()->btnPlayLyric,
                                                         window->TransportBar()->btnPlayRing,
                                                         window->TransportBar()->btnSetPlayNowSongRating,
                                                         window->TransportBar()->btnPlayingFunc,
                                                         window->TransportBar()->btnPlayingNextLinkItem};
        for (TUltraTransButton* b : buttons) {
            const QString name = b->objectName();
            ASSERT_FALSE(b->Glyph().isNull()) << name.toStdString() << ": no picture strip";
            EXPECT_EQ(b->Glyph().width(), 5 * b->Glyph().height()) << name.toStdString();
            EXPECT_EQ(b->size(), QSize(b->GetFrameWidth(), b->Glyph().height())) << name.toStdString();
            // The rating button's hint names the song that plays.
            if (b != window->TransportBar()->btnSetPlayNowSongRating) {
                EXPECT_FALSE(b->toolTip().isEmpty()) << name.toStdString();
            }
        }
        // What the screen shows of the play button: its blue face, with the
        // panel's own colour in the corners the round face leaves.
        TUltraTransButton* play = window->TransportBar()->btnPlay;
        ASSERT_TRUE(play->isVisible());
        const QImage shown = zyntest::ShownImage(play);
        int blue = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (c.blue() > c.red() + 60) ++blue;
            }
        EXPECT_GT(blue, shown.width() * shown.height() / 3) << names[language - 1];
        const QColor corner = shown.pixelColor(0, 0);
        EXPECT_LT(corner.blue() - corner.red(), 30) << "the strip's ground shows around the face";
        // The hover frame under the mouse, the normal frame again once it left.
        // (On a real display the pointer's moves arrive as the server sends them.)
        QTest::mouseMove(play, QPoint(play->width() / 2, play->height() / 2));
        EXPECT_TRUE(zyntest::WaitFor([&] { return play->State() == tbsOver; }, 60000));
        EXPECT_TRUE(zyntest::WaitFor([&] { return zyntest::ShownImage(play) != shown; }, 60000))
            << "hovering shows the same picture";
        QTest::mouseMove(window->TransportBar()->lbSongTitle, QPoint(2, 2));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(play, &leave);
        EXPECT_TRUE(zyntest::WaitFor([&] { return play->State() == tbsNormal; }, 60000));
        zyntest::Pump(100);
        auto* top = window->findChild<QWidget*>(QStringLiteral("pnlTop"));
        ASSERT_TRUE(top);
        zyntest::ShownImage(top).save(ScreenshotDir() +
                                      QStringLiteral("/mainwindow_transport_%1.png").arg(names[language - 1]));
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

}  // namespace
