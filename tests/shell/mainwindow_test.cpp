// The main window on the offscreen platform, in a temporary program folder:
// its placement, catalog and page routing, search box, volume and shutdown.
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "platform/inifile.h"
#include "download/multilinkdownloaditem.h"
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchmodules.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/messages/fmmessagescenter.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "support/eventwait.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultraballoonhint.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include "shell/shelltestfiles.h"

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

// A back end that opens anything and plays nothing.
class SilentBackEnd : public TKvoPlayKernelObject {
public:
    SilentBackEnd() {
        Kind = 2;
        TimerUsed = false;
    }
    bool Open() override {
        TKvoPlayKernelObject::Open();
        DoOpened();
        return true;
    }
};

// Pages and engines stand-ins: the lists the main window asks about (the
// now-playing page is the program's own).
struct FakePages {
    QStringList playlists;
    QList<QList<uint32_t>> playlistSongs;
    QStringList downloading, downloaded;
    QStringList searched;
    QList<uint32_t> dragIds{11, 12, 13};

    void Fill(TKvoPageCalls& c) {
        c.PlaylistTitles = [this] { return playlists; };
        c.CreatePlaylist = [this](const QString& t) {
            playlists << t;
            playlistSongs << QList<uint32_t>();
            return int(playlists.size()) - 1;
        };
        c.AddSongsToPlaylist = [this](int p, const QList<uint32_t>& ids) { playlistSongs[p] += ids; };
        c.CollectDraggedSongIds = [this](QObject*) { return dragIds; };
        c.IndexOfDownloadingKeyword = [this](const QString& k) { return int(downloading.indexOf(k)); };
        c.DownloadingCount = [this] { return int(downloading.size()); };
        c.IndexOfDownloadedKeyword = [this](const QString& k) { return int(downloaded.indexOf(k)); };
        c.DownloadedCount = [this] { return int(downloaded.size()); };
        c.StartSearch = [this](const QString& k) { searched << k; };
    }
};

