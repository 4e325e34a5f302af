// The program as started: what its pages owe one another is connected by
// the program itself. Each test starts the main window the way the
// program's main does and drives it through its own controls and the
// library's own calls: the connections between pages, the commands of the
// menus and of the song panel and when they are enabled, the listening
// habits a played song reaches, playlists in the catalog, the library line,
// options taken at once, and the library cleared under a song that plays.
#include "browser/htmlviewwnd.h"
#include "browser/ieexternal.h"
#include "browser/webbrowsercenter.h"
#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "library/kvofileitem.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomyhabits.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvoweblinks.h"
#include "shell/common/mainformats.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "shell/finisheddownload.h"
#include "shell/mainwindow/catalogmodel.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/messages/fmmessagescenter.h"
#include "shell/options/advancesheet.h"
#include "shell/options/downloadsheet.h"
#include "shell/options/fmoptions.h"
#include "shell/pages/browser/fmwebbrowser.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/programstart.h"
#include "support/audiocapture.h"
#include "support/filebytes.h"
#include "support/searchsite.h"
#include "support/songsite.h"
#include "support/testservers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include <functional>
#include <utility>
#include <vector>

using zyntest::WaitFor;

namespace {

QString MakeSong(const QString& Folder, const QString& Name, const QString& Title, const QString& Artist,
                 int Seconds = 1) {
    return MakeTaggedSong(Folder, Name, Title, Artist, Seconds);
}

class ProgramWiring : public ProgramWindowTest {
protected:
    void StartWithLibrary() {
        ASSERT_NO_FATAL_FAILURE(Start());
        songs = window->Core().Library().SongsManager.get();
        ASSERT_NE(songs, nullptr);
        ASSERT_TRUE(window->NowPlaying());
        list = window->Core().NowPlaying().NowPlayingList.get();
        ASSERT_NE(list, nullptr);
        list->PlayCore->Repeat = 0;
    }
    void SetUp() override {
        ProgramWindowTest::SetUp();
        // Once through the list: a song's end ends it.
        fmGlobalResource->LocalSettings->PlaySet()->Repeated = false;
        fmGlobalResource->LocalSettings->PlaySet()->PlayVolume = 100;
    }
    TKvoMediaManager* Media() { return songs->LocalMan()->MediaManager.get(); }
    // A song of the library, added as the drive scan adds it.
    TKvoSongItem* AddSong(const QString& Title, int Seconds = 1) {
        const QString file = MakeSong(music.path() + "/rock", Title.toLower(), Title, "Band", Seconds);
        if (file.isEmpty()) return nullptr;
        TKvoFileItem* item = songs->AddFile(file, false);
        return item ? item->GetSongItem() : nullptr;
    }
    // Plays a library song as the library page's play command does.
    void PlayLibrarySong(TKvoSongItem* Song) {
        const int index = songs->AddSongToNowPlayings(Song);
        ASSERT_GE(index, 0);
        songs->PlayNowPlayingItem(index);
        ASSERT_TRUE(WaitFor([&] { return list->Playing; }, 60000));
    }
    QAction* MainAction(const char* Name) { return window->findChild<QAction*>(QLatin1String(Name)); }

    TKvoSongsManager* songs = nullptr;
    TKvoSimplePlaylistManager* list = nullptr;
};

}  // namespace

// Once start-up has built its pages every call a page offers is there, and
// stays there after each page is first shown; the library's events reach
// the main window.
TEST_F(ProgramWiring, EveryConnectionIsMadeOnceThePagesAreBuilt) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    const auto expectAll = [this](const char* When) {
        // Every page offers everything by type once built.
        EXPECT_NE(window->PageWidget(cpPlayCenter), nullptr) << When;
        EXPECT_NE(window->LibraryPage(), nullptr) << When;
        EXPECT_NE(window->DownloadPage(), nullptr) << When;
        EXPECT_TRUE(songs->OnUpdateSongsSpace) << When;
        EXPECT_TRUE(songs->OnPlaylistChanged) << When;
        EXPECT_TRUE(songs->OnClearNowPlayings) << When;
        EXPECT_TRUE(songs->OnAddSongItemToNowPlayings) << When;
        EXPECT_TRUE(songs->OnPlayNowPlayingItem) << When;
        ASSERT_NE(songs->MediaFuncEx(), nullptr);
        EXPECT_TRUE(songs->MediaFuncEx()->OnOpenUrl) << When;
        EXPECT_EQ(window->UnmadeConnections(), QStringList()) << When;
    };
    expectAll("after start-up");
    for (int page : {cpPlayCenter, cpLocalMan, cpLocalManPlaylists, cpSearchCenter, cpDownloadCenter, cpSyncCenter,
                     cpWebBrowser}) {
        window->SwitchToPage(page);
        QTest::qWait(20);
        expectAll(qPrintable(QStringLiteral("after page %1 was shown").arg(page)));
    }
    // The greeting's library figures: its size is measured from the
    // library's files.
    const TKvoGreetingServices services = window->MessagesCenter()->Center->ServicesProvider();
    EXPECT_TRUE(services.MeasureLibrarySize);
}

// The commands of the menus and of the song panel are enabled exactly when
// their rule says: the song panel while a song plays, the playlist commands
// while a playlist node has the focus, the File menu's import always.
TEST_F(ProgramWiring, CommandsAreEnabledWhenTheirRuleSays) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    TKvoSongItem* song = AddSong("Alpha");
    ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
    const std::vector<QWidget*> panel = {window->TransportBar()->btnPlayingNextLinkItem,
                                         window->TransportBar()->btnRePlay, window->TransportBar()->btnPlayLyric,
                                         window->TransportBar()->btnPlayRing,
                                         window->TransportBar()->btnSetPlayNowSongRating};
    const auto expectPanel = [&](bool Enabled, const char* When) {
        for (QWidget* b : panel) EXPECT_EQ(b->isEnabled(), Enabled) << qPrintable(b->objectName()) << " " << When;
        for (QAction* a : window->TransportBar()->pmPlayPanel->actions())
            if (!a->isSeparator()) {
                EXPECT_EQ(a->isEnabled(), Enabled) << qPrintable(a->objectName()) << " " << When;
            }
    };
    expectPanel(false, "before a song played");
    EXPECT_EQ(window->TransportBar()->btnSetPlayNowSongRating->toolTip(), QString());
    ASSERT_NE(MainAction("actAddLocalSongsToNowPlayings"), nullptr);
    EXPECT_TRUE(MainAction("actAddLocalSongsToNowPlayings")->isEnabled());

    ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(song));
    expectPanel(true, "while a song plays");
    // The rating hint names the song and its rating.
    EXPECT_TRUE(window->TransportBar()->btnSetPlayNowSongRating->toolTip().contains("Alpha - Band"))
        << window->TransportBar()->btnSetPlayNowSongRating->toolTip().toStdString();
    // Stopped with the page's stop command.
    ASSERT_TRUE(window->NowPlaying());
    window->Core().NowPlaying().StopPlayback();
    ASSERT_FALSE(list->Playing);
    expectPanel(false, "after the song stopped");
    EXPECT_EQ(window->TransportBar()->btnSetPlayNowSongRating->toolTip(), QString());

    // The playlist commands follow the focused catalog node.
    const std::vector<QAction*> playlistCommands = {window->Catalog()->actPlayPlaylistSongs,
                                                    window->Catalog()->actDeleteMyPlaylist,
                                                    window->Catalog()->actAddSongsToMyPlaylist};
    window->Catalog()->treeCatalog->setCurrentIndex(window->Catalog()->CatalogModel->RootIndex(crBrowser));
    for (QAction* a : playlistCommands) EXPECT_FALSE(a->isEnabled()) << qPrintable(a->objectName());
    ASSERT_GE(songs->CreatePlaylist("Night"), 0);
    const QModelIndex night =
        window->Catalog()->CatalogModel->index(1, 0, window->Catalog()->CatalogModel->RootIndex(crMyPlaylist));
    ASSERT_TRUE(night.isValid());
    window->Catalog()->treeCatalog->setCurrentIndex(night);
    for (QAction* a : playlistCommands) EXPECT_TRUE(a->isEnabled()) << qPrintable(a->objectName());
    window->Catalog()->treeCatalog->setCurrentIndex(window->Catalog()->CatalogModel->NewPlaylistIndex());
    for (QAction* a : playlistCommands) EXPECT_FALSE(a->isEnabled()) << qPrintable(a->objectName());
}

