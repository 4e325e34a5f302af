// The main window's controls, menus, pages, catalog and the routing
// between the pages.
#include "shell/core/programcore.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/fmpromptmusiccentergetting.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/browser/browserpagecontract.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/pages/search/searchpagecontract.h"

#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomainskinitem.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultrashell.h"
#include "foundation/ultratext.h"
#include "widgets/fmglobalresource.h"
#include "widgets/standardicons.h"
#include "widgets/ultraballoonhint.h"
#include "widgets/ultratransbutton.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvosongsearchcaches.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"

namespace {
// The page each catalog root shows.
constexpr int kRootPage[CatalogRootCount] = {cpPlayCenter,     cpWebBrowser, cpSearchCenter,
                                             cpDownloadCenter, cpLocalMan,   cpLocalManPlaylists};
// Both tables are indexed by the cp page number, so their order has to follow those constants. The
// keys go through Text() and serve the page switches and the mini bar alike.
const char* const kPageTitleKeys[CenterPageCount] = {"Title_Play",       "Title_Browser", "Title_LocalMan",
                                                     "Title_MyPlaylist", "Title_Search",  "Title_DownloadCenter",
                                                     "Title_Synchronize"};
// Object names given to the built pages. The fourth one is empty because that slot is the
// playlists page, for which EnsurePage never builds a widget: it is a view inside the library
// page.
const char* const kPageObjectNames[CenterPageCount] = {"fmPlayCenter",   "fmWebBrowser",     "fmLocalManager", "",
                                                       "fmSearchCenter", "fmDownloadCenter", "fmSyncCenter"};
// Top edge of the catalog and the pages' panel. The transport and search rows get kModuleTop - 4 =
// 80 pixels of height, which leaves a gap of 4.
constexpr int kModuleTop = 84;

// Height kept free below the panels for the library line and the sync button.
constexpr int kBottomLine = 26;

// The pages' panel: framed so the page it docks stands apart from the
// window. Painted here rather than by a style sheet of its own, which would
// give every widget of every page docked in it a style of its own, made as
// the page is added.
class TModulePanel final : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFF, 0xFF, 0xFF));
        p.setPen(QColor(0x7F, 0x9D, 0xB9));
        // drawRect with a one pixel pen reaches one pixel past the rectangle's width and height,
        // so the frame is drawn on a rectangle one smaller: a 100 by 50 panel gets its right line
        // at x = 99 and its lower line at y = 49, both inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

}  // namespace

// Builds the fixed frame of the window; the pages themselves come later through EnsurePage. The
// three Connect calls stand at the end because they use the search box, the transport bar and the
// catalog made above them. CreateMenus needs these controls too, so it can only run after this.
void TfmZynPlayer::CreateControls() {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("pnlBody"));
    setCentralWidget(body);
    // The body has no layout: its resize events come to eventFilter, which places the panels. The
    // filter is in place before the panels exist, which is why eventFilter tests fpModule first.
    body->installEventFilter(this);

    // Transport row.
    auto* top = new QWidget(body);
    top->setObjectName(QStringLiteral("pnlTop"));
    // A starting size only; the first resize of the body stretches the row to the real width.
    top->setGeometry(0, 0, 960, kModuleTop - 4);
    auto* rows = new QVBoxLayout(top);
    rows->setContentsMargins(8, 4, 8, 2);
    rows->setSpacing(4);
    auto* transport = new QHBoxLayout;
    transport->setSpacing(2);
    btnShowMainMenu = new QToolButton(top);
    btnShowMainMenu->setObjectName(QStringLiteral("btnShowMainMenu"));
    btnShowMainMenu->setFixedHeight(32);
    transport->addWidget(btnShowMainMenu);
    transport->addSpacing(6);
    FTransportBar = new TKvoTransportBar(Lang, top);
    // The stretch of 1 gives the bar all the width that the menu button leaves over.
    transport->addWidget(FTransportBar, 1);
    rows->addLayout(transport);

    // Search row.
    FSearchBox = new TKvoSearchBox(Lang, top);
    FSearchBox->SetSearches(&FCore.Searches());
    rows->addWidget(FSearchBox);

    // Catalog.
    FCatalog = new TKvoCatalogPanel(Lang, body);
    FCatalog->move(8, kModuleTop);
    // The pages' panel.
    fpModule = new TModulePanel(body);
    fpModule->setObjectName(QStringLiteral("fpModule"));
    fpModule->setFrameShape(QFrame::Box);
    // 168 is the catalog's left edge of 8 plus its full width of 160. LayoutCatalog moves this
    // edge when the catalog is folded, and the resize code reads it back from the panel.
    fpModule->move(168, kModuleTop);
    // Library line and the sync button.
    lbMySongs = new QLabel(body);
    lbMySongs->setObjectName(QStringLiteral("lbMySongs"));
    lbMediaSongCount = new QLabel(body);
    lbMediaSongCount->setObjectName(QStringLiteral("lbMediaSongCount"));
    lbMediaSongsSpace = new QLabel(body);
    lbMediaSongsSpace->setObjectName(QStringLiteral("lbMediaSongsSpace"));
    btnSwitchToSynchronize = new TKvoGappedPictureButton(body);
    btnSwitchToSynchronize->setObjectName(QStringLiteral("btnSwitchToSynchronize"));
    btnSwitchToSynchronize->setIcon(LazyStandardIcon(QStyle::SP_DriveHDIcon));
    btnSwitchToSynchronize->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnSwitchToSynchronize->setAutoRaise(true);

    ConnectSearchBox();
    ConnectTransportBar();
    ConnectCatalog();
    // The timer is only connected here, not started.
    tmStartup.setObjectName(QStringLiteral("tmStartup"));
    connect(&tmStartup, &QTimer::timeout, this, [this] { tmStartupTimer(); });
}

void TfmZynPlayer::ConnectSearchBox() {
    connect(FSearchBox, &TKvoSearchBox::SearchRequested, this, [this] { actSearchSongExecute(); });
    connect(FSearchBox, &TKvoSearchBox::TrulySearchRequested, this, [this] { actSearchTrulyExecute(); });
    connect(FSearchBox, &TKvoSearchBox::LyricSearchRequested, this, [this] { actSearchLyricExecute(); });
    connect(FSearchBox, &TKvoSearchBox::PlayNowRequested, this, [this] { actPlayNowExecute(); });
    connect(FSearchBox, &TKvoSearchBox::DownloadNowRequested, this, [this] { actDownloadNowExecute(); });
    // A mode set elsewhere (a page's batch of keywords) shows on the switch.
    connect(&FCore, &TKvoProgramCore::SearchModeChanged, FSearchBox,
            [this](int Mode) { FSearchBox->actSwitchBatchSearch->setChecked(Mode == 1); });
}