class MainWindow : public ::testing::Test {
protected:
    QTemporaryDir dir, config;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
    FakePages pages;
    QList<QPair<QString, QString>> balloons;
    QList<int> exits;

    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [this](int code) { exits << code; };
        TKvoPlayCore::RealKernelFactory = [](TKvoPlayCore*) { return std::make_unique<SilentBackEnd>(); };
    }
    void TearDown() override {
        window.reset();
        TKvoPlayCore::RealKernelFactory = nullptr;
        LeaveProgramFolder(oldConfig);
    }
    TKvoSimplePlaylistManager* NowPlayingList() { return window->NowPlaying()->NowPlayingList(); }
    // A local entry of now playing, its title the keyword it answers to.
    void AddNowPlaying(const QString& title) {
        TKvoSimplePlaylistItem* e = NowPlayingList()->AddNewItem();
        e->FilePath = dir.filePath(title + ".mp3");
        e->Title = title;
        QFile file(e->FilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // A finished download of the download page, searched by keyword.
    void AddFinishedDownload(const QString& keyword) {
        auto* downloads = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
        ASSERT_NE(downloads, nullptr);
        TKvoOnlineSongLinkDataItem r;
        r.Title = keyword;
        r.SearchKeyword = keyword;
        r.AddUrl("http://127.0.0.1:1/x.mp3", "http://127.0.0.1:1/x.mp3", 10, 1.0f);
        downloads->NamingTitle = keyword;
        TUltraMultiLinkDownloadItem* job = downloads->AddSearchResultJob(&r);
        ASSERT_NE(job, nullptr);
        const QString path = job->GetFinalPath();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        job->SetTargetPath(path);
        downloads->MoveJobToCompleted(job);
    }
    // The entries the list starts to play from now on, in order.
    void RecordPlays() {
        TKvoSimplePlaylistManager* list = NowPlayingList();
        list->OnPlayingChanged = [this, next = list->OnPlayingChanged](TKvoSimplePlaylistManager* m, int i,
                                                                        bool playing) {
            if (playing) played << i;
            if (next) next(m, i, playing);
        };
    }
    QList<int> played;
    QString IniPath() const { return dir.filePath("ZynPlayer.ini"); }
    // A new start of the program with this settings file.
    void Restart(const QString& iniText) {
        window.reset();
        FreeGlobalResource();
        IniFile::FlushAll();
        WriteIni(iniText);
        CreateGlobalResource();
    }
    void WriteIni(const QString& text) {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toLatin1());
    }
    TfmZynPlayer* Open(bool show = true) {
        window = std::make_unique<TfmZynPlayer>();
        window->Notifier = [this](const QString& t, const QString& m) { balloons << qMakePair(t, m); };
        pages.Fill(window->Calls);
        window->PlaylistsChanged();
        if (show) {
            if (window->windowState() & Qt::WindowMaximized) window->showMaximized();
            else window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        return window.get();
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
        for (QLineEdit* e : window->treeCatalog->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    }
    void ClickCatalog(const QModelIndex& index) {
        window->treeCatalog->scrollTo(index);
        const QRect r = window->treeCatalog->visualRect(index);
        QTest::mouseClick(window->treeCatalog->viewport(), Qt::LeftButton, {}, r.center());
    }
};

TEST_F(MainWindow, FirstStartIsCentredAtDefaultSizeAndQuitSavesTheLastNormalBounds) {
    Open();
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
    struct Case { const char* what; QString state; QRect expected; bool maximised; };
    const Case cases[] = {
        {"as saved", "WindowState=0\nLeft=20\nTop=30\nWidth=760\nHeight=560\n", QRect(20, 30, 760, 560), false},
        {"maximised", "WindowState=2\nLeft=20\nTop=30\nWidth=760\nHeight=560\n", QRect(20, 30, 760, 560), true},
        {"on a removed screen", "WindowState=0\nLeft=5000\nTop=40\nWidth=760\nHeight=560\n",
         QRect(area.left() + (area.width() - 960) / 2, area.top() + (area.height() - 700) / 2, 960, 700), false},
        {"below the minimum", "WindowState=0\nLeft=30\nTop=40\nWidth=200\nHeight=100\n", QRect(30, 40, 750, 550), false},
    };
    for (const Case& c : cases) {
        Restart("[MainFormState]\n" + c.state + "Saved=1\n");
        Open(false);
        EXPECT_EQ(window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry(), c.expected)
            << c.what;
        EXPECT_EQ(bool(window->windowState() & Qt::WindowMaximized), c.maximised) << c.what;
    }
}

TEST_F(MainWindow, QuitWhileMaximisedKeepsTheNormalBoundsAndTheState) {
    Restart("[MainFormState]\nWindowState=0\nLeft=20\nTop=30\nWidth=760\nHeight=560\nSaved=1\n");
    Open();
    window->showMaximized();
    QCoreApplication::processEvents();
    window->CloseProgram();
    EXPECT_EQ(SectionLines(IniText(IniPath()), "MainFormState"),
              (QStringList{"WindowState=2", "Left=20", "Top=30", "Width=760", "Height=560", "Saved=1"}));
}

TEST_F(MainWindow, ShutdownSavesInOrderEvenWhenAStepFailsAndAlwaysEnds) {
    Open();
    QStringList steps;
    window->EnsureAllCenters();
    // The search page's timer runs while it searches: the searches step
    // stops it, between the downloads and the now-playing steps.
    auto* searching = window->PageWidget(cpSearchCenter)->findChild<QTimer*>("tmSearch");
    ASSERT_NE(searching, nullptr);
    searching->start(3600 * 1000);
    window->Calls.SaveDownloads = [&] {
        steps << "downloads";
        if (!searching->isActive()) steps << "searches";
        throw std::runtime_error("disk full");
    };
    // The now-playing step ends with the list's shutdown, which drops its
    // online entries when the settings say so: one shows when it runs.
    TKvoSimplePlaylistManager* list = NowPlayingList();
    list->TryPlayAutoDeleted = true;
    list->AddNewItem()->ItemKind = 1;
    list->Items->Events().OnDelete = [&](TUltraLinkObject*, int) {
        if (!searching->isActive()) steps << "searches";
        steps << "now playing";
    };
    window->Calls.CloseLibrary = [&] { steps << "library"; };
    window->cbSearchSong->addItem("kept keyword");
    window->SearchHistories()->HistoryCount = -1;
    window->CloseProgram();
    window->CloseProgram();  // a second request runs nothing twice
    EXPECT_EQ(steps, (QStringList{"downloads", "searches", "now playing", "library"}));
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_TRUE(SectionLines(IniText(IniPath()), "SearchKeyList").join('\n').contains("kept keyword"));
}

// Each settings file reaches the disk once at quit, however many save steps
// wrote into it (the kernel's own account of the folder, through inotify).
TEST_F(MainWindow, QuitWritesTheSettingsFileOnceAfterAllTheSteps) {
    Open();
    window->EnsureAllCenters();
    window->cbSearchSong->addItem("kept keyword");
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
    Open();
    fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = true;
    AnswerQuestion(false);
    window->actQuitExecute();
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram);
    EXPECT_FALSE(fmUltraGlobalRes->ProgramClosing());
    AnswerQuestion(true);
    window->actQuitExecute();
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(MainWindow, CloseBoxNeverQuitsAndNeverHidesWithoutATray) {
    Open();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(exits.isEmpty());
    // No tray on this platform: the window is minimised, still reachable.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(BalloonShown("PromptMsg_MinimizeApp"));
    window->ReShowWindow();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->actShowMainWindow->isChecked());
}

TEST_F(MainWindow, CatalogRootsShowTheirPagesAndMenuSwitchesKeepTheRoot) {
    Open();
    const int expected[6] = {0, 1, 4, 5, 2, 3};
    const char* const pageNames[6] = {"fmPlayCenter", "fmWebBrowser", "fmSearchCenter", "fmDownloadCenter",
                                      "fmLocalManager", "fmLocalManager"};
    QList<int> views;
    window->Calls.ShowLibraryView = [&](int v) { views << v; };
    for (int root = 0; root < 6; ++root) {
        ClickCatalog(window->CatalogModel->RootIndex(root));
        EXPECT_EQ(window->CurrentRoot(), root);
        EXPECT_EQ(window->CurrentPage(), expected[root]);
        EXPECT_EQ(window->fpModule->currentWidget()->objectName(), pageNames[root]) << root;
    }
    EXPECT_EQ(views, QList<int>{4});  // "My Playlist" shows the playlists view
    ClickCatalog(window->CatalogModel->RootIndex(crBrowser));
    window->miSwitchTo[cpSearchCenter]->trigger();
    EXPECT_EQ(window->fpModule->currentWidget()->objectName(), "fmSearchCenter");
    EXPECT_EQ(window->CurrentRoot(), crBrowser);
    EXPECT_TRUE(window->miQuickSwitchTo[cpSearchCenter]->isChecked());
    // A library view entry shows the library page in that view.
    window->treeCatalog->expand(window->CatalogModel->RootIndex(crLocalMan));
    ClickCatalog(window->CatalogModel->index(3, 0, window->CatalogModel->RootIndex(crLocalMan)));
    EXPECT_EQ(window->CurrentRoot(), crLocalMan);
    EXPECT_EQ(views.last(), 3);
}

// The seven library views each show a picture of their own in the
// catalog, none of them the library's own picture.
TEST_F(MainWindow, EveryLibraryViewHasItsOwnCatalogPicture) {
    Open();
    auto picture = [&](const QModelIndex& Index) {
        const QIcon icon = window->CatalogModel->data(Index, Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QModelIndex library = window->CatalogModel->RootIndex(crLocalMan);
    QList<QImage> seen{picture(library)};
    ASSERT_FALSE(seen[0].isNull());
    for (int view = 0; view < LibraryViewCount; ++view) {
        const QImage p = picture(window->CatalogModel->index(view, 0, library));
        ASSERT_FALSE(p.isNull()) << view;
        EXPECT_FALSE(seen.contains(p)) << "view " << view << " shares a picture";
        seen << p;
    }
    window->treeCatalog->expand(library);
    zyntest::Pump(20);
    window->treeCatalog->grab().save(ScreenshotDir() + QStringLiteral("/mainwindow_catalog_views.png"));
}

TEST_F(MainWindow, ModulePanelStartsAt168WithTheCatalogAnd42Without) {
    Open();
    for (bool shown : {true, false, true}) {
        if (shown) window->actShowCatalogExecute();
        else window->actHideCatalogExecute();
        QCoreApplication::processEvents();
        const int left = shown ? 168 : 42;
        EXPECT_EQ(window->fpModule->geometry().left(), left);
        EXPECT_EQ(window->pnlCatalog->isVisible(), shown);
        EXPECT_EQ(window->pnlMiniCatalogList->isVisible(), !shown);
        // The panel's frame is drawn on its left edge; left of it is the window.
        const QImage shot = window->centralWidget()->grab().toImage();
        const int y = window->fpModule->geometry().center().y();
        EXPECT_NE(shot.pixel(left, y), shot.pixel(left - 1, y)) << left;
        EXPECT_EQ(shot.pixel(left, y), shot.pixel(left, y + 40)) << left;
        EXPECT_EQ(fmGlobalResource->PlayerSettings->General->CatalogShowed, shown);
    }
}

TEST_F(MainWindow, NewPlaylistByEnterByEscAndByADrop) {
    Open();
    ClickCatalog(window->CatalogModel->RootIndex(crMyPlaylist));
    window->treeCatalog->expand(window->CatalogModel->RootIndex(crMyPlaylist));
    const QModelIndex entry = window->CatalogModel->NewPlaylistIndex();
    EXPECT_EQ(entry.data().toString(), "Click here Add New");
    // Enter: an empty playlist and the drag hint.
    ClickCatalog(entry);
    QLineEdit* editor = Editor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "Road Trip");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the item delegate commits from the loop
    ASSERT_EQ(pages.playlists, QStringList{"Road Trip"});
    EXPECT_TRUE(pages.playlistSongs[0].isEmpty());
    EXPECT_EQ(window->CatalogModel->rowCount(window->CatalogModel->RootIndex(crMyPlaylist)), 2);
    EXPECT_TRUE(BalloonShown("Prompt_DragSongItemsToPlaylist"));
    // A drop on the root: editing starts with the songs kept as ids; Esc
    // drops them and creates nothing.
    fmGlobalResource->PlayCenterTree = window->treeCatalog;  // any registered song list
    window->DropSongsOnPlaylist(window->treeCatalog, crMyPlaylist, -1);
    EXPECT_EQ(window->DraggedSongs(), (QList<uint32_t>{11, 12, 13}));
    editor = Editor();
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->DraggedSongs().isEmpty());
    EXPECT_EQ(pages.playlists.size(), 1);
    // A drop on the "new" entry, then a title: the songs go into it.
    window->DropSongsOnPlaylist(window->treeCatalog, crMyPlaylist, 0);
    EXPECT_TRUE(BalloonShown("Prompt_EditNewPlaylist"));
    editor = Editor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "Dropped");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the item delegate commits from the loop
    ASSERT_EQ(pages.playlists, (QStringList{"Road Trip", "Dropped"}));
    EXPECT_EQ(pages.playlistSongs[1], (QList<uint32_t>{11, 12, 13}));
    // A drop on an existing playlist adds at once; on a library view nothing.
    window->DropSongsOnPlaylist(window->treeCatalog, crMyPlaylist, 1);
    EXPECT_EQ(pages.playlistSongs[0], (QList<uint32_t>{11, 12, 13}));
    window->DropSongsOnPlaylist(window->treeCatalog, crLocalMan, 2);
    EXPECT_EQ(pages.playlistSongs[0].size(), 3);
    // An unknown source is ignored.
    QObject stranger;
    window->DropSongsOnPlaylist(&stranger, crMyPlaylist, 1);
    EXPECT_EQ(pages.playlistSongs[0].size(), 3);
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
        {"Ctrl+Enter searches like Enter", "brand new", Qt::ControlModifier, true, {"brand new"}, {}, ""},
        {"in now playing", "song a", Qt::NoModifier, true, {}, {1}, "Prompt_SearchKeyExistInPlaylist"},
        {"the song playing", "song b", Qt::NoModifier, true, {}, {}, "Prompt_SearchKeyExistInPlaylist"},
        {"running download", "song c", Qt::NoModifier, true, {}, {}, "Prompt_SearchKeyExistInDownloading"},
        {"finished download", "song d", Qt::NoModifier, true, {}, {3}, "Prompt_SearchKeyExistInDownloaded"},
        {"ExistSongsChecked off", "song a", Qt::NoModifier, false, {"song a"}, {}, ""},
    };
    for (const Case& c : cases) {
        pages = FakePages();
        pages.downloading = {"song c"};
        pages.downloaded = {"song d"};
        played.clear();
        Open();
        // Now playing holds three songs and plays the third; the download
        // page has one finished song.
        for (const char* title : {"song x", "song a", "song b"}) ASSERT_NO_FATAL_FAILURE(AddNowPlaying(title));
        window->NowPlaying()->PlayIndex(2);
        ASSERT_TRUE(window->NowPlaying()->IsPlaying());
        ASSERT_NO_FATAL_FAILURE(AddFinishedDownload("song d"));
        RecordPlays();
        // The song that plays joined the library with a balloon of its own.
        balloons.clear();
        fmGlobalResource->PlayerSettings->Search->ExistSongsChecked = c.existChecked;
        window->cbSearchSong->setEditText(c.keyword);
        QTest::keyClick(window->cbSearchSong->lineEdit(), Qt::Key_Return, c.keys);
        // The search page's keyword is the one it was asked to search.
        auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
        const QStringList searched =
            search && !search->Keyword().isEmpty() ? QStringList{search->Keyword()} : QStringList();
        EXPECT_EQ(searched, c.searched) << c.what;
        EXPECT_EQ(played, c.played) << c.what;
        if (*c.balloonKey) EXPECT_TRUE(BalloonShown(c.balloonKey)) << c.what;
        else EXPECT_TRUE(balloons.isEmpty()) << c.what;
        if (!c.searched.isEmpty()) {
            EXPECT_EQ(window->CurrentRoot(), crSearch) << c.what;
            EXPECT_EQ(window->cbSearchSong->itemText(0), c.keyword) << c.what;  // kept in the history
        }
        window.reset();
    }
}