// The catalog's narrow bar and the song panel's menu ask the window for
// what they stand for: hide and show the catalog, show a page, delete the
// song that plays and open the rating menu.
TEST_F(ProgramWiring, TheCatalogBarAndTheSongPanelMenuReachTheirTargets) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    const auto button = [this](const char* Name) {
        return window->findChild<QToolButton*>(QLatin1String(Name), Qt::FindChildrenRecursively);
    };
    ASSERT_NE(button("btnHideCatalog"), nullptr);
    QTest::mouseClick(button("btnHideCatalog"), Qt::LeftButton);
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->geometry().left(), 42);
    ASSERT_TRUE(window->Catalog()->pnlMiniCatalogList->isVisible());
    const struct {
        const char* Button;
        int Page;
    } pages[] = {{"fmPlayCenter", cpPlayCenter},
                 {"fmSearchCenter", cpSearchCenter},
                 {"fmDownloadCenter", cpDownloadCenter},
                 {"fmSyncCenter", cpSyncCenter},
                 {"fmWebBrowser", cpWebBrowser}};
    for (const auto& p : pages) {
        auto* b = window->Catalog()->pnlMiniCatalogList->findChild<QToolButton*>(QLatin1String(p.Button));
        ASSERT_NE(b, nullptr) << p.Button;
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), window->PageWidget(p.Page))
            << p.Button;
    }
    QTest::mouseClick(window->Catalog()->pnlMiniCatalogList->findChild<QToolButton*>("btnShowCatalog"), Qt::LeftButton);
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->geometry().left(), 168);
    EXPECT_TRUE(window->Catalog()->pnlCatalog->isVisible());

    TKvoSongItem* alpha = AddSong("Alpha", 5);
    TKvoSongItem* bravo = AddSong("Bravo", 5);
    ASSERT_TRUE(alpha && bravo) << "lame or ffmpeg failed";
    ASSERT_GE(songs->AddSongToNowPlayings(bravo), 0);
    ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(alpha));
    const auto panelItem = [this](const char* Name) -> QAction* {
        for (QAction* a : window->TransportBar()->pmPlayPanel->actions())
            if (a->objectName() == QLatin1String(Name)) return a;
        return nullptr;
    };
    ASSERT_NE(panelItem("actSetPlayNowSongRating"), nullptr);
    panelItem("actSetPlayNowSongRating")->trigger();
    EXPECT_TRUE(WaitFor([&] { return window->TransportBar()->pmRatingPlayNowSong->isVisible(); }, 60000));
    window->TransportBar()->pmRatingPlayNowSong->hide();
    const int count = list->GetCount();
    ASSERT_NE(panelItem("miDeletePlayNowSong"), nullptr);
    panelItem("miDeletePlayNowSong")->trigger();
    ASSERT_EQ(list->GetCount(), count - 1);
    for (int i = 0; i < list->GetCount(); ++i) EXPECT_NE(list->GetItem(i)->Title, "Alpha");
    list->Stop();
}

// A library song played to its end shows in the library page's habits
// view: a row under Recently Played and under both Top Hits lists.
TEST_F(ProgramWiring, APlayedLibrarySongReachesTheListeningHabits) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    TKvoSongItem* song = AddSong("Alpha");
    ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
    TKvoAllMyHabitsLinks* habits = Media()->MyHabits();
    window->SwitchToPage(cpLocalMan);
    auto* library = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
    ASSERT_NE(library, nullptr);
    // The rows the habits view shows under a list: each row's song title
    // ("" for a row of another kind, an artist's).
    const auto rowsUnder = [&](TKvoMediaCatalogObject* List) {
        library->ShowView(5);
        QString title;
        List->GetTitle(title);
        QStringList rows;
        TKvoMediaBrowserPlusShow* view = library->ListBrowser;
        for (int group = 0; group < view->GetChildCount(0, -1, -1); ++group) {
            if (library->GetCatalogTitle(group) != title) continue;
            for (int row = 0; row < view->GetChildCount(0, -1, group); ++row) {
                view->Selection->Clear();
                TUltraListShowSelectedItemObject* e = view->Selection->NewEntry();
                e->ItemData->SetAddress(1, group, row);
                view->Selection->AddEntry(e);
                const TKvoSongItem* shown = library->GetSelectedSongAt(0);
                rows << (shown ? shown->Title() : QString());
            }
            view->Selection->Clear();
            return rows;
        }
        ADD_FAILURE() << "the habits view has no list " << title.toStdString();
        return rows;
    };
    ASSERT_EQ(rowsUnder(habits->RecentlyPlayedSongs()), QStringList());
    ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(song));
    ASSERT_TRUE(WaitFor([&] { return !list->Playing; }, 60000));
    EXPECT_EQ(rowsUnder(habits->RecentlyPlayedSongs()), QStringList{"Alpha"});
    EXPECT_EQ(rowsUnder(habits->TopHitsSongs()), QStringList{"Alpha"});
    EXPECT_EQ(rowsUnder(habits->TopHitsArtists()).size(), 1);
    zyntest::Pump(20);
    library->grab().save(ScreenshotDir() + QStringLiteral("/programwiring_habits.png"));
}