// Commands take two ways: the transport buttons go through TransportClick, which triggers the
// page's own action, and the song panel's go through RunNowPlayingCommand. The seek bar reports
// percent of the song, not a time.
void TfmZynPlayer::ConnectTransportBar() {
    // A press builds the now-playing page when it is not there yet and runs
    // the action the button stands for.
    connect(FTransportBar, &TKvoTransportBar::TransportCommand, this,
            [this](TKvoNowPlayingCommand Which) { TransportClick(Which); });
    connect(FTransportBar, &TKvoTransportBar::SongPanelCommand, this,
            [this](TKvoNowPlayingCommand Which) { RunNowPlayingCommand(Which); });
    connect(FTransportBar, &TKvoTransportBar::ReplayRequested, this, [this] { ReplayCurrent(); });
    connect(FTransportBar, &TKvoTransportBar::RatingMenuRequested, this, [this] { OpenRatingMenu(); });
    connect(FTransportBar, &TKvoTransportBar::VolumeChanged, this, [this](int Bar) { SetVolumeFromBar(Bar); });
    // While the bar is dragged only the time label changes; playback moves on SeekRequested. With
    // a length of 240000 and the bar at 25, the label shows the time for 60000.
    connect(FTransportBar, &TKvoTransportBar::SeekPreviewed, this, [this](int Bar) {
        // The page pointer is tested before the now-playing list is touched, so a drag before the
        // page is built ends at the next line.
        TKvoPlayCore* core = FPlayPage ? FCore.NowPlaying().NowPlayingList->PlayCore.get() : nullptr;
        if (!core || !FCore.NowPlaying().IsPlaying()) return;
        const int64_t length = core->GetLength();
        // Without a known length there is no time to work out, so the label keeps its text.
        if (length <= 0) return;
        FTransportBar->lbSongTime->setText(PlayTimeText(int64_t(std::llround(double(length) * Bar / 100.0)), length));
    });
    connect(FTransportBar, &TKvoTransportBar::SeekRequested, this, [this](int Bar) {
        TKvoPlayCore* core = FPlayPage ? FCore.NowPlaying().NowPlayingList->PlayCore.get() : nullptr;
        // The product is taken as a double and rounded, so the percentage does not lose its
        // fraction early: length 1234 at 33 percent is 407.22 and seeks to 407.
        if (core && FCore.NowPlaying().IsPlaying())
            core->SetPosition(uint32_t(std::llround(double(core->GetLength()) * Bar / 100.0)));
    });
}

// Gives the catalog the callbacks it asks for data and connects its requests. The library and the
// pages are looked up again at each call instead of being captured, because they may not exist yet
// when this runs; a request that finds none is dropped.
void TfmZynPlayer::ConnectCatalog() {
    // The playlists are the library's, once its page opened it.
    FCatalog->CatalogModel->PlaylistTitles = [this] {
        // Null until the library is open; the catalog then gets an empty list. EnsurePage calls
        // PlaylistsChanged once the library page is built, so the titles are fetched again.
        const TKvoCoreLibrary* library = FCore.OpenedLibrary();
        return library ? library->PlaylistTitles() : QStringList();
    };
    // The library views' titles are texts of the language alone: the catalog
    // shows them before the library page is built.
    FCatalog->CatalogModel->ViewTitle = [](int View) { return LibraryViewTitle(View); };
    // Each list answers for its own rows: the library page's song list,
    // the now-playing list, the finished downloads.
    FCatalog->DraggedSongIdsOf = [this](QObject* Source) {
        // The pages are asked in turn and the first answer with songs in it wins. Pages not built
        // yet are passed over, and an empty list means that no page knew the source of the drag.
        QList<uint32_t> songs;
        if (FLibraryPage) songs = FLibraryPage->DraggedSongIds(Source);
        if (songs.isEmpty() && FPlayPage) songs = FPlayPage->DraggedSongIds(Source);
        if (songs.isEmpty() && FDownloadPage) songs = FDownloadPage->DraggedSongIds(Source);
        return songs;
    };
    connect(FCatalog, &TKvoCatalogPanel::NodeClicked, this,
            [this](const QModelIndex& Index) { CatalogNodeClicked(Index); });
    connect(FCatalog, &TKvoCatalogPanel::PlaylistPlayRequested, this, [this](int Playlist) {
        if (TKvoCoreLibrary* library = FCore.OpenedLibrary()) library->PlayPlaylist(Playlist);
    });
    connect(FCatalog, &TKvoCatalogPanel::PlaylistDeleteRequested, this, [this](int Playlist) {
        if (FLibraryPage) FLibraryPage->DeletePlaylist(Playlist);
    });
    connect(FCatalog, &TKvoCatalogPanel::AddFilesToPlaylistRequested, this,
            [this] { actAddSongsToMyPlaylistExecute(); });
    connect(FCatalog, &TKvoCatalogPanel::NewPlaylistRequested, this,
            [this](const QString& Title, const QList<uint32_t>& Songs) {
                TKvoCoreLibrary* library = FCore.OpenedLibrary();
                if (!library) return;
                // A negative result means no playlist was made, and nothing is added or announced.
                // A playlist made without songs also stays without a notice, since the notice
                // tells of songs added.
                const int playlist = library->CreatePlaylist(Title);
                if (playlist >= 0 && !Songs.isEmpty()) {
                    library->AddSongsToPlaylist(playlist, Songs);
                    Notify(Text("TfmZynPlayer"),
                           Text("Prompt_AddSongItemsToPlaylist")
                               .arg(TUltraText::ReadableCut(Title, TUltraText::ReadableNoteLength)));
                }
            });
    connect(FCatalog, &TKvoCatalogPanel::SongsDroppedOnPlaylist, this,
            [this](int Playlist, const QList<uint32_t>& Songs) {
                TKvoCoreLibrary* library = FCore.OpenedLibrary();
                if (!library) return;
                // The titles serve twice: their number is the upper limit for the playlist index,
                // and the entry gives the name for the notice.
                const QStringList titles = library->PlaylistTitles();
                if (Playlist >= titles.size()) return;
                library->AddSongsToPlaylist(Playlist, Songs);
                Notify(Text("TfmZynPlayer"),
                       Text("Prompt_AddSongItemsToPlaylist")
                           .arg(TUltraText::ReadableCut(titles[Playlist], TUltraText::ReadableNoteLength)));
            });
    connect(FCatalog, &TKvoCatalogPanel::PageChosen, this, [this](int Page) { SwitchToPage(Page); });
    connect(FCatalog, &TKvoCatalogPanel::ShowCatalogRequested, this, [this] { actShowCatalogExecute(); });
    connect(FCatalog, &TKvoCatalogPanel::HideCatalogRequested, this, [this] { actHideCatalogExecute(); });
    // The lambda's parameter hides the window's Text method, hence the explicit this.
    connect(FCatalog, &TKvoCatalogPanel::Notice, this,
            [this](const QString& Text) { Notify(this->Text("TfmZynPlayer"), Text); });
}