TEST_F(MainWindow, EmptySearchBoxShowsTheInputBalloonBelowTheBox) {
    Open();
    window->cbSearchSong->setEditText(QString());
    QTest::keyClick(window->cbSearchSong->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(fmGlobalResource->BalloonHint->HintWindow());
    EXPECT_EQ(fmGlobalResource->BalloonHint->DefaultBalloonPosition, bpLeftDown);
    EXPECT_TRUE(pages.searched.isEmpty());
    QTest::keyClick(window->cbSearchSong->lineEdit(), Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(fmGlobalResource->BalloonHint->HintWindow());
    EXPECT_EQ(fmGlobalResource->BalloonHint->DefaultBalloonPosition, bpRightDown);
    const QRect box(window->cbSearchSong->mapToGlobal(QPoint(0, 0)), window->cbSearchSong->size());
    EXPECT_GE(fmGlobalResource->BalloonHint->HintWindow()->geometry().top(), box.center().y());
}

TEST_F(MainWindow, VolumeBarMapsOntoTheCoreRangeAndIsSaved) {
    Open();
    TKvoPlayCore* core = window->NowPlaying()->PlayCore();
    core->VolumeMin = 0;
    core->VolumeMax = 100;
    window->tbVolume->setValue(50);
    EXPECT_EQ(core->Volume, 50);
    EXPECT_EQ(fmGlobalResource->LocalSettings->PlaySet()->PlayVolume, 50);
    EXPECT_TRUE(SectionLines(IniText(IniPath()), "Playback").contains("PlayVolume=50"));
    window->tbVolume->setValue(100);
    EXPECT_EQ(fmGlobalResource->LocalSettings->PlaySet()->PlayVolume, 100);
}

TEST_F(MainWindow, LibraryLineAndDownloadSpeedTexts) {
    Open();
    window->Calls.SongCount = [] { return 12; };
    int64_t space = 1073741824LL;
    window->Calls.MediaFilesSpace = [&] { return space; };
    window->UpdateLibraryLabels();
    EXPECT_EQ(window->lbMediaSongCount->text(), "Total 12 songs");
    EXPECT_EQ(window->lbMediaSongsSpace->text(), "occupies 1024.00M");
    space += 1;
    window->UpdateLibraryLabels();
    EXPECT_EQ(window->lbMediaSongsSpace->text(), "occupies 1.00G");
    window->EnsureAllCenters();
    double speed = 1048575;
    window->Calls.TotalDownloadingSpeed = [&] { return speed; };
    window->UpdateTotalDownloadSpeed();
    EXPECT_EQ(window->TotalDownloadSpeedText(), "1024KB/s");
    speed = 1048576;
    window->UpdateTotalDownloadSpeed();
    EXPECT_EQ(window->TotalDownloadSpeedText(), "1MB/s");
}

TEST_F(MainWindow, FinishedDownloadsGoToTheLibraryUnlessGoneOrInTheCache) {
    Open();
    window->EnsureAllCenters();
    QDir().mkpath(GetCachesPath());
    QTemporaryDir downloads;
    const QString song = downloads.filePath("song.mp3");
    const QString cached = GetCachesPath() + "cached.mp3";
    for (const QString& f : {song, cached}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QMap<uint32_t, QString> jobs{{7, song}, {8, cached}, {9, dir.path() + "/Caches/../Caches/cached.mp3"}};
    QStringList added;
    window->Calls.FinishedJobPath = [&](uint32_t s) { return jobs.value(s); };
    window->Calls.RemoveFinishedJob = [&](uint32_t s) { jobs.remove(s); };
    window->Calls.AddFileToLibrary = [&](const QString& f, bool& isNew) {
        added << f;
        isNew = true;
        return TKvoSongInfo{true, "Title", "Artist"};
    };
    for (uint32_t serial : {7u, 8u, 9u, 7u, 42u}) window->PostDownloadItemFinished(serial);
    QCoreApplication::processEvents();
    EXPECT_EQ(added, QStringList{QFileInfo(song).absoluteFilePath()});
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_TRUE(BalloonShown("Prompt_AddSongToLocalSuccess"));
}

TEST_F(MainWindow, PortalPlaylistIsPairedUpToTheShorterListFromTheLast) {
    Open();
    RecordPlays();
    QStringList titles{"One", "Two", "Three"}, artists{"A", "B"};
    window->PostMusicCenterPlaylist(titles, artists);
    titles.clear();  // the caller's lists may change at once
    QCoreApplication::processEvents();
    // Added from the last pair on, each at the top of the idle list: the
    // list holds the playlist in its own order.
    TKvoSimplePlaylistManager* list = NowPlayingList();
    QStringList keys;
    for (int i = 0; i < list->GetCount(); ++i) keys << list->GetItem(i)->KeywordText();
    EXPECT_EQ(keys, (QStringList{"One A", "Two B"}));
    // Added quietly: the one balloon lists the playlist.
    const QString quiet = TUltraLangTable(QStringLiteral("PlayCenter")).GetText("Hint_AddPlayCacheItem");
    for (const auto& b : balloons) EXPECT_FALSE(b.second.startsWith(quiet.left(quiet.indexOf('%')))) << b.second.toStdString();
    EXPECT_TRUE(BalloonShown("Prompt_PlayMusicCenterPlaylist"));
    // The first of the list plays (an entry without links may give way to
    // the next one later).
    ASSERT_FALSE(played.isEmpty());
    EXPECT_EQ(played.first(), 0);
}

TEST_F(MainWindow, ScreenshotsInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        pages.playlists = {"Road Trip", "Evening"};
        Open();
        window->treeCatalog->expandAll();
        window->cbSearchSong->setEditText(window->Lang.GetText("Title_Search"));
        // As a user first sees it: the browser's first tab and the library
        // line come once the event loop has run a little.
        zyntest::Pump(500);
        EXPECT_EQ(window->windowTitle(), window->Lang.GetTextIn("TfmZynPlayer", language));
        window->grab().save(ScreenshotDir() + QStringLiteral("/mainwindow_%1.png").arg(names[language - 1]));
        window.reset();
    }
}

}  // namespace