// The rating menus open with the rating of what they will rate ticked: the
// song panel's with the playing song's, the now-playing page's with the
// selected entries' (none for entries of different ratings or without a
// library song), never the last choice made in them.
TEST_F(ProgramWiring, RatingMenusTickTheRatingOfTheSongsTheyRate) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    TKvoSongItem* three = AddSong("Three", 20);
    TKvoSongItem* none = AddSong("None", 20);
    ASSERT_TRUE(three && none) << "lame or ffmpeg failed";
    three->Rate = 7;  // half stars count down: three stars
    none->Rate = 0;
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(play, nullptr);
    // Opens Menu through Button as a user does: the stars ticked, -1 for none.
    auto ticked = [](QToolButton* Button, QMenu* Menu) {
        QTest::mouseClick(Button, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([Menu] { return Menu->isVisible(); }, 60000)) << qPrintable(Menu->objectName());
        int stars = -1, count = 0;
        for (QAction* a : Menu->actions())
            if (a->isChecked()) {
                stars = a->data().toInt();
                ++count;
            }
        EXPECT_LE(count, 1);
        Menu->hide();
        return stars;
    };
    auto choose = [](QMenu* Menu, int Stars) {
        for (QAction* a : Menu->actions())
            if (a->data().toInt() == Stars) a->trigger();
    };

    QMenu* panel = window->TransportBar()->pmRatingPlayNowSong;
    ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(three));
    EXPECT_EQ(ticked(window->TransportBar()->btnSetPlayNowSongRating, panel), 3);
    choose(panel, 5);
    EXPECT_EQ(three->Rate, 10);
    EXPECT_EQ(ticked(window->TransportBar()->btnSetPlayNowSongRating, panel), 5);
    three->Rate = 7;
    EXPECT_EQ(ticked(window->TransportBar()->btnSetPlayNowSongRating, panel), 3)
        << "the song's rating, not the last choice";
    ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(none));
    EXPECT_EQ(ticked(window->TransportBar()->btnSetPlayNowSongRating, panel), 0);

    // The now-playing page: its rating button and its list's sub-menu.
    auto rowOf = [this](const TKvoSongItem* Song) {
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetItem(i)->GetSongItem() == Song) return i;
        return -1;
    };
    const int threeRow = rowOf(three), noneRow = rowOf(none);
    ASSERT_GE(threeRow, 0);
    ASSERT_GE(noneRow, 0);
    TKvoSimplePlaylistItem* loose = list->AddNewItem();
    loose->Title = QStringLiteral("Not in the library");
    play->RefreshList();
    auto select = [play](const QList<int>& Rows) {
        play->treePlaylist->selectionModel()->clearSelection();
        for (int r : Rows)
            play->treePlaylist->selectionModel()->select(play->Model->index(r, 0),
                                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select({threeRow});
    EXPECT_EQ(ticked(play->btnRating, play->pmRating), 3);
    choose(play->pmRating, 1);
    EXPECT_EQ(three->Rate, 2);
    EXPECT_EQ(ticked(play->btnRating, play->pmRating), 1);
    select({noneRow});
    EXPECT_EQ(ticked(play->btnRating, play->pmRating), 0);
    select({threeRow, noneRow});
    EXPECT_EQ(ticked(play->btnRating, play->pmRating), -1) << "different ratings tick none";
    select({list->IndexOfItem(loose)});
    EXPECT_EQ(ticked(play->btnRating, play->pmRating), -1) << "an entry without a library song has no rating";
    // The list's context menu holds the same choice as a sub-menu.
    select({threeRow});
    Q_EMIT play->siSongRating->aboutToShow();
    for (QAction* a : play->siSongRating->actions())
        EXPECT_EQ(a->isChecked(), a->data().toInt() == 1) << qPrintable(a->text());
}

// What the now-playing page needs of the program is met by the program as
// started: the song line follows the song that plays and its position, and
// is cleared at its end; the lyric is looked up as a song starts (the page
// shown stays) and the song panel's lyric command shows it; a file dropped
// on the list joins the library; "search again" searches on the search
// page; the finished downloads are the download page's own, all added at
// once, and one deleted with its file leaves them.
TEST_F(ProgramWiring, WhatTheNowPlayingPageNeedsIsMetByTheProgram) {
    // Deleted files go to a trash of the test's own.
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restore = qScopeGuard([&oldData] {
        if (oldData.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", oldData);
    });
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    auto* downloadPage = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_TRUE(play && browser && search && downloadPage);
    const QString lyric = "http://127.0.0.1:9/lyric?q=%1";
    browser->Center->MediaFunctions->LyricSearchUrl = lyric.arg("%s");

    // The song line and the lyric.
    TKvoSongItem* song = AddSong("Alpha", 20);
    ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
    window->SwitchToPage(cpPlayCenter);
    ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(song));
    EXPECT_EQ(window->TransportBar()->lbSongTitle->text(), "Alpha - Band");
    EXPECT_TRUE(WaitFor(
        [&] {
            return window->TransportBar()->lbSongTime->text().contains(" | ") &&
                   window->TransportBar()->tbSongPos->value() > 0;
        },
        60000))
        << window->TransportBar()->lbSongTime->text().toStdString();
    EXPECT_EQ(browser->Center->PendingUrl, lyric.arg("Alpha"));
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), play);
    browser->Center->PendingUrl.clear();
    ASSERT_TRUE(list->Playing);
    QTest::mouseClick(window->TransportBar()->btnPlayLyric, Qt::LeftButton);
    EXPECT_EQ(browser->Center->PendingUrl, lyric.arg("Alpha"));
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), browser);
    // Taken to its last moments, the song ends.
    TKvoPlayCore* core = list->PlayCore.get();
    ASSERT_GT(core->GetLength(), 1000u);
    core->SetPosition(uint32_t(core->GetLength() - 300));
    ASSERT_TRUE(WaitFor([&] { return !list->Playing; }, 60000));
    EXPECT_EQ(window->TransportBar()->lbSongTitle->text(), QString());
    EXPECT_EQ(window->TransportBar()->lbSongTime->text(), QString());

    // A dropped file joins the library; searched again, it is the search
    // page's keyword.
    const QString dropped = MakeSong(music.path() + "/dropped", "bravo", "Bravo", "Band");
    ASSERT_FALSE(dropped.isEmpty()) << "lame or ffmpeg failed";
    const int songsBefore = window->Core().Library().SongCount();
    ASSERT_EQ(play->DropFiles({QUrl::fromLocalFile(dropped)}, -1), 1);
    EXPECT_EQ(window->Core().Library().SongCount(), songsBefore + 1);
    const int droppedRow = list->GetCount() - 1;
    ASSERT_EQ(list->GetItem(droppedRow)->FilePath, dropped);
    play->ReSearchEntry(droppedRow, "Bravo Band live");
    EXPECT_EQ(search->SearchKeyword(), "Bravo Band live");
    EXPECT_EQ(window->SearchBox()->cbSearchSong->currentText(), "Bravo Band live");
    EXPECT_TRUE(QFile::exists(dropped)) << "a user's own file stays";
    window->Core().Searches().StopSearches();

    // A finished download of the download page joins the list with all the
    // others; deleted with its file, it leaves the finished list.
    TKvoOnlineSongLinkDataItem result;
    result.Artist = "Band";
    result.Title = "Charlie";
    result.SearchKeyword = "Charlie";
    result.AddUrl("http://127.0.0.1:1/charlie.mp3", "http://127.0.0.1:1/charlie.mp3", 10, 1.0f);
    TUltraMultiLinkDownloadItem* job = downloadPage->AddSearchResultJob(&result);
    ASSERT_NE(job, nullptr);
    const QString finished = job->GetFinalPath();
    ASSERT_TRUE(finished.startsWith(downloads.path() + "/")) << finished.toStdString();
    ASSERT_TRUE(QFile::copy(dropped, finished));
    job->SetTargetPath(finished);
    downloadPage->MoveJobToCompleted(job);
    ASSERT_EQ(downloadPage->CatalogMan()->CompleteCatalog()->GetCount(), 1);
    const int before = list->GetCount();
    play->actAddAllDownloaded->trigger();
    ASSERT_EQ(list->GetCount(), before + 1);
    int row = -1;
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetItem(i)->FilePath == finished) row = i;
    ASSERT_GE(row, 0);
    ASSERT_EQ(downloadPage->lbDownloadedCount->text(), "1");
    play->DeleteSongFiles({row});
    EXPECT_EQ(downloadPage->CatalogMan()->CompleteCatalog()->GetCount(), 0);
    EXPECT_EQ(downloadPage->lbDownloadedCount->text(), "0") << "the finished list still counts the deleted song";
    EXPECT_FALSE(QFile::exists(finished));
    EXPECT_EQ(list->GetCount(), before);
}

// Each of the now-playing page's web commands searches its song's title in
// the browser page (the lyric or the ring search), and the catalog shows
// the browser page: the focused entry's commands and those of the song that
// plays alike.
TEST_F(ProgramWiring, NowPlayingsWebCommandsSearchInTheBrowserPageAndShowIt) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    ASSERT_TRUE(play && browser);
    const QString lyric = "http://127.0.0.1:9/lyric?q=%1";
    browser->Center->MediaFunctions->LyricSearchUrl = lyric.arg("%s");
    QStringList asked;
    for (const char* name : {"actSearchLyric", "actSearchRing"}) {
        auto* a = browser->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        // Seen before the page's own handler runs its search.
        QObject::connect(a, &QAction::triggered, a,
                         [&asked, a, name] { asked << QString(name) + ":" + a->data().toString(); });
    }
    TKvoSongItem* song = AddSong("Alpha", 20);
    ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
    window->SwitchToPage(cpPlayCenter);
    ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(song));
    // The song's own lyric, searched as it starts, is not one of the cases.
    ASSERT_TRUE(WaitFor([&] { return browser->Center->PendingUrl == lyric.arg("Alpha"); }, 60000));
    struct Case {
        QAction* command;
        const char* asked;
    };
    const Case cases[] = {{play->actSearchLyric, "actSearchLyric:Alpha"},
                          {play->actSearchPlayNowLyric, "actSearchLyric:Alpha"},
                          {play->actSetSongRing, "actSearchRing:Alpha"},
                          {play->actSetPlayingSongRing, "actSearchRing:Alpha"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command->objectName().toStdString());
        window->SelectCatalogPage(crPlay);
        ASSERT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), play);
        asked.clear();
        c.command->trigger();
        EXPECT_EQ(asked, QStringList{QString::fromLatin1(c.asked)});
        EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), browser);
        EXPECT_EQ(window->CurrentPage(), cpWebBrowser);
        EXPECT_EQ(window->Catalog()->treeCatalog->currentIndex(),
                  window->Catalog()->CatalogModel->RootIndex(crBrowser));
    }
}