// Creates the shared actions first, then the menus that show them. One QAction sits in several
// menus at once, so its check mark, visibility and enabled state are set in one place. Needs the
// controls of CreateControls.
void TfmZynPlayer::CreateMenus() {
    // The window owns these actions, so they outlive any menu that is cleared. The object name
    // matters: the tray menu finds some of them by it.
    auto action = [this](const char* Name, const char* Key) {
        auto* a = new QAction(Text(Key), this);
        a->setObjectName(QLatin1String(Name));
        return a;
    };
    actShowMainWindow = action("actShowMainWindow", "Title_HideMainWindow");
    actShowMainWindow->setCheckable(true);
    actShowMainWindow->setChecked(true);
    connect(actShowMainWindow, &QAction::triggered, this, [this] {
        // The action toggles its own check: the handler decides from the window.
        actShowMainWindow->setChecked(!actShowMainWindow->isChecked());
        actShowMainWindowExecute();
    });
    actQuit = action("actQuit", "Act_Quit");
    connect(actQuit, &QAction::triggered, this, [this] { actQuitExecute(); });
    actShowOptions = action("actShowOptions", "Act_ShowOptions");
    connect(actShowOptions, &QAction::triggered, this, [this] { actShowOptionsExecute(); });
    actShowCatalog = action("actShowCatalog", "Act_ShowCatalog");
    connect(actShowCatalog, &QAction::triggered, this, [this] { actShowCatalogExecute(); });
    actHideCatalog = action("actHideCatalog", "Act_HideCatalog");
    connect(actHideCatalog, &QAction::triggered, this, [this] { actHideCatalogExecute(); });
    actShowCatalogMenu = action("actShowCatalogMenu", "Hint_CatalogMenu");

    // Each page has two actions, one for the View menu and one for the catalog's menu. A
    // QActionGroup is exclusive, so both of a page's actions can be checked at once only because
    // each menu has a group of its own.
    auto* viewGroup = new QActionGroup(this);
    viewGroup->setObjectName(QStringLiteral("RadioGroup14"));
    auto* quickGroup = new QActionGroup(this);
    quickGroup->setObjectName(QStringLiteral("RadioGroup16"));
    // The order in the menus, not the numeric order of the pages. The playlists page is left out,
    // so its slot in both arrays gets no action here; code that indexes the arrays by page has to
    // allow for that, as SwitchToPage does.
    const int pageOrder[6] = {cpPlayCenter, cpWebBrowser, cpLocalMan, cpSearchCenter, cpDownloadCenter, cpSyncCenter};
    for (int page : pageOrder) {
        for (int quick = 0; quick < 2; ++quick) {
            auto* a = new QAction(Text(kPageTitleKeys[page]), this);
            a->setCheckable(true);
            (quick ? quickGroup : viewGroup)->addAction(a);
            // Connected to triggered, which setChecked does not emit. SwitchToPage can therefore
            // check these actions itself without being called again by them.
            connect(a, &QAction::triggered, this, [this, page] { SwitchToPage(page); });
            (quick ? miQuickSwitchTo : miSwitchTo)[size_t(page)] = a;
        }
    }
    miSwitchTo[0]->setObjectName(QStringLiteral("miSwitchToPlaylist"));
    miSwitchTo[1]->setObjectName(QStringLiteral("miSwitchToBrowser"));
    miSwitchTo[2]->setObjectName(QStringLiteral("miSwitchToLocalMan"));
    miSwitchTo[4]->setObjectName(QStringLiteral("miSwitchToSearch"));
    miSwitchTo[5]->setObjectName(QStringLiteral("miSwitchToDownloadCenter"));
    miSwitchTo[6]->setObjectName(QStringLiteral("miSwitchToSynchronize"));
    // The catalog menu's switches are named after the View menu's.
    for (int page : pageOrder)
        miQuickSwitchTo[size_t(page)]->setObjectName(
            miSwitchTo[size_t(page)]->objectName().replace(QLatin1String("miSwitchTo"),
                                                           QLatin1String("miQuickSwitchTo")));

    mmMain = new QMenu(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    mmMain->addAction(actShowOptions);
    mmMain->addSeparator();
    QMenu* file = mmMain->addMenu(Text("Menu_File"));
    auto* rescan = file->addAction(Text("Act_RescanMyComputer"));
    rescan->setObjectName(QStringLiteral("actRescanMyComptuer"));
    // The library page has to exist before it can be told to scan; if it could not be built, the
    // command ends after the switch.
    connect(rescan, &QAction::triggered, this, [this] {
        EnsureLibrary();
        SwitchToPage(cpLocalMan);
        if (FLibraryPage) FLibraryPage->RescanLibrary();
    });
    auto* addLocal = file->addAction(Text("Act_AddLocalSongsToNowPlayings"));
    addLocal->setObjectName(QStringLiteral("actAddLocalSongsToNowPlayings"));
    connect(addLocal, &QAction::triggered, this, [this] { actAddLocalSongsToNowPlayingsExecute(); });
    file->addSeparator();
    file->addAction(actQuit);
    QMenu* view = mmMain->addMenu(Text("Menu_View"));
    // The same action objects as in miSwitchTo, so a page switch from anywhere updates the marks
    // here.
    for (int page : pageOrder) view->addAction(miSwitchTo[size_t(page)]);
    view->addSeparator();
    view->addAction(actShowCatalog);
    view->addAction(actHideCatalog);
    QMenu* tools = mmMain->addMenu(Text("Menu_Tools"));
    // Left empty here; BuildSkinsMenu fills it.
    miSkins = tools->addMenu(Text("Menu_Skins"));
    miSkins->setObjectName(QStringLiteral("miSkins"));
    tools->addSeparator();
    QMenu* cache = tools->addMenu(Text("Menu_CacheMode"));
    auto* cacheGroup = new QActionGroup(this);
    const char* const cacheKeys[4] = {"CacheModeHighNet", "CacheModeLowNet", "CacheModePlayFast",
                                      "CacheModeHighQuality"};
    // The position in this list is the mode number itself: it is handed to SetCacheUserMode on a
    // click and compared with the current mode in SyncCacheModeMenu. Reordering the keys changes
    // what each entry selects.
    for (int i = 0; i < 4; ++i) {
        miCacheMode[size_t(i)] = cache->addAction(Text(cacheKeys[i]));
        miCacheMode[size_t(i)]->setCheckable(true);
        miCacheMode[size_t(i)]->setObjectName(QStringLiteral("mi") + QLatin1String(cacheKeys[i]));
        miCacheMode[size_t(i)]->setData(i);
        // The cache presets belong to the browser window: enabled once it
        // exists (SyncCacheModeMenu).
        miCacheMode[size_t(i)]->setEnabled(false);
        cacheGroup->addAction(miCacheMode[size_t(i)]);
        connect(miCacheMode[size_t(i)], &QAction::triggered, this, [this, i] {
            if (FBrowserPage) FBrowserPage->SetCacheUserMode(i);
        });
    }
    tools->addSeparator();
    tools->addAction(actShowOptions);
    QMenu* help = mmMain->addMenu(Text("Menu_Help"));
    // Name is the action's object name, Key its text, and Page the key under which OpenWebPage
    // looks up the address.
    struct Link {
        const char* Name;
        const char* Key;
        const char* Page;
    };
    const Link links[3] = {{"actVisitHomepage", "Act_VisitHomepage", "ProductHomePage"},
                           {"actVisitOnlineHelp", "Act_VisitOnlineHelp", "HelpHomePage"},
                           {"actVisitSupport", "Act_VisitSupport", "SupportHomePage"}};
    QList<QAction*> linkActions;
    for (const Link& l : links) {
        QAction* a = action(l.Name, l.Key);
        const QString page = QLatin1String(l.Page);
        connect(a, &QAction::triggered, this, [this, page] { OpenWebPage(page); });
        help->addAction(a);
        linkActions << a;
    }
    help->addSeparator();
    QAction* quickStart = action("actShowQuickStart", "Act_ShowQuickStart");
    quickStart->setVisible(false);
    help->addAction(quickStart);
    QAction* tips = action("actShowTipsOfDay", "Act_ShowTipsOfDay");
    connect(tips, &QAction::triggered, this, [this] { actShowTipsOfDayExecute(); });
    help->addAction(tips);
    help->addSeparator();
    QAction* about = action("actAbout", "Act_About");
    connect(about, &QAction::triggered, this, [this] { actAboutExecute(); });
    help->addAction(about);
    mmMain->addSeparator();
    mmMain->addAction(about);
    // Index 1 is the online help, by the order of the links table above.
    mmMain->addAction(linkActions[1]);
    mmMain->addSeparator();
    mmMain->addAction(actQuit);
    // The web links lead nowhere while the program has no web site.
    for (QAction* a : linkActions) {
        const QString key = a->objectName() == QLatin1String("actVisitHomepage") ? QStringLiteral("ProductHomePage")
                            : a->objectName() == QLatin1String("actVisitOnlineHelp")
                                ? QStringLiteral("HelpHomePage")
                                : QStringLiteral("SupportHomePage");
        // The same lookup as in OpenWebPage: the resource text first, then the built-in address,
        // where help and support share one. The two have to agree, or an enabled entry would open
        // nothing. The state is worked out once, when the menus are made.
        const QString own = fmGlobalResource ? fmGlobalResource->slMain.GetText(key) : QString();
        const QString fallback =
            key == QLatin1String("ProductHomePage") ? DefaultProductHomePage : DefaultSupportAddress;
        a->setEnabled(!own.isEmpty() || !fallback.isEmpty());
    }
    // popup wants screen coordinates; the point is the button's lower left corner, so the menu
    // opens right below it.
    connect(btnShowMainMenu, &QToolButton::clicked, this,
            [this] { mmMain->popup(btnShowMainMenu->mapToGlobal(QPoint(0, btnShowMainMenu->height()))); });

    // The menus of the transport bar, the catalog and the search box.
    FTransportBar->CreateMenus();
    FCatalog->CreateMenus();
    // Fills the catalog's own menu, so it comes after the catalog's CreateMenus.
    for (int page : pageOrder) FCatalog->pmCatalogList->addAction(miQuickSwitchTo[size_t(page)]);
    FSearchBox->CreateMenus();
    pmTrayIcon = new QMenu(this);
    pmTrayIcon->setObjectName(QStringLiteral("pmTrayIcon"));
    // The tray menu is put together anew each time it opens, because the playback commands belong
    // to the now-playing page and may not have existed the last time.
    connect(pmTrayIcon, &QMenu::aboutToShow, this, [this] {
        EnsureAllCenters();
        // QMenu::clear deletes only the actions the menu itself owns, here the separators. The
        // window's and the page's actions are just taken out and can be added again.
        pmTrayIcon->clear();
        pmTrayIcon->addAction(actShowMainWindow);
        pmTrayIcon->addSeparator();
        const QList<QList<TKvoNowPlayingCommand>> groups = {{npcSearchLyric, npcSetPlayingSongRing},
                                                            {npcPlay, npcStop, npcPause, npcPrev, npcNext},
                                                            {npcSetRepeat, npcSetShuffle, npcLocateDisk}};
        for (const QList<TKvoNowPlayingCommand>& group : groups) {
            // A separator follows a group only when the group gave at least one action, so a
            // missing now-playing page leaves no row of bare separators.
            bool any = false;
            for (const TKvoNowPlayingCommand which : group)
                if (QAction* a = FPlayPage ? FPlayPage->Command(which) : nullptr) {
                    pmTrayIcon->addAction(a);
                    any = true;
                }
            if (any) pmTrayIcon->addSeparator();
        }
        // Found by the object names set above, since no member keeps these four.
        for (const char* name : {"actVisitHomepage", "actVisitOnlineHelp", "actVisitSupport", "actAbout"})
            if (auto* a = findChild<QAction*>(QLatin1String(name))) pmTrayIcon->addAction(a);
        pmTrayIcon->addSeparator();
        pmTrayIcon->addAction(actShowOptions);
        pmTrayIcon->addSeparator();
        pmTrayIcon->addAction(actQuit);
    });
    // A short menu for the time before the first opening; aboutToShow replaces it with the full
    // one.
    pmTrayIcon->addAction(actShowMainWindow);
    pmTrayIcon->addSeparator();
    pmTrayIcon->addAction(actQuit);

    // The mini catalog bar.
    QList<TKvoCatalogPanel::TMiniPage> miniPages;
    const int miniPageOrder[5] = {cpPlayCenter, cpWebBrowser, cpSearchCenter, cpDownloadCenter, cpSyncCenter};
    // Matched to miniPageOrder by position: an entry added to one list needs its partner in the
    // other and a new count in the loop.
    const QStyle::StandardPixmap miniIcons[5] = {QStyle::SP_MediaPlay, QStyle::SP_DirHomeIcon,
                                                 QStyle::SP_FileDialogContentsView, QStyle::SP_ArrowDown,
                                                 QStyle::SP_DriveHDIcon};
    for (int i = 0; i < 5; ++i)
        miniPages << TKvoCatalogPanel::TMiniPage{miniPageOrder[i], kPageObjectNames[miniPageOrder[i]], miniIcons[i],
                                                 kPageTitleKeys[miniPageOrder[i]]};
    FCatalog->CreateMiniBar(miniPages);
    connect(btnSwitchToSynchronize, &QToolButton::clicked, this, [this] { SwitchToPage(cpSyncCenter); });
    // Last, because it sets texts on the parts whose menus have just been created.
    RetranslateStaticTexts();
}

// Sets the texts of the controls that stay for the window's whole life, and can be called again
// after the language changes. The titles of the window's own menu actions are not set here; they
// are given when CreateMenus makes them.
void TfmZynPlayer::RetranslateStaticTexts() {
    btnShowMainMenu->setText(Text("Btn_MainMenu"));
    btnShowMainMenu->setToolTip(Text("Hint_MainMenu"));
    FSearchBox->RetranslateTexts();
    FTransportBar->RetranslateTexts();
    FCatalog->RetranslateTexts();
    lbMySongs->setText(Text("Label_MySongs"));
    btnSwitchToSynchronize->setText(Text("Title_Synchronize"));
    UpdateSongPanel();
    setWindowTitle(Text("TfmZynPlayer"));
}

// Takes the address from the resources and falls back to a built-in one: the home page has its
// own, every other key gets the support address. If both are empty nothing is opened.
void TfmZynPlayer::OpenWebPage(const QString& Key) {
    QString address = fmGlobalResource ? fmGlobalResource->slMain.GetText(Key) : QString();
    if (address.isEmpty())
        address = Key == QLatin1String("ProductHomePage") ? DefaultProductHomePage : DefaultSupportAddress;
    if (!address.isEmpty()) ShellExecuteFile(address);
}

// Serves two watched objects: the native window, whose first showing starts delayed work, and the
// central widget, whose size places the panels. Events are only observed: each one still goes on
// to the base class.
bool TfmZynPlayer::eventFilter(QObject* Watched, QEvent* Event) {
    // Expose events go to the QWindow, not to the widget, hence windowHandle(). They also arrive
    // when the window gets hidden, so isExposed is checked. Both calls below run for each such
    // event, not just for the first.
    if (Event->type() == QEvent::Expose && Watched == windowHandle() && windowHandle()->isExposed()) {
        FitFirstPlacement();
        QueueHiddenPages();
    }
    if (Event->type() == QEvent::Resize && fpModule && Watched == centralWidget()) {
        // The panels' places follow the window (the module panel's left edge
        // is set by the catalog layout).
        const QSize client = centralWidget()->size();
        // CreateControls keeps this row in no member, so it is found by its object name.
        if (auto* top = centralWidget()->findChild<QWidget*>(QStringLiteral("pnlTop")))
            top->setGeometry(0, 0, client.width(), kModuleTop - 4);
        // Fills what is left to the right of the catalog and above the bottom line. With a client
        // area of 960 by 640 and the left edge at 168, the panel is 960 - 168 - 8 = 784 wide and
        // 640 - 84 - 26 = 530 high. A window smaller than the margins gives 0, not a negative
        // size.
        fpModule->setGeometry(fpModule->x(), kModuleTop, std::max(0, client.width() - fpModule->x() - 8),
                              std::max(0, client.height() - kModuleTop - kBottomLine));
        // Only the height follows the window; the width is LayoutCatalog's choice and is passed
        // back unchanged.
        FCatalog->resize(FCatalog->width(), std::max(0, client.height() - FCatalog->y() - kBottomLine));
        const int lineTop = client.height() - kBottomLine + 4;
        lbMySongs->setGeometry(8, lineTop, 90, 20);
        // The 90 above is provisional: the label shrinks or grows to its text, and the two labels
        // after it are placed from its real right edge. This has to come before their lines.
        lbMySongs->adjustSize();
        lbMediaSongCount->setGeometry(lbMySongs->geometry().right() + 6, lineTop, 160, 20);
        lbMediaSongsSpace->setGeometry(lbMediaSongCount->geometry().right() + 6, lineTop, 160, 20);
        // Sized first, because the move below subtracts the button's width to keep it 8 pixels
        // from the right edge.
        btnSwitchToSynchronize->adjustSize();
        btnSwitchToSynchronize->move(client.width() - btnSwitchToSynchronize->width() - 8,
                                     client.height() - kBottomLine + 1);
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// Switches between the full catalog, 160 wide, and the mini bar, 25 wide, by the saved setting;
// without settings the full catalog is shown. Exactly one of the show and hide actions stays
// visible, so the menus offer just the step that is possible.
void TfmZynPlayer::LayoutCatalog() {
    const bool shown = !fmGlobalResource || !fmGlobalResource->PlayerSettings ||
                       fmGlobalResource->PlayerSettings->General->CatalogShowed;
    FCatalog->pnlMiniCatalogList->setVisible(!shown);
    FCatalog->pnlCatalogHeader->setVisible(shown);
    FCatalog->pnlCatalog->setVisible(shown);
    actHideCatalog->setVisible(shown);
    actShowCatalog->setVisible(!shown);
    fpModule->move(shown ? 168 : 42, kModuleTop);
    FCatalog->resize(shown ? 160 : 25, FCatalog->height());
    if (centralWidget()) {
        // The body's size has not changed, so Qt sends no resize event. One is made up and passed
        // straight to the filter, which then fits the panel's width to its new left edge. It has
        // to follow the move and the resize above, whose results the filter reads.
        QResizeEvent again(centralWidget()->size(), centralWidget()->size());
        eventFilter(centralWidget(), &again);
    }
}

// The flag is stored before the layout runs, because LayoutCatalog takes no argument and reads the
// choice back from the settings.
void TfmZynPlayer::actShowCatalogExecute() {
    if (fmGlobalResource && fmGlobalResource->PlayerSettings) {
        fmGlobalResource->PlayerSettings->General->CatalogShowed = true;
        fmGlobalResource->PlayerSettings->SaveSettings();
    }
    LayoutCatalog();
}

void TfmZynPlayer::actHideCatalogExecute() {
    if (fmGlobalResource && fmGlobalResource->PlayerSettings) {
        fmGlobalResource->PlayerSettings->General->CatalogShowed = false;
        fmGlobalResource->PlayerSettings->SaveSettings();
    }
    LayoutCatalog();
}

// Only looks: null means the number is out of range or the page is not built. EnsurePage is the
// call that builds.
QWidget* TfmZynPlayer::PageWidget(int Page) const {
    if (Page < 0 || Page >= CenterPageCount) return nullptr;
    return FPages[size_t(Page)];
}

// Returns the page, building it on first use. Null is a normal answer, for a number out of range,
// the playlists page, a page still being built or one that failed, so callers have to test it.
QWidget* TfmZynPlayer::EnsurePage(int Page) {
    if (Page < 0 || Page >= CenterPageCount || Page == cpLocalManPlaylists) return nullptr;
    if (FPages[size_t(Page)]) return FPages[size_t(Page)];
    // Not there yet: the call that began it finishes and wires it.
    if (FBuildingPages[size_t(Page)]) return nullptr;
    FBuildingPages[size_t(Page)] = true;
    QWidget* page = nullptr;
    {
        // Clears the mark on every way out of the block, an exception included. Were it left set,
        // a page whose building failed once could never be tried again.
        const auto built = qScopeGuard([this, Page] { FBuildingPages[size_t(Page)] = false; });
        page = BuildContractPage(Page);
    }
    // Nothing has been recorded at this point, so the next call starts over.
    if (!page) return nullptr;
    page->setObjectName(QLatin1String(kPageObjectNames[Page]));
    // Recorded before the wiring below, so that code asking for this page from there finds it
    // instead of building a second one.
    FPages[size_t(Page)] = page;
    // The stack takes the page as its child. The first page added becomes the current one by
    // itself; later ones stay hidden until SwitchToPage chooses them.
    fpModule->addWidget(page);
    // Runs after either of the two pages is built, so on the first run the other one may still be
    // missing.
    if (Page == cpSearchCenter || Page == cpDownloadCenter) WireDownloadingPane();
    if (Page == cpLocalMan) {
        // The catalog's playlists and the library line come from the library,
        // which has just opened.
        FCatalog->PlaylistsChanged();
        UpdateLibraryLabels();
    }
    return page;
}

// The search page brings the now-playing page with it, and EnsurePlayCenter asks for the search
// page in turn. The circle ends because the page is already recorded when the call comes back
// here.
void TfmZynPlayer::EnsureSearchCenter() {
    if (FPages[cpSearchCenter]) return;
    EnsurePage(cpSearchCenter);
    EnsurePlayCenter();
}

// Brings up the now-playing page together with the library, search and download pages, and only
// then loads the saved list and binds the transport bar. Plain EnsurePage would add the page
// without any of this.
void TfmZynPlayer::EnsurePlayCenter() {
    if (FPages[cpPlayCenter] || FEnsuringPlayCenter) return;
    // EnsureSearchCenter below calls back into this method. If the now-playing page could not be
    // built, its slot is still empty and would not stop the second pass; this flag does.
    FEnsuringPlayCenter = true;
    EnsurePage(cpPlayCenter);
    EnsureLibrary();
    EnsureSearchCenter();
    EnsureDownloadCenter();
    FEnsuringPlayCenter = false;
    if (FPlayPage) {
        // The saved list (with its last current entry) comes in once the
        // list has its settings; a list the core read already (another part
        // handed it songs) stays as it is.
        FCore.NowPlaying().ApplySettings();
        FCore.NowPlaying().Load();
    }
    // Done even when the page is missing; the bar then follows null commands.
    BindTransport();
    // The volume chosen before the play kernel existed reaches it now.
    ApplySavedVolume();
}

// The calls overlap, since the search and now-playing pages pull in others. Those already there
// are not built again; the remaining calls cover what the chain does not reach, such as the sync
// page.
void TfmZynPlayer::EnsureAllCenters() {
    EnsureWebBrowser();
    EnsureSearchCenter();
    EnsurePlayCenter();
    EnsureDownloadCenter();
    EnsureSyncCenter();
    EnsureLibrary();
}

// Hands the page's own actions to the transport bar. Command gives an action only once the page
// exists, so this has to run again after the page is built, as EnsurePlayCenter does.
void TfmZynPlayer::BindTransport() {
    const auto command = [this](TKvoNowPlayingCommand Which) {
        return FPlayPage ? FPlayPage->Command(Which) : nullptr;
    };
    FTransportBar->FollowCommands(command(npcPlay), command(npcPause), command(npcPrev), command(npcNext));
}

// Goes through the page's action, so a button press does the same as the menu entry. A command
// that is missing or disabled at the moment is ignored.
void TfmZynPlayer::TransportClick(TKvoNowPlayingCommand Which) {
    TKvoNowPlayingPage* play = NowPlaying();
    if (QAction* a = play ? play->Command(Which) : nullptr; a && a->isEnabled()) a->trigger();
}

// Takes a catalog root, not a page number; a root out of range shows the now-playing page.
// SwitchToPage accepts any marked node that leads to the same page, so MarkCatalogRoot follows to
// settle the root itself: with a library view marked and the playlists root asked for, only the
// second call moves the mark.
void TfmZynPlayer::SelectCatalogPage(int Root) {
    FCurrentRoot = Root;
    const int page = Root >= 0 && Root < CatalogRootCount ? kRootPage[Root] : cpPlayCenter;
    FCurrentPage = page;
    SwitchToPage(page);
    MarkCatalogRoot(Root);
}

// Searches the root table backwards from page to root, so that the current root follows too. The
// sync page has no root and is just switched to, which leaves the current root as it was.
void TfmZynPlayer::ShowPage(int Page) {
    for (int root = 0; root < CatalogRootCount; ++root)
        if (kRootPage[root] == Page) {
            SelectCatalogPage(root);
            return;
        }
    SwitchToPage(Page);
}

void TfmZynPlayer::MarkCatalogRoot(int Root) {
    if (Root < 0 || Root >= CatalogRootCount) return;
    // A page chosen elsewhere (a search started in the search box, a lyric
    // shown in the browser) is the one the catalog marks; a node of the
    // same root that the user clicked stays marked.
    const QModelIndex current = FCatalog->treeCatalog->currentIndex();
    if (current.isValid()) {
        // A top-level node has a negative root number and is identified by its own row; a child
        // carries the number of the root above it. The next line brings both to one root number.
        const int root = current.data(TKvoCatalogModel::RootIndexRole).toInt();
        if ((root < 0 ? current.row() : root) == Root) return;
    }
    FCatalog->treeCatalog->setCurrentIndex(FCatalog->CatalogModel->RootIndex(Root));
}

// The common end of all ways to a page: builds it if needed, checks both menu actions, brings it
// to the front and marks the catalog. It does not change FCurrentRoot or FCurrentPage;
// SelectCatalogPage does that.
void TfmZynPlayer::SwitchToPage(int Page) {
    // The playlists are view 4 of the library page, so that page is shown first and then told
    // which view to open.
    if (Page == cpLocalManPlaylists) {
        SwitchToPage(cpLocalMan);
        if (FLibraryPage) FLibraryPage->ShowLibraryView(4);
        return;
    }
    if (Page < 0 || Page >= CenterPageCount) return;
    // These two need their whole chain of pages, not just the widget, so their own Ensure methods
    // run first; EnsurePage then merely returns the page.
    if (Page == cpPlayCenter) EnsurePlayCenter();
    else if (Page == cpSearchCenter) EnsureSearchCenter();
    QWidget* page = EnsurePage(Page);
    if (miSwitchTo[size_t(Page)]) miSwitchTo[size_t(Page)]->setChecked(true);
    if (miQuickSwitchTo[size_t(Page)]) miQuickSwitchTo[size_t(Page)]->setChecked(true);
    // With no page to show, the panel stays on the one it has.
    if (page && fpModule->currentWidget() != page) fpModule->setCurrentWidget(page);
    MarkCatalogPage(Page);
}

void TfmZynPlayer::MarkCatalogPage(int Page) {
    // The menus, the mini bar and the commands that open a page leave the
    // current root as it is, but the catalog never marks a page other than
    // the one shown: a node that shows this page stays marked, else its
    // root is, and a page without a root (device sync) leaves none marked.
    const auto pageOf = [](int Root) {
        // A root out of range gives -1, which matches no page.
        const int page = Root >= 0 && Root < CatalogRootCount ? kRootPage[Root] : -1;
        return page == cpLocalManPlaylists ? cpLocalMan : page;
    };
    // An item view has no selection model until it is given a model.
    if (!FCatalog || !FCatalog->treeCatalog->selectionModel()) return;
    const QModelIndex current = FCatalog->treeCatalog->currentIndex();
    if (current.isValid()) {
        const int root = current.data(TKvoCatalogModel::RootIndexRole).toInt();
        // For the library page, a playlist node stays marked as well, because pageOf turns the
        // playlists root into the library page.
        if (pageOf(root < 0 ? current.row() : root) == Page) return;
    }
    for (int root = 0; root < CatalogRootCount; ++root)
        if (kRootPage[root] == Page) {
            FCatalog->treeCatalog->setCurrentIndex(FCatalog->CatalogModel->RootIndex(root));
            return;
        }
    // clear drops the current index along with the selection; clearSelection would leave the index
    // valid, and the checks above would still take it for the marked node.
    FCatalog->treeCatalog->selectionModel()->clear();
}

// Sorts a click by level: a top-level node stands for its root, a child for a library view or a
// playlist. The root is selected before the page is told the details, because selecting it builds
// the page.
void TfmZynPlayer::CatalogNodeClicked(const QModelIndex& Index) {
    if (!Index.isValid()) return;
    const int root = Index.data(TKvoCatalogModel::RootIndexRole).toInt();
    const int row = Index.row();
    if (root < 0) {
        SelectCatalogPage(row);
        return;
    }
    if (root == crLocalMan) {
        SelectCatalogPage(crLocalMan);
        SwitchToPage(cpLocalMan);
        // The children of this root are in the order of the library's views, so the row is the
        // view number.
        if (FLibraryPage) FLibraryPage->ShowLibraryView(row);
        return;
    }
    if (root == crMyPlaylist) {
        // Row 0 is the entry for a new playlist, which shifts the playlists down by one: row 3 is
        // playlist 2.
        if (row == 0) {
            SelectCatalogPage(crMyPlaylist);
            FCatalog->StartNewPlaylistEditing();
            return;
        }
        SelectCatalogPage(crMyPlaylist);
        SwitchToPage(cpLocalMan);
        // Asked for only after the switch, since building the library page is what opens the
        // library.
        const TKvoCoreLibrary* library = FCore.OpenedLibrary();
        const QStringList titles = library ? library->PlaylistTitles() : QStringList();
        // A row that no longer has a title behind it leaves the page as the switch set it, without
        // looking for a playlist.
        if (row - 1 < titles.size() && FLibraryPage) {
            FLibraryPage->ShowLibraryView(4);
            FLibraryPage->LocatePlaylist(row - 1);
        }
    }
}

// Without an open library nothing is added and an empty song info comes back; this method does not
// open the library itself.
TKvoSongInfo TfmZynPlayer::AddFileToLibrary(const QString& FileName, bool Prompt) {
    // The library is there once its page opened it; the core tells of a
    // song added (its Notice).
    TKvoCoreLibrary* library = FCore.OpenedLibrary();
    return library ? LibrarySongInfo(library->AddFileToLibrary(FileName, Prompt)) : TKvoSongInfo();
}

// The prompt is made on first use, belongs to the window and is reused. PlayMusicCenterPlaylist
// closes it when the list arrives.
void TfmZynPlayer::StartingGetPlaylist() {
    if (!FPrompt) FPrompt = new TfmPromptMusicCenterGetting(this);
    FPrompt->ShowPrompt(Text("TfmZynPlayer"), Text("Prompt_StartingGetPlaylistFromMusicCenter"));
}

// Its call is the sign that the browser window exists, so it also enables the entries. Checking
// them here emits no triggered signal, so the mode is not sent back to the browser page. A mode
// outside the list leaves none checked.
void TfmZynPlayer::SyncCacheModeMenu(int Mode) {
    for (int i = 0; i < int(miCacheMode.size()); ++i) {
        if (!miCacheMode[size_t(i)]) continue;
        miCacheMode[size_t(i)]->setEnabled(true);
        miCacheMode[size_t(i)]->setChecked(i == Mode);
    }
}

// Puts the songs of a received list into the now-playing list, reusing those already at hand, then
// saves, reports and plays.
void TfmZynPlayer::PlayMusicCenterPlaylist(const QStringList& Titles, const QStringList& Artists) {
    // Before the test for an empty list, so the prompt goes away even when nothing came.
    if (FPrompt) FPrompt->close();
    // Paired up to the shorter list: a title without its artist is left out.
    const int count = int(std::min(Titles.size(), Artists.size()));
    if (count <= 0) return;
    // The songs go to the now-playing list, which may not be built yet.
    EnsurePlayCenter();
    int first = -1;
    QString listed;
    // Override cursors are stacked, so this one needs its restoreOverrideCursor after the loop; a
    // return added in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The songs are handled from the last to the first, while the notice below lists them from the
    // first on.
    for (int i = count - 1; i >= 0; --i) {
        // Title and artist with a space between: the same text is looked up among the existing
        // songs and, if nothing is found, added as a keyword.
        const QString key = Titles[i] + QLatin1Char(' ') + Artists[i];
        int index = -1;
        TKvoExistSongs data;
        // Without settings the check counts as switched on.
        const bool check = !fmGlobalResource || !fmGlobalResource->PlayerSettings ||
                           fmGlobalResource->PlayerSettings->Search->ExistSongsChecked;
        if (check && CheckExistSongs(key, data) && (data.InPlaylist || data.Downloaded)) {
            // An entry already in the list is used as it is, not added twice, and goes before a
            // finished download of the same song.
            if (data.InPlaylist) index = data.PlaylistIndex;
            else if (FPlayPage) index = FCore.NowPlaying().AddFinishedDownloadEntry(data.DownloadedIndex);
        } else if (FPlayPage) {
            index = FCore.NowPlaying().AddKeyword(key, false, true);
        }
        if (first < 0 && index >= 0) first = index;
    }
    QApplication::restoreOverrideCursor();
    // One save for the whole batch, after the loop.
    if (FPlayPage) FCore.NowPlaying().Save();
    // Both names go into one arg call, which fills the places in a single pass; with two chained
    // calls, a title containing %1 or %2 could be taken for a place itself.
    for (int i = 0; i < count; ++i)
        listed += Text("Prompt_PlayMusicCenterPlaylistItem")
                      .arg(TUltraText::ReadableCut(Titles[i], TUltraText::ReadableNoteLength),
                           TUltraText::ReadableCut(Artists[i], TUltraText::ReadableNoteLength));
    Notify(Text("TfmZynPlayer"), Text("Prompt_PlayMusicCenterPlaylist").arg(listed));
    if (first >= 0 && FPlayPage) FCore.NowPlaying().PlayIndex(first);
}

// Rebuilt from scratch on each call, so it can run again when the skins or the choice have
// changed. Without a skin list the menu stays empty.
void TfmZynPlayer::BuildSkinsMenu() {
    miSkins->clear();
    if (!fmGlobalResource || !fmGlobalResource->MainSkins) return;
    auto* group = new QActionGroup(miSkins);
    group->setObjectName(QStringLiteral("RadioGroup13"));
    QString current =
        fmGlobalResource->PlayerSettings ? fmGlobalResource->PlayerSettings->General->MainSkinName : QString();
    // No saved name means the skin called Default, so that this one gets the check mark.
    if (current.isEmpty()) current = QStringLiteral("Default");
    TKvoMainSkinItem* skins = fmGlobalResource->MainSkins.get();
    for (int i = 0; i < skins->GetCount(); ++i) {
        TKvoMainSkinItem* skin = skins->GetSkin(i);
        if (!skin) continue;
        QAction* a = miSkins->addAction(skin->SkinTitle);
        a->setCheckable(true);
        // The index in the skin list, not the place in the menu: the two differ once a missing
        // skin has been skipped.
        a->setData(i);
        // Compared by SkinName, the name kept in the settings; SkinTitle is only what the menu
        // shows.
        a->setChecked(skin->SkinName.compare(current, Qt::CaseInsensitive) == 0);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { SkinMenuItemClick(a); });
    }
}

void TfmZynPlayer::SkinMenuItemClick(QAction* Item) {
    if (!fmGlobalResource || !fmGlobalResource->MainSkins || !fmGlobalResource->PlayerSettings) return;
    Item->setChecked(true);
    // The index was stored when the menu was built, so the list may have changed since; a null
    // skin ends the click without a change.
    TKvoMainSkinItem* skin = fmGlobalResource->MainSkins->GetSkin(Item->data().toInt());
    if (!skin) return;
    // Choosing the skin already in use neither writes the settings nor applies the skin again.
    if (skin->SkinName.compare(fmGlobalResource->PlayerSettings->General->MainSkinName, Qt::CaseInsensitive) == 0)
        return;
    // Stored and saved first: ApplySkin is given no skin, and by the time it runs the settings
    // already name the new one.
    fmGlobalResource->PlayerSettings->General->MainSkinName = skin->SkinName;
    fmGlobalResource->PlayerSettings->SaveSettings();
    fmGlobalResource->ApplySkin();
}