// A playlist made in the library shows in the catalog at once, plays from
// its "Execute" cell, and leaves the catalog when deleted.
// A song the library hands to a long list comes into view on the
// now-playing page, scrolled from the list's top.
TEST_F(ProgramWiring, ALibrarySongHandedToALongListComesIntoView) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    TKvoSongItem* song = AddSong("Last");
    ASSERT_NE(song, nullptr);
    const QString other = MakeSong(music.path(), "filler", "Filler", "Band");
    ASSERT_FALSE(other.isEmpty());
    for (int i = 0; i < 80; ++i)
        ASSERT_GE(window->Core().NowPlaying().AddLocalFile(other, 0, -1, false, 0, "", "Band", "Filler"), 0);
    window->SwitchToPage(cpPlayCenter);
    auto* page = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    page->treePlaylist->scrollToTop();
    const int entry = songs->AddSongToNowPlayings(song);
    ASSERT_EQ(entry, 80);
    QApplication::processEvents();
    const QRect row = page->treePlaylist->visualRect(page->Model->index(entry, 0));
    EXPECT_TRUE(row.isValid() && page->treePlaylist->viewport()->rect().intersects(row))
        << "row at " << row.y() << " of a viewport " << page->treePlaylist->viewport()->height() << " high";
}

TEST_F(ProgramWiring, APlaylistMadeInTheLibraryPlaysFromTheCatalog) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    TKvoSongItem* song = AddSong("Alpha");
    ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
    const int playlist = songs->CreatePlaylist("Night");
    ASSERT_GE(playlist, 0);
    const QModelIndex root = window->Catalog()->CatalogModel->RootIndex(crMyPlaylist);
    ASSERT_EQ(window->Catalog()->CatalogModel->rowCount(root), 2);
    EXPECT_EQ(window->Catalog()->CatalogModel->index(1, 0, root).data().toString(), "Night");
    window->Core().Library().AddSongsToPlaylist(playlist, {uint32_t(song->SongId)});
    // Something else in now playing, which "play all" empties first.
    TKvoSongItem* other = AddSong("Bravo");
    ASSERT_NE(other, nullptr);
    ASSERT_GE(songs->AddSongToNowPlayings(other), 0);
    ASSERT_EQ(list->GetCount(), 1);
    ASSERT_NE(songs->Options, nullptr);
    songs->Options->PlaylistSet()->PlayAllPlaylistCleared = true;

    window->Catalog()->treeCatalog->expand(root);
    const QModelIndex execute = window->Catalog()->CatalogModel->index(1, 1, root);
    const QRect cell = window->Catalog()->treeCatalog->visualRect(execute);
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(window->Catalog()->treeCatalog->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(WaitFor([&] { return list->Playing; }, 60000)) << "the playlist did not play";
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->Title, "Alpha");

    // Deleted from the catalog's menu (the library page asks first): gone
    // from the library and from the catalog.
    auto* library = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
    ASSERT_NE(library, nullptr);
    QStringList asked;
    library->Confirm = [&](const QString& Question) {
        asked << Question;
        return true;
    };
    window->Catalog()->treeCatalog->setCurrentIndex(window->Catalog()->CatalogModel->index(1, 0, root));
    ASSERT_TRUE(window->Catalog()->actDeleteMyPlaylist->isEnabled());
    window->Catalog()->actDeleteMyPlaylist->trigger();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(Media()->Playlists()->PlaylistsCount(), 0);
    EXPECT_EQ(window->Catalog()->CatalogModel->rowCount(root), 1);
}

// Library songs dragged from the now-playing list onto a playlist of the
// catalog join it: the list answers for its own rows, by song id.
TEST_F(ProgramWiring, SongsDraggedFromNowPlayingJoinThePlaylistTheyAreDroppedOn) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    TKvoSongItem* song = AddSong("Alpha");
    ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
    const int playlist = songs->CreatePlaylist("Night");
    ASSERT_GE(playlist, 0);
    const int entry = songs->AddSongToNowPlayings(song);
    ASSERT_GE(entry, 0);
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(play, nullptr);
    play->treePlaylist->selectionModel()->select(play->treePlaylist->model()->index(entry, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window->Catalog()->DropSongsOnPlaylist(play->treePlaylist, crMyPlaylist, playlist + 1);
    TKvoPlaylistItems* items = Media()->Playlists()->GetPlaylist(playlist);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->GetCount(), 1);
}

// Songs added by a scan show in the library line, count and bytes, with no
// other action.
TEST_F(ProgramWiring, TheLibraryLineShowsTheSongsAndBytesOfAScan) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    qint64 bytes = 0;
    for (const char* title : {"Alpha", "Bravo", "Charlie"}) {
        TKvoSongItem* song = AddSong(title);
        ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
    }
    for (const QString& name : window->Core().Library().LibraryFileNames()) bytes += QFileInfo(name).size();
    ASSERT_GT(bytes, 0);
    EXPECT_EQ(window->findChild<QLabel*>("lbMediaSongCount")->text(), window->Lang.GetText("SongCountTitle").arg(3));
    EXPECT_EQ(window->findChild<QLabel*>("lbMediaSongsSpace")->text(),
              MainFormats::LibrarySpaceText(bytes, window->Lang.GetText("SongSpaceMTitle"),
                                            window->Lang.GetText("SongSpaceGTitle")));
    // The greeting measures the same files.
    const TKvoGreetingServices services = window->MessagesCenter()->Center->ServicesProvider();
    ASSERT_TRUE(services.MeasureLibrarySize);
    std::atomic<bool> cancel{false};
    EXPECT_EQ(services.MeasureLibrarySize(cancel), bytes);
}

// The library line follows every change to the library, whoever makes it:
// a song deleted, the library cleared (its bytes as well as its songs) and
// the same files imported again.
TEST_F(ProgramWiring, TheLibraryLineFollowsADeleteAClearAndAReimport) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    QList<TKvoSongItem*> added;
    for (const char* title : {"Alpha", "Bravo", "Charlie"}) {
        added << AddSong(title);
        ASSERT_NE(added.last(), nullptr) << "lame or ffmpeg failed";
    }
    QStringList files;
    qint64 total = 0;
    for (TKvoSongItem* song : added) {
        QString name;
        song->GetFileName(name);
        files << name;
        total += QFileInfo(name).size();
    }
    const qint64 first = QFileInfo(files.first()).size();
    auto expectLine = [&](int Songs, qint64 Bytes) {
        EXPECT_EQ(window->findChild<QLabel*>("lbMediaSongCount")->text(),
                  window->Lang.GetText(Songs == 1 ? "SongCountTitle_One" : "SongCountTitle").arg(Songs));
        EXPECT_EQ(window->findChild<QLabel*>("lbMediaSongsSpace")->text(),
                  MainFormats::LibrarySpaceText(Bytes, window->Lang.GetText("SongSpaceMTitle"),
                                                window->Lang.GetText("SongSpaceGTitle")));
    };
    {
        SCOPED_TRACE("three songs");
        expectLine(3, total);
    }
    songs->DeleteSong(added.first(), false);
    {
        SCOPED_TRACE("after a delete");
        expectLine(2, total - first);
    }
    window->Core().Library().ClearLibrary();
    {
        SCOPED_TRACE("after Clear Library");
        expectLine(0, 0);
    }
    for (const QString& name : files)
        if (QFileInfo::exists(name)) {
            ASSERT_NE(songs->AddFile(name, false), nullptr);
        }
    qint64 again = 0;
    for (const QString& name : files) again += QFileInfo(name).size();
    {
        SCOPED_TRACE("after the same files again");
        expectLine(int(std::count_if(files.begin(), files.end(),
                                     [](const QString& n) { return QFileInfo::exists(n); })),
                   again);
    }
}

// Songs whose files went from the disk behind the program's back, removed
// as the options' "remove invalid data" removes them: the library line then
// shows the count and bytes the next start shows, the bytes of the files
// that are left.
TEST_F(ProgramWiring, TheLibraryLineAfterRemovingGoneFilesIsTheLineOfTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    QStringList files;
    for (const char* title : {"Alpha", "Bravo", "Charlie"}) {
        TKvoSongItem* song = AddSong(title, 5);
        ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
        QString name;
        song->GetFileName(name);
        files << name;
    }
    const qint64 left = QFileInfo(files[1]).size() + QFileInfo(files[2]).size();
    auto count = [this] { return window->findChild<QLabel*>("lbMediaSongCount")->text(); };
    auto space = [this] { return window->findChild<QLabel*>("lbMediaSongsSpace")->text(); };
    const QString leftSpace = MainFormats::LibrarySpaceText(left, window->Lang.GetText("SongSpaceMTitle"),
                                                            window->Lang.GetText("SongSpaceGTitle"));
    ASSERT_NE(space(), leftSpace);
    ASSERT_TRUE(QFile::remove(files[0]));
    window->Core().Library().RemoveMissingSongs();
    EXPECT_TRUE(WaitFor([&] { return count() == window->Lang.GetText("SongCountTitle").arg(2); }, 60000))
        << count().toStdString();
    EXPECT_TRUE(WaitFor([&] { return space() == leftSpace; }, 60000)) << space().toStdString();
    const QString shownCount = count(), shownSpace = space();

    window->CloseProgram();
    window.reset();
    // The next start is a new process: the program is not closing there.
    fmUltraGlobalRes->SetProgramClosing(false);
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    EXPECT_TRUE(WaitFor([&] { return songs->MediaFilesSpace() > 0; }, 60000));
    EXPECT_EQ(count(), shownCount);
    EXPECT_EQ(space(), shownSpace);
    EXPECT_EQ(songs->MediaFilesSpace(), left);
}

// A playlist made from the catalog's entry shows on the library page's
// playlist view at once, and after Clear Library the catalog lists no
// playlist that went with the library.
TEST_F(ProgramWiring, PlaylistsFollowTheCatalogAndClearLibraryAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    auto* page = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
    ASSERT_NE(page, nullptr);
    window->LibraryPage()->ShowLibraryView(4);
    zyntest::Pump(20);
    const int refreshes = page->RefreshCount();
    window->Catalog()->NewPlaylistTitleEntered("Night");
    EXPECT_EQ(Media()->Playlists()->PlaylistsCount(), 1);
    EXPECT_GT(page->RefreshCount(), refreshes);  // laid out again with the new playlist
    EXPECT_EQ(page->GetCatalogCount(), 1);
    const QModelIndex root = window->Catalog()->CatalogModel->RootIndex(crMyPlaylist);
    EXPECT_EQ(window->Catalog()->CatalogModel->rowCount(root), 2);  // the entry to add and "Night"
    window->Core().Library().ClearLibrary();
    EXPECT_EQ(Media()->Playlists()->PlaylistsCount(), 0);
    EXPECT_EQ(window->Catalog()->CatalogModel->rowCount(root), 1);
}

// Options applied after the dialog reach the now-playing page at once.
TEST_F(ProgramWiring, OptionsTakeEffectOnTheNowPlayingPageAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    TKvoPlayKernelSetting* play = fmGlobalResource->LocalSettings->PlaySet();
    for (const bool on : {false, true}) {
        play->Repeated = on;
        play->Shuffled = !on;
        fmGlobalResource->PlayerSettings->Search->TryPlayAutoDeleted = on;
        fmGlobalResource->PlayerSettings->General->DirectSoundUsed = on;
        fmGlobalResource->PlayerSettings->General->DirectSoundVolumeFixed = !on;
        window->ApplySettings();
        EXPECT_EQ(list->PlayCore->Repeat, on ? 1 : 0);
        EXPECT_EQ(list->PlayCore->Shuffle, on ? 0 : 1);
        EXPECT_EQ(list->TryPlayAutoDeleted, on);
        EXPECT_EQ(list->PlayCore->DirectSoundUsed, on ? 1 : 0);
        EXPECT_EQ(list->PlayCore->DirectSoundVolumeFixed, on ? 0 : 1);
    }
}

// The options window's delete-library command stops the song that plays
// before the library goes.
TEST_F(ProgramWiring, ClearingTheLibraryStopsTheSongThatPlays) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    TKvoSongItem* song = AddSong("Alpha", 5);
    ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
    ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(song));
    TfmOptions* options = window->EnsureOptions();
    ASSERT_TRUE(options->ClearLibrary);
    options->ClearLibrary();
    window->FreeOptions();
    EXPECT_FALSE(list->Playing);
    EXPECT_EQ(Media()->Songs()->GetCount(), 0);
}

// Options, Advance, "delete invalid songs" (confirmed): the songs whose
// files are gone leave the library with the folder, album and artist they
// leave empty, the others stay, and the library page and the library line
// show what is left.
TEST_F(ProgramWiring, TheOptionsRemoveTheSongsWhoseFilesAreGone) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    ASSERT_NE(AddSong("Alpha"), nullptr) << "lame or ffmpeg failed";
    QStringList gone;
    for (const char* title : {"Bravo", "Charlie"}) {
        gone << MakeSong(music.path() + "/jazz", QString(title).toLower(), title, "Trio");
        ASSERT_FALSE(gone.last().isEmpty()) << "lame or ffmpeg failed";
        ASSERT_NE(songs->AddFile(gone.last(), false), nullptr);
    }
    ASSERT_EQ(Media()->Songs()->GetCount(), 3);
    for (const QString& file : gone) ASSERT_TRUE(QFile::remove(file));

    TfmOptions* options = window->EnsureOptions();
    QStringList asked;
    options->Confirm = [&](const QString& q) {
        asked << q;
        return true;
    };
    options->tsAdvance->btnDeleteIvalidLocalSongs->click();
    window->FreeOptions();
    EXPECT_EQ(asked.size(), 1);
    ASSERT_TRUE(WaitFor([&] { return !songs->RemovingMissingFiles(); }, 60000));

    QStringList titles;
    for (int i = 0; i < Media()->Songs()->GetCount(); ++i) titles << Media()->Songs()->GetSong(i)->Title();
    EXPECT_EQ(titles, QStringList{"Alpha"});
    EXPECT_EQ(Media()->Files()->GetFileCount(), 1);
    auto* page = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
    ASSERT_NE(page, nullptr);
    const auto catalog = [page](int View) {
        page->ShowView(View);
        QStringList out;
        for (int i = 0; i < page->GetCatalogCount(); ++i) out << page->GetCatalogTitle(i);
        return out;
    };
    EXPECT_EQ(catalog(0), QStringList{"rock"}) << "the folder left empty is gone";
    EXPECT_EQ(catalog(1), QStringList{"Band"}) << "the artist left empty is gone";
    EXPECT_EQ(Media()->Albums()->GetAlbumCount(), 1) << "the album left empty is gone";
    EXPECT_EQ(window->findChild<QLabel*>("lbMediaSongCount")->text(), QStringLiteral("Total 1 song"));
}

// The search page's folder box: a folder typed and confirmed with Enter is
// where the next download lands on disk, and joins the folders used so far;
// typed text left without Enter is dropped, and downloads go on landing in
// the folder confirmed.
TEST_F(ProgramWiring, TheSearchPagesFolderBoxSetsWhereTheNextDownloadLands) {
    zyntest::ServedSong song;
    ASSERT_TRUE(song.Make(music.path(), "tone", "Tone", "Band", 1)) << "lame or ffmpeg failed";
    ASSERT_TRUE(song.Serve());
    const QByteArray& bytes = song.bytes;
    // Named after the result, without the new-download dialog.
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = false;
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    window->SwitchToPage(cpSearchCenter);
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_NE(search, nullptr);
    auto* downloadPage = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(downloadPage, nullptr);
    QComboBox* box = search->cbTargetFolder;
    ASSERT_NE(box, nullptr);
    TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get();
    EXPECT_EQ(box->currentText(), s->Download->DownloadTargetFolder);
    // A result downloaded from the search page as its download command does:
    // the file it made, once the download finished.
    const auto download = [&](const QString& Title) -> QString {
        TKvoOnlineSongLinkDataItem result;
        result.Title = Title;
        result.Artist = "Band";
        result.FileSize = int(bytes.size());
        result.SetCheckState(TKvoLinkCheckState::Good);
        result.AddUrl(song.Url(), song.Url(), 10, 1.0f);
        const int before = window->Core().Downloads().DownloadedCount();
        search->DownloadResult(&result, QString());
        if (!WaitFor(
                [&] {
                    return window->Core().Downloads().DownloadedCount() == before + 1 &&
                           downloadPage->DownloadMan()->ItemCount() == 0;
                },
                60000))
            return QStringLiteral("(no download finished)");
        return FinishedDownloadFile(downloadPage, 0);
    };
    const QString folder = downloads.path() + "/Night";
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), folder);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(s->Download->DownloadTargetFolder, folder + "/");
    TKvoTargetFolderHistoryItem* history = window->Core().Downloads().FolderHistory.get();
    EXPECT_GE(history->IndexOfFolder(folder + "/"), 0);
    EXPECT_GE(box->findText(folder + "/"), 0) << "the box was not refilled";
    const QString night = QFileInfo(downloads.path()).canonicalFilePath() + "/Night";
    const QString first = download("First");
    EXPECT_EQ(first, night + "/Band/First.MP3");
    QFile landed(night + "/Band/First.MP3");
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly)) << first.toStdString();
    EXPECT_EQ(landed.readAll(), bytes);

    // Typed, then left: the folder stays, and so does where downloads land.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), downloads.path() + "/Other");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box->lineEdit(), &out);
    EXPECT_EQ(box->currentText(), folder + "/");
    EXPECT_EQ(s->Download->DownloadTargetFolder, folder + "/");
    EXPECT_EQ(download("Second"), night + "/Band/Second.MP3");
    EXPECT_FALSE(QFileInfo::exists(downloads.path() + "/Other"));
}

// A result whose artist and title begin with dots (a path's "..", a hidden
// file's name) is downloaded into the download folder under names a file
// manager shows: no folder or file the download makes begins with a dot.
TEST_F(ProgramWiring, ADownloadWhoseArtistAndTitleBeginWithDotsLandsVisible) {
    zyntest::ServedSong song;
    ASSERT_TRUE(song.Make(music.path(), "tone", "Tone", "Band", 1)) << "lame or ffmpeg failed";
    ASSERT_TRUE(song.Serve());
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = false;
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    window->SwitchToPage(cpSearchCenter);
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_NE(search, nullptr);
    auto* downloadPage = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(downloadPage, nullptr);
    const QString base =
        QFileInfo(fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder).canonicalFilePath();
    ASSERT_FALSE(base.isEmpty());
    struct Case {
        const char *artist, *title;
        const char* landed;  // below the download folder
    };
    const Case cases[] = {
        {"../etc", "../../var/escape", "etc/var escape.MP3"},
        {".Band", ".hidden song", "Band/hidden song.MP3"},
        {". . .Dots", "...", "Dots/_.MP3"},
        {"...", " .. .Intro", "_/Intro.MP3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.artist + std::string(" | ") + c.title);
        TKvoOnlineSongLinkDataItem result;
        result.Title = c.title;
        result.Artist = c.artist;
        result.FileSize = int(song.bytes.size());
        result.SetCheckState(TKvoLinkCheckState::Good);
        result.AddUrl(song.Url(), song.Url(), 10, 1.0f);
        const int before = window->Core().Downloads().DownloadedCount();
        search->DownloadResult(&result, QString());
        ASSERT_TRUE(WaitFor(
            [&] {
                return window->Core().Downloads().DownloadedCount() == before + 1 &&
                       downloadPage->DownloadMan()->ItemCount() == 0;
            },
            60000));
        const QString file = FinishedDownloadFile(downloadPage, 0);
        EXPECT_EQ(file, base + "/" + c.landed);
        EXPECT_EQ(zyntest::FileBytes(file), song.bytes);
    }
    // Nothing under the download folder is hidden: a listing that leaves
    // hidden entries out finds every file.
    QStringList shown, all;
    for (QDirIterator it(base, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
        shown << QDir(base).relativeFilePath(it.next());
    for (QDirIterator it(base, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        all << QDir(base).relativeFilePath(it.next());
    shown.sort();
    all.sort();
    EXPECT_EQ(shown, all);
    for (const Case& c : cases) EXPECT_TRUE(shown.contains(c.landed)) << c.landed;
}

// The download folder changed in Options (typed into its box, then Apply or
// OK) is what the search page's folder box shows from then on.
TEST_F(ProgramWiring, TheSearchPagesFolderBoxFollowsTheFolderChosenInOptions) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_NE(search, nullptr);
    TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get();
    ASSERT_EQ(search->cbTargetFolder->currentText(), s->Download->DownloadTargetFolder);
    for (const char* button : {"apply", "ok"}) {
        SCOPED_TRACE(button);
        const QString folder = downloads.path() + "/" + button + "/";
        bool seen = false;
        QTimer::singleShot(0, window.get(), [this, folder, button, &seen] {
            TfmOptions* options = window->Options();
            if (!options) return;
            seen = true;
            options->lvCatalogList->setCurrentRow(3);
            QComboBox* box = options->tsDownload->cbDownloadTargetFolder;
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), folder);
            if (QByteArray(button) == "apply") {
                QTest::mouseClick(options->btnApply, Qt::LeftButton);
                QTest::mouseClick(options->sButton2, Qt::LeftButton);
            } else {
                QTest::mouseClick(options->sButton1, Qt::LeftButton);
            }
        });
        window->findChild<QAction*>("actShowOptions")->trigger();
        ASSERT_TRUE(seen) << "the options window did not open";
        EXPECT_EQ(s->Download->DownloadTargetFolder, folder);
        EXPECT_EQ(search->cbTargetFolder->currentText(), folder);
    }
}

// Enter in the library's search box searches the keyword on the web in a
// tab of the browser page; without a web search address the user is told,
// and stays on the library page, whether or not the portal has an address
// (its home page is no search). The browser page's ring search without an
// address says so too.
TEST_F(ProgramWiring, EnterInTheLocalSearchBoxOpensTheWebSearchInABrowserTab) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    window->SwitchToPage(cpLocalMan);
    auto* library = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
    auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    ASSERT_NE(library, nullptr);
    ASSERT_NE(browser, nullptr);
    auto* pages = window->findChild<QStackedWidget*>("fpModule");
    ASSERT_NE(pages, nullptr);

    // No address set: a notice, no tab.
    QFile portal(dir.filePath("portal.ini"));
    ASSERT_TRUE(portal.open(QIODevice::WriteOnly));
    portal.write("[Portal]\r\nBaseUrl=http://127.0.0.1:9/portal/\r\n");
    portal.close();
    struct Case {
        const char* name;
        QString settings;
    };
    for (const Case& c : {Case{"no settings file", dir.filePath("none.ini")},
                          Case{"a portal but no web search address", portal.fileName()}}) {
        SCOPED_TRACE(c.name);
        for (int enter = 0; enter < 2; ++enter) {
            notes.clear();
            songs->MediaFuncEx()->SettingsFileName = c.settings;
            window->SwitchToPage(cpLocalMan);
            library->cbSearch->setFocus();
            library->cbSearch->setEditText(QString());
            // Keys go where a user's go: to the box, which has the focus.
            QTest::keyClicks(library->cbSearch, "Sea");
            QTest::keyClick(library->cbSearch, Qt::Key_Return);
            EXPECT_EQ(notes.count(window->Lang.GetText("Prompt_NoWebAddress")), 1) << notes.join("|").toStdString();
            EXPECT_EQ(browser->Center->PendingUrl, QString());
            EXPECT_EQ(pages->currentWidget(), library);
        }
        notes.clear();
        browser->Center->MediaFunctions->SettingsFileName = c.settings;
        browser->RunRingSearch("Sea");
        EXPECT_EQ(notes.count(window->Lang.GetText("Prompt_NoWebAddress")), 1) << notes.join("|").toStdString();
        EXPECT_EQ(browser->Center->PendingUrl, QString());
    }

    QFile ini(dir.filePath("links.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Portal]\r\nWebSearchUrl=http://127.0.0.1:9/search?q=%s\r\n");
    ini.close();
    songs->MediaFuncEx()->SettingsFileName = ini.fileName();
    library->cbSearch->setFocus();
    library->cbSearch->setEditText("Sea");
    QTest::keyClick(library->cbSearch->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(browser->Center->PendingUrl, "http://127.0.0.1:9/search?q=Sea");
    EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), browser);
}

// A search link the user clicks on the browser page is searched through the
// search box, or with "play directly" chosen joins now playing; a batch
// search over the selected search links runs each through the box and turns
// the window's batch-search switch on.
TEST_F(ProgramWiring, SearchLinksOfTheBrowserPageAreSearchedOrPlayed) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_TRUE(browser && search);
    TKvoIEExtFilters* filters = browser->IEExternal->Filters.get();
    // The search address rule, as the filters read it (in capitals).
    TKvoIEExtSearchUrlTag* rule = filters->SearchSongFilter->Tags->Add();
    rule->UrlPrefix = "HTTP://127.0.0.1:9/SEARCH?";
    rule->KeyText = "Q=";

    filters->FilterUrl("http://127.0.0.1:9/search?q=Love%20Song");
    EXPECT_EQ(search->SearchKeyword(), "Love Song");
    EXPECT_EQ(window->CurrentPage(), cpSearchCenter);
    window->Core().Searches().StopSearches();

    browser->cbKeywordAction->setCurrentIndex(1);
    browser->cbKeywordActionChange();
    filters->FilterUrl("http://127.0.0.1:9/search?q=Night%20Train");
    EXPECT_GE(list->IndexOfKeyword("Night Train"), 0);

    QAction* batch = MainAction("actSwitchBatchSearch");
    ASSERT_NE(batch, nullptr);
    EXPECT_FALSE(batch->isChecked());
    browser->SelectedLinks->AddLinkItem("first", "http://127.0.0.1:9/search?q=First");
    browser->SelectedLinks->AddLinkItem("second", "http://127.0.0.1:9/search?q=Second");
    browser->actBatchSearchExecute();
    EXPECT_TRUE(batch->isChecked());
    EXPECT_EQ(search->SearchKeyword(), "Second");
    window->Core().Searches().StopSearches();
}

// The song panel while a song plays, the catalog's playlist menu and the
// search page's toolbar with its folder box, in the three languages.
TEST_F(ProgramWiring, ScreenshotsInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
        TKvoSongItem* song = AddSong(QStringLiteral("Alpha%1").arg(language), 5);
        ASSERT_NE(song, nullptr) << "lame or ffmpeg failed";
        ASSERT_NO_FATAL_FAILURE(PlayLibrarySong(song));
        window->SwitchToPage(cpSearchCenter);
        auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->actSelectTargetFolder->text(), search->Lang.GetTextIn("actSelectTargetFolder", language));
        EXPECT_EQ(search->actBrowserTargetFolder->text(), search->Lang.GetTextIn("actBrowserTargetFolder", language));
        EXPECT_TRUE(window->TransportBar()->btnRePlay->isEnabled());
        QTest::qWait(50);
        window->grab().save(ScreenshotDir() + QStringLiteral("/programwiring_%1.png").arg(names[language - 1]));

        const int playlist = songs->CreatePlaylist(QStringLiteral("Night%1").arg(language));
        ASSERT_GE(playlist, 0);
        const QModelIndex root = window->Catalog()->CatalogModel->RootIndex(crMyPlaylist);
        window->Catalog()->treeCatalog->expand(root);
        window->Catalog()->treeCatalog->setCurrentIndex(window->Catalog()->CatalogModel->index(playlist + 1, 0, root));
        ASSERT_TRUE(window->Catalog()->PrepareCatalogMenu());
        window->Catalog()->pmCatalogFunc->popup(window->Catalog()->treeCatalog->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(WaitFor([&] { return window->Catalog()->pmCatalogFunc->isVisible(); }, 60000));
        for (QAction* a : {window->Catalog()->actPlayPlaylistSongs, window->Catalog()->actDeleteMyPlaylist,
                           window->Catalog()->actAddSongsToMyPlaylist})
            EXPECT_TRUE(a->isVisible() && a->isEnabled()) << qPrintable(a->objectName());
        window->Catalog()->pmCatalogFunc->grab().save(
            ScreenshotDir() + QStringLiteral("/programwiring_catalogmenu_%1.png").arg(names[language - 1]));
        window->Catalog()->pmCatalogFunc->hide();
        list->Stop();
        window.reset();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// A file no sound engine takes (Ogg Vorbis) fails like any other song: the
// list moves on to the next entry instead of showing it as playing in
// silence.
TEST_F(ProgramWiring, ASongNoEngineTakesFailsAndTheListMovesOn) {
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    const QString ogg = music.filePath("tone.ogg");
    ASSERT_TRUE(
        audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "libvorbis"}, ogg))
        << "ffmpeg cannot make the Ogg file";
    const QString mp3 = MakeSong(music.path(), "bravo", "Bravo", "Band", 3);
    ASSERT_FALSE(mp3.isEmpty()) << "lame or ffmpeg failed";
    auto* play = window->PageWidget(cpPlayCenter);
    ASSERT_NE(play, nullptr);
    // Added as the page's Add Local Songs command adds them.
    dynamic_cast<TfmPlayCenter*>(play)->AddFiles({ogg, mp3});
    // The songs come in on later turns of the event loop.
    ASSERT_TRUE(WaitFor([&] { return !window->Core().NowPlaying().IsAdding(); }, 60000));
    ASSERT_EQ(list->GetCount(), 2);
    const int oggEntry = list->GetItem(0)->FilePath == ogg ? 0 : 1;
    ASSERT_EQ(list->GetItem(oggEntry)->FilePath, ogg);
    // The Ogg entry first, the MP3 after it.
    if (oggEntry == 1) dynamic_cast<TfmPlayCenter*>(play)->MoveEntry(1, 0);
    ASSERT_EQ(list->GetItem(0)->FilePath, ogg);
    ASSERT_TRUE(window->NowPlaying());
    window->Core().NowPlaying().PlayIndex(0);
    ASSERT_TRUE(WaitFor([&] { return list->PlayingIndex == 1 && list->PlayCore->IsPlaying(); }, 60000))
        << "still at " << list->PlayingIndex;
    EXPECT_EQ(list->GetItem(1)->FilePath, mp3);
}

// A download left unfinished by a quit is read back at the next start and,
// once finished, is in the finished list and queued to play, as one that
// never saw a quit.
TEST_F(ProgramWiring, ARestoredDownloadOnceFinishedIsInTheFinishedList) {
    zyntest::ServedSong song;
    ASSERT_TRUE(song.Make(music.path(), "tone", "Tone", "Artist", 2)) << "lame or ffmpeg failed";
    ASSERT_TRUE(song.Serve());
    fmGlobalResource->PlayerSettings->Download->PlayWhenDownloadComplete = true;
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    auto* page = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(page, nullptr);
    TKvoOnlineSongLinkDataItem result;
    result.Artist = "Artist";
    result.Title = "Tone";
    result.FileSize = int(song.bytes.size());
    result.AddUrl(song.Url(), song.Url(), 10, 1.0f);
    ASSERT_NE(page->AddSearchResultJob(&result), nullptr);
    window->CloseProgram();
    window.reset();
    // The next start is a new process: the program is not closing there.
    fmUltraGlobalRes->SetProgramClosing(false);

    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    page = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->DownloadMan()->ItemCount(), 1);
    TUltraMultiLinkDownloadItem* job = page->DownloadMan()->GetJob(0);
    const quint64 serial = job->Serial();
    const int before = list->GetCount();
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Downloads().FindJob(serial) == nullptr; }, 60000));
    ASSERT_EQ(page->CatalogMan()->CompleteCatalog()->GetCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(page->CatalogMan()->CompleteCatalog()->GetItem(0)->Job()->GetFinalPath()));
    EXPECT_EQ(list->GetCount(), before + 1);
}

// A start shows the saved now-playing list stopped, with the entry that was
// current at the last quit current again: play is offered, pause is not.
TEST_F(ProgramWiring, AStartShowsTheSavedListStoppedAtItsLastEntry) {
    {
        TKvoSimplePlaylistManager saved;
        for (int i = 0; i < 3; ++i) {
            TKvoSimplePlaylistItem* e = saved.AddNewItem();
            e->Title = QStringLiteral("song %1").arg(i);
            e->FilePath = music.filePath(QStringLiteral("s%1.mp3").arg(i));
        }
        // Saved while entry 1 played.
        saved.PlayingIndex = 1;
        saved.SaveToFile(dir.filePath("Playlist.dat"));
    }
    TKvoPlayKernelSetting* set = fmGlobalResource->LocalSettings->PlaySet();
    set->LastPlayPosSaved = true;
    set->LastPlayIndex = 1;
    ASSERT_NO_FATAL_FAILURE(Start());
    TKvoNowPlayingPage* play = window->NowPlaying();
    ASSERT_NE(play, nullptr);
    TKvoCoreNowPlaying& now = window->Core().NowPlaying();
    ASSERT_EQ(now.NowPlayingList->GetCount(), 3);
    EXPECT_EQ(now.PlayingIndex(), 1);
    EXPECT_FALSE(now.IsPlaying());
    EXPECT_TRUE(play->Command(npcPlay)->isVisible());
    EXPECT_FALSE(play->Command(npcPause)->isVisible());
    EXPECT_TRUE(window->TransportBar()->btnPlay->isVisible());
    EXPECT_FALSE(window->TransportBar()->btnPause->isVisible());
}

// Told that the computer went offline, the program says so and stops what
// runs on the net: the downloads, the search and the pages loading in the
// browser's tabs.
TEST_F(ProgramWiring, GoingOfflineStopsTheDownloadsTheSearchAndTheLoadingPages) {
    zyntest::NginxServer web;
    web.AddFile("big.mp3", QByteArray(4 << 20, 'x'));
    web.AddFile("page.html",
                "<html><head><title>slow</title></head><body>" + QByteArray(2 << 20, 'x') + "</body></html>");
    web.AddLocation("location /slow/ { alias " + web.Root() + "/; limit_rate 20k; }");
    ASSERT_TRUE(web.Start());
    // One search engine, so that a search runs.
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Engines")));
    ASSERT_TRUE(QFile::copy(site.EngineFile("HintEngine.ini"), dir.filePath("Engines/HintEngine.ini")));
    {
        QFile f(dir.filePath("Engines/Engines.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Engines]\r\nCount=1\r\nItem0=HintEngine.ini\r\n");
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    auto* downloads = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_TRUE(browser && search && downloads);

    TKvoOnlineSongLinkDataItem result;
    result.Title = "Big";
    result.FileSize = 4 << 20;
    result.AddUrl(web.Url("/slow/big.mp3"), web.Url("/slow/big.mp3"), 10, 1.0f);
    TUltraMultiLinkDownloadItem* job = downloads->AddSearchResultJob(&result);
    ASSERT_NE(job, nullptr);
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->DownloadState() == mldsDownloading; }, 60000));
    search->StartSearch(QStringLiteral("offline"));
    search->SearchTimer();  // its first tick offers Stop
    ASSERT_TRUE(search->TimerActive());
    ASSERT_TRUE(search->actStopSearch->isEnabled());
    const int tabs = browser->Center->Pages->GetCount();
    browser->Center->VisitUrl(web.Url("/slow/page.html"), QString());
    ASSERT_TRUE(WaitFor([&] { return browser->Center->Pages->GetCount() == tabs + 1; }, 60000));
    TKvoHtmlViewPageItem* page = browser->Center->Pages->GetPage(tabs);
    ASSERT_TRUE(WaitFor([&] { return page->Form && page->Form->Loading; }, 60000));

    fmUltraGlobalRes->SetOfflineState(true);
    EXPECT_TRUE(notes.contains("Offline")) << notes.join('|').toStdString();
    EXPECT_FALSE(search->TimerActive());
    EXPECT_FALSE(search->actStopSearch->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return !page->Form->Loading; }, 60000)) << "the page still loads";
    EXPECT_TRUE(WaitFor(
        [&] {
            const TUltraMultiLinkDownloadState s = job->DownloadState();
            return s != mldsDownloading && s != mldsRequiring && s != mldsWaiting && s != mldsStopping;
        },
        60000))
        << "the download still runs in state " << int(job->DownloadState());
    // Stopped, not dropped: the job waits to be resumed.
    EXPECT_EQ(downloads->DownloadMan()->ItemCount(), 1);
}

// A finished download goes on through the program's core: it is filed once
// as the first finished entry, with the file and what the search result
// said of it, the library takes its file and now playing plays it.
TEST_F(ProgramWiring, AFinishedDownloadReachesTheLibraryAndNowPlayingThroughTheCore) {
    zyntest::ServedSong song;
    ASSERT_TRUE(song.Make(music.path() + "/served", "tone", "Tone", "Artist", 2)) << "lame or ffmpeg failed";
    ASSERT_TRUE(song.Serve());
    TKvoMediaPlayerSetDownload* d = fmGlobalResource->PlayerSettings->Download;
    d->PlayWhenDownloadComplete = true;
    d->DownloadSelectorVisible = false;
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    auto* page = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(page, nullptr);
    int filed = 0;
    QObject listener;
    QObject::connect(&window->Core(), &TKvoProgramCore::FinishedDownloadsChanged, &listener, [&filed] { ++filed; });
    TKvoOnlineSongLinkDataItem result;
    result.Artist = "The Artist";
    result.Title = "The Tone";
    result.Album = "Album";
    result.SearchKeyword = "tone";
    result.FileSize = int(song.bytes.size());
    result.AddUrl(song.Url(), song.Url(), 10, 1.0f);
    QString why;
    const TJobSerial serial = window->Core().Downloads().DownloadSearchResult(&result, QString(), why);
    ASSERT_NE(serial, 0u) << why.toStdString();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Downloads().FindJob(serial) == nullptr; }, 60000))
        << "the download never finished";
    ASSERT_TRUE(WaitFor([&] { return filed > 0; }, 60000)) << "the download was never filed";
    // A second filing would follow on the next turns.
    zyntest::Pump(100);
    EXPECT_EQ(filed, 1);
    // Its entry is the first finished one, with what the result said.
    ASSERT_GE(page->CatalogMan()->CompleteCatalog()->GetCount(), 1);
    const TUltraMultiLinkDownloadItem* entry = page->CatalogMan()->CompleteCatalog()->GetItem(0)->Job();
    const QString path = entry->GetFinalPath();
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    const auto* tags = dynamic_cast<const TKvoSongDownloadItemExData*>(JobUserData(entry));
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->SearchResult->Title, "The Tone");
    EXPECT_EQ(tags->SearchResult->Artist, "The Artist");
    EXPECT_EQ(tags->SearchResult->Album, "Album");
    EXPECT_EQ(tags->SearchResult->SearchKeyword, "tone");
    // The library took the file and said so; now playing plays it.
    EXPECT_TRUE(window->Core().Library().LibraryFileNames().contains(path));
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const QString& n) {
        return n.contains(QFileInfo(path).fileName());
    })) << notes.join('|').toStdString();
    int row = -1;
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetItem(i)->FilePath == path) row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->PlayingIndex, row);
    list->Stop();
}
