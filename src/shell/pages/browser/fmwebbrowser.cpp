/*
 * Runs a tabbed web browser page by keeping a QTabBar in step with the page list of a controller,
 * Center. Tab i stands for page i, so closing, retitling and selecting all go by position, and
 * DeletingTab mutes the strip's own signals while the two differ. Callbacks from the controller
 * and its filters arrive as lambdas and leave as Qt signals or calls on the services. Start-up is
 * staged: the page is built without a tab, the first tab opens after a delay, and the home page
 * follows on a polled timer. CreateComponents must run before InitComponents, and LoadSettings
 * before ApplySettings.
 */
#include "shell/pages/browser/fmwebbrowser.h"
#include "widgets/ultrapanels.h"

#include "browser/htmlviewwnd.h"
#include "browser/ieexternal.h"
#include "browser/musiccenterfilter.h"
#include "browser/webbrowsercenter.h"
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/messagewindow.h"
#include "foundation/ultracommandline.h"
#include "foundation/ultragraphicutils.h"
#include "foundation/ultratext.h"
#include "search/kvoweblinks.h"
#include "shell/common/programclock.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "widgets/fmglobalresource.h"
#include "widgets/standardicons.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The loading frames take picture indexes 0 to 7 and the idle picture comes right after them, so
// kIdleImage has to stay equal to this count.
constexpr int kLoadingFrames = 8;
constexpr int kIdleImage = 8;
// This is only how often the home page timer looks at the clock. The wait itself is measured from
// FGoHomeStart, so a late tick does not add up.
constexpr int kTickMs = 100;
// How long after the page is made its first tab (and so the web engine)
// waits. The engine holds the main thread for a good while as it comes up:
// the window is shown and answers first, and a program closed at once never
// waits for an engine it did not use. The home page opens the tab sooner
// when it goes first.
constexpr int kFirstTabDelayMs = 1500;

// Returns null until the global resource and its settings exist, so callers test the result before
// they use it.
TKvoMediaPlayerSettings* Settings() { return fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr; }

// A program without a parsed command line counts as having no switches.
bool HasSwitch(const char* Name) {
    TUltraCommandLine* line = AppCommandLine();
    return line && line->FindParam(QLatin1String(Name));
}

// Texts that come from web pages or from other pages pass through here, so nothing longer than
// MaxWebTextLength is handed on.
QString Capped(const QString& Text) { return Text.left(TfmWebBrowser::MaxWebTextLength); }

QFrame* Divider(QWidget* Parent) {
    auto* line = new QFrame(Parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

// ------------------------------------------------------------------ creation

TfmWebBrowser::TfmWebBrowser(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent)
    : QWidget(Parent), FCore(Core), FServices(Services) {
    setObjectName(QStringLiteral("fmWebBrowser"));
    // The widgets, the actions and the controller have to exist before InitComponents connects
    // them and sets their first state.
    CreateComponents();
    InitComponents();
}

TfmWebBrowser::~TfmWebBrowser() {
    tmDelayGoHome.stop();
    // The message window's handler captures this page, so the window has to go before the members
    // that the handler uses.
    if (FMsgWindow) DestroyMessageWindow(FMsgWindow);
    FMsgWindow = nullptr;
    // The controller's tabs go before the filters they call.
    if (Center) {
        // The callbacks that touch the tab strip are cut first, so pages that go away with the
        // controller cannot call back into a page that is half destroyed.
        Center->OnPageRemoving = nullptr;
        Center->OnCurrentPageChanged = nullptr;
        Center->OnPageSelected = nullptr;
    }
    Center.reset();
    IEExternal.reset();
}

void TfmWebBrowser::CreateComponents() {
    auto makeAction = [this](const char* Name, const char* Key) {
        auto* a = new QAction(Text(Key), this);
        a->setObjectName(QLatin1String(Name));
        return a;
    };
    actGoBack = makeAction("actGoBack", "actGoBack");
    actGoBack->setIcon(LazyStandardIcon(QStyle::SP_ArrowBack));
    actGoForward = makeAction("actGoForward", "actGoForward");
    actGoForward->setIcon(LazyStandardIcon(QStyle::SP_ArrowForward));
    actStop = makeAction("actStop", "actStop");
    actStop->setIcon(LazyStandardIcon(QStyle::SP_BrowserStop));
    actGoHome = makeAction("actGoHome", "actGoHome");
    actGoHome->setIcon(LazyStandardIcon(QStyle::SP_DirHomeIcon));
    actGoRefresh = makeAction("actGoRefresh", "actGoRefresh");
    actNewPage = makeAction("actNewPage", "actNewPage");
    actClosePage = makeAction("actClosePage", "actClosePage");
    actClosePage->setIcon(LazyStandardIcon(QStyle::SP_TitleBarCloseButton));
    actCloseAllPages = makeAction("actCloseAllPages", "actCloseAllPages");
    actGotoPrevPage = makeAction("actGotoPrevPage", "actGotoPrevPage");
    actGotoNextPage = makeAction("actGotoNextPage", "actGotoNextPage");
    actSwitchTabPagePos = makeAction("actSwitchTabPagePos", "actSwitchTabPagePos");
    actShowPageTabMenus = makeAction("actShowPageTabMenus", "actShowPageTabMenus");
    actShowPageTabMenus->setIcon(LazyStandardIcon(QStyle::SP_ArrowDown));
    actBatchSearch = makeAction("actBatchSearch", "actBatchSearch");
    actSearchLyric = makeAction("actSearchLyric", "actSearchLyric");
    actSearchRing = makeAction("actSearchRing", "actSearchRing");

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    pnlToolbar = new UltraPanels::TUltraPanel(this);
    pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
    pnlToolbar->setFixedHeight(26);
    auto* bar = new QHBoxLayout(pnlToolbar);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(2);
    lbTitle = new QLabel(Text("TitleCaption"), pnlToolbar);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    // Its colour is the skin's (a grey on the light skin, a light grey on the
    // dark one).
    lbTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    bar->addWidget(lbTitle);
    bar->addSpacing(8);
    auto toolButton = [this](QAction* Action, const char* Name) {
        auto* b = new QToolButton(pnlToolbar);
        b->setObjectName(QLatin1String(Name));
        // The button takes its text, icon and enabled state from the action, so enabling actGoBack
        // or actGoForward is enough to change its button too.
        b->setDefaultAction(Action);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        return b;
    };
    btnGoBack = toolButton(actGoBack, "btnGoBack");
    btnGoForward = toolButton(actGoForward, "btnGoForward");
    btnStop = toolButton(actStop, "btnStop");
    btnGoHome = toolButton(actGoHome, "btnGoHome");
    bar->addWidget(btnGoBack);
    bar->addWidget(btnGoForward);
    bar->addWidget(btnStop);
    bar->addWidget(Divider(pnlToolbar));
    bar->addWidget(btnGoHome);
    bar->addStretch(1);
    lbKeywordAction = new QLabel(Text("lbKeywordAction"), pnlToolbar);
    bar->addWidget(lbKeywordAction);
    cbKeywordAction = new QComboBox(pnlToolbar);
    cbKeywordAction->setObjectName(QStringLiteral("cbKeywordAction"));
    cbKeywordAction->addItems({Text("KeywordActionSearch"), Text("KeywordActionPlay")});
    cbKeywordAction->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Never narrower than its longest item: a cut choice reads as another one.
    cbKeywordAction->setMinimumWidth(std::max(77, cbKeywordAction->sizeHint().width()));
    bar->addWidget(cbKeywordAction);
    bar->addWidget(Divider(pnlToolbar));
    lbCacheMode = new QLabel(Text("lbCacheMode"), pnlToolbar);
    bar->addWidget(lbCacheMode);
    cbPresetCacheUserMode = new QComboBox(pnlToolbar);
    cbPresetCacheUserMode->setObjectName(QStringLiteral("cbPresetCacheUserMode"));
    cbPresetCacheUserMode->addItems(
        {Text("CacheModeHighNet"), Text("CacheModeLowNet"), Text("CacheModePlayFast"), Text("CacheModeHighQuality")});
    cbPresetCacheUserMode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbPresetCacheUserMode->setMinimumWidth(std::max(101, cbPresetCacheUserMode->sizeHint().width()));
    bar->addWidget(cbPresetCacheUserMode);
    box->addWidget(pnlToolbar);

    pnlPageTabs = new UltraPanels::TUltraPanel(this);
    pnlPageTabs->setObjectName(QStringLiteral("pnlPageTabs"));
    pnlPageTabs->setFixedHeight(24);
    auto* tabs = new QHBoxLayout(pnlPageTabs);
    tabs->setContentsMargins(2, 0, 0, 0);
    tabs->setSpacing(0);
    tsHtmlPages = new QTabBar(pnlPageTabs);
    tsHtmlPages->setObjectName(QStringLiteral("tsHtmlPages"));
    tsHtmlPages->setTabsClosable(true);
    tsHtmlPages->setUsesScrollButtons(true);
    tsHtmlPages->setExpanding(false);
    tsHtmlPages->setElideMode(Qt::ElideNone);  // captions are fitted by FitCaption
    tsHtmlPages->setDrawBase(false);
    tsHtmlPages->setIconSize(QSize(16, 16));
    tsHtmlPages->setContextMenuPolicy(Qt::CustomContextMenu);
    // The strip's colours are the skin's (QTabBar#tsHtmlPages in its sheet).
    tabs->addWidget(tsHtmlPages, 1);
    pnlPageTabButtons = new UltraPanels::TUltraPanel(pnlPageTabs);
    pnlPageTabButtons->setObjectName(QStringLiteral("pnlPageTabButtons"));
    pnlPageTabButtons->setFixedWidth(100);
    auto* buttons = new QHBoxLayout(pnlPageTabButtons);
    buttons->setContentsMargins(0, 0, 2, 0);
    buttons->setSpacing(2);
    buttons->addStretch(1);
    btnShowPageTabMenus = new QToolButton(pnlPageTabButtons);
    btnShowPageTabMenus->setObjectName(QStringLiteral("btnShowPageTabMenus"));
    btnShowPageTabMenus->setDefaultAction(actShowPageTabMenus);
    btnShowPageTabMenus->setAutoRaise(true);
    btnClosePage = new QToolButton(pnlPageTabButtons);
    btnClosePage->setObjectName(QStringLiteral("btnClosePage"));
    btnClosePage->setDefaultAction(actClosePage);
    btnClosePage->setAutoRaise(true);
    buttons->addWidget(btnShowPageTabMenus);
    buttons->addWidget(btnClosePage);
    tabs->addWidget(pnlPageTabButtons);
    box->addWidget(pnlPageTabs);

    fpWebBrowser = new QStackedWidget(this);
    fpWebBrowser->setObjectName(QStringLiteral("fpWebBrowser"));
    box->addWidget(fpWebBrowser, 1);

    pmPageTab = new QMenu(this);
    pmPageTab->setObjectName(QStringLiteral("pmPageTab"));
    pmPageTab->addAction(actClosePage);
    pmPageTab->addAction(actCloseAllPages);
    pmPageTab->addSeparator();
    pmPageTab->addAction(actGotoPrevPage);
    pmPageTab->addAction(actGotoNextPage);
    pmPageTab->addSeparator();
    pmPageTab->addAction(actSwitchTabPagePos);
    pmHtmlPage = new QMenu(this);
    pmHtmlPage->setObjectName(QStringLiteral("pmHtmlPage"));

    // 1. The controller.
    Center = std::make_unique<TKvoWebBrowserCenter>();
    Center->OnCurrentPageChanged = [this](TKvoWebBrowserCenter*) { CurrentPageChanged(); };
    Center->SetPopupMenu(pmHtmlPage);
    // Closing a tab by double click goes through this message, so that the tab is not removed
    // while the tab bar is still handling the click.
    DeleteTabPageMsg = RegisterWindowMessage(QStringLiteral("WebBrowser_DeleteTabPage"));
    FMsgWindow = CreateMessageWindow(QStringLiteral("TfmWebBrowser"), [this](TMessage& Msg) { MessageProc(Msg); });
    Center->OnPageMouseDown = [this](TKvoWebBrowserCenter*, int) { PageMouseDown(); };
    Center->OnPageMouseMove = [this](TKvoWebBrowserCenter*, int) {
        if (Center->CurrentPage)
            if (webengine::View* view = Center->CurrentPage->GetBrowser()) view->Widget()->setFocus();
    };
    Center->OnPageMouseUp = [this](TKvoWebBrowserCenter*, int) { PageMouseUp(); };

    // 2. The filters.
    IEExternal = std::make_unique<TKvoIEExternal>();
    TKvoIEExtFilters* filters = IEExternal->Filters.get();
    filters->SearchSongFilter->OnKeyword = [this](auto*, const QString& Keyword) { SearchKeywordFound(Keyword); };
    filters->MusicCenterFilter->OnStarting = [this](auto*) { emit PlaylistFetchStarted(); };
    filters->MusicCenterFilter->OnPlaylist = [this](auto*, const QStringList& Titles, const QStringList& Artists) {
        MusicCenterPlaylist(Titles, Artists);
    };
    // The controller is given a plain pointer while this page keeps the ownership, which is why
    // the destructor resets Center before IEExternal.
    Center->SetIEExternal(IEExternal.get());
    Center->OnDownloadRefused = [this](TKvoWebBrowserCenter*, const QUrl& Url) { DownloadRefused(Url); };
}

void TfmWebBrowser::InitComponents() {
    // 3.
    tmDelayGoHome.stop();
    tmDelayGoHome.setInterval(kTickMs);
    connect(&tmDelayGoHome, &QTimer::timeout, this, [this] { tmDelayGoHomeTimer(); });
    SelectingLinks = false;
    DeletingTab = false;
    SelectedLinks = std::make_unique<TKvoWebBrowserLinkItem>();
    TabMaxWidth = 100;
    while (tsHtmlPages->count() > 0) tsHtmlPages->removeTab(0);

    // 4.
    Center->SetPagePanel(fpWebBrowser);
    Center->OnPageAdded = [this](TKvoWebBrowserCenter*, int Index, TKvoHtmlViewPageItem* Page) {
        AddPageTab(Index, Page);
    };
    Center->OnPageRemoving = [this](TKvoWebBrowserCenter*, int Index, TKvoHtmlViewPageItem*) { RemovePageTab(Index); };
    Center->OnPageSelected = [this](TKvoWebBrowserCenter*, int Index) { SelectPageTab(Index); };
    Center->OnPageTitleChanged = [this](TKvoWebBrowserCenter*, int Index) { UpdateTabCaption(Index); };
    // The back and forward actions start disabled further down and change only when the controller
    // reports it. Nothing here works out the history itself.
    Center->OnBackEnabledChanged = [this](TKvoWebBrowserCenter*, bool Enabled) { actGoBack->setEnabled(Enabled); };
    Center->OnForwardEnabledChanged = [this](TKvoWebBrowserCenter*, bool Enabled) {
        actGoForward->setEnabled(Enabled);
    };
    Center->OnPageProgress = [this](TKvoWebBrowserCenter*, TKvoHtmlViewPageItem* Page, int, int) {
        PageProgress(Page);
    };
    Center->OnPageLoadingChanged = [this](TKvoWebBrowserCenter*, TKvoHtmlViewPageItem* Page) {
        PageLoadingChanged(Page);
    };
    Center->OnPageDocumentComplete = [this](TKvoWebBrowserCenter*, TKvoHtmlViewPageItem* Page) {
        Center->ExpandModules->VisiblePage = Page;
    };

    // 5. The tabs' pictures wait for the first tab: the page is built
    // before the window first shows, with no tab.

    // 6.
    actBatchSearch->setEnabled(false);
    actGoBack->setEnabled(false);
    actGoForward->setEnabled(false);
    cbKeywordAction->setCurrentIndex(0);
    KeywordActionType = katSearch;
    cbPresetCacheUserMode->setCurrentIndex(0);

    // This signal also fires when the program changes the current tab, not only on a click.
    // ShowSelectedTab therefore has to cope with changes that began in the controller.
    connect(tsHtmlPages, &QTabBar::currentChanged, this, [this](int) { ShowSelectedTab(); });
    connect(tsHtmlPages, &QTabBar::tabCloseRequested, this, [this](int Index) { TabCloseRequested(Index); });
    connect(tsHtmlPages, &QTabBar::tabBarDoubleClicked, this, [this](int Index) { TabsDblClick(Index); });
    connect(tsHtmlPages, &QTabBar::customContextMenuRequested, this,
            [this](const QPoint& At) { pmPageTab->popup(tsHtmlPages->mapToGlobal(At)); });
    // The title travels in the action's data. RunLyricSearch and RunRingSearch set it just before
    // they trigger the action, so a trigger from elsewhere would search for the title left there
    // last.
    connect(actSearchLyric, &QAction::triggered, this, [this] { SearchLyric(actSearchLyric->data().toString()); });
    connect(actSearchRing, &QAction::triggered, this, [this] { SearchRing(actSearchRing->data().toString()); });
    connect(actGoBack, &QAction::triggered, this, [this] { Center->GoBackPage(); });
    connect(actGoForward, &QAction::triggered, this, [this] { Center->GoForwardPage(); });
    connect(actStop, &QAction::triggered, this, [this] { Center->StopPage(); });
    connect(actGoHome, &QAction::triggered, this, [this] { Center->GoHome(); });
    connect(actGoRefresh, &QAction::triggered, this, [this] { Center->RefreshPage(); });
    connect(actNewPage, &QAction::triggered, this, [this] { Center->VisitUrl(QString(), QString()); });
    connect(actClosePage, &QAction::triggered, this, [this] { actClosePageExecute(); });
    connect(actCloseAllPages, &QAction::triggered, this, [this] { actCloseAllPagesExecute(); });
    connect(actGotoPrevPage, &QAction::triggered, this, [this] {
        const int i = tsHtmlPages->currentIndex();
        if (i > 0) tsHtmlPages->setCurrentIndex(i - 1);
    });
    connect(actGotoNextPage, &QAction::triggered, this, [this] {
        const int i = tsHtmlPages->currentIndex();
        if (i >= 0 && i + 1 < tsHtmlPages->count()) tsHtmlPages->setCurrentIndex(i + 1);
    });
    connect(actSwitchTabPagePos, &QAction::triggered, this, [this] { actSwitchTabPagePosExecute(); });
    connect(actShowPageTabMenus, &QAction::triggered, this,
            [this] { pmPageTab->popup(btnShowPageTabMenus->mapToGlobal(btnShowPageTabMenus->rect().bottomLeft())); });
    connect(actBatchSearch, &QAction::triggered, this, [this] { actBatchSearchExecute(); });
    // The activated signal fires for a choice made by the user and not for setCurrentIndex. That
    // lets ApplySettings set both boxes without saving the settings or announcing a preset again.
    connect(cbKeywordAction, qOverload<int>(&QComboBox::activated), this, [this](int) { cbKeywordActionChange(); });
    connect(cbPresetCacheUserMode, qOverload<int>(&QComboBox::activated), this,
            [this](int) { cbPresetCacheUserModeChange(); });

    // 7.
    if (HasSwitch("MUSICCENTER_DEBUG")) Center->WebLinks->HomeUrl = QStringLiteral("about:blank");
}

void TfmWebBrowser::LoadTabImages() {
    // Set before the loading starts, so a folder without pictures is tried once and not again for
    // each tab image that is set.
    FTabImagesLoaded = true;
    TabImages.clear();
    TImageList list(16, 16);
    const QString folder = AppImagesPath() + QStringLiteral("Browsers/");
    QStringList names;
    // The number is padded to two digits, which gives Loading00.bmp up to Loading07.bmp. The idle
    // picture is appended last to land on index 8.
    for (int i = 0; i < kLoadingFrames; ++i) names << QStringLiteral("Loading%1.bmp").arg(i, 2, 10, QLatin1Char('0'));
    names << QStringLiteral("Normal.bmp");
    // A missing picture is skipped: the later ones move down, as the list
    // would have them.
    for (const QString& name : names)
        if (TUltraGraphicUtils::AddImageFileToImageList(list, folder + name) >= 0)
            TabImages << QIcon(QPixmap::fromImage(list.Image(list.Count() - 1)));
}

// ------------------------------------------------------------------ settings

void TfmWebBrowser::LoadSettings() {
    // From here on a home page is owed. ScheduleGoHome, StartDelayedGoHome or coming back online
    // clears the flag, so that only one of them pays the debt.
    HomePending = true;
    const QString name = Text("IEExternalIniFileName");
    // Without a configured name the path stays empty instead of becoming the program folder
    // itself.
    IEExternal->IniFileName = name.isEmpty() ? QString() : AppPath() + name;
    IEExternal->LoadFilters();
    // The first tab starts the web engine, which holds the main thread while
    // its helper processes come up: the window is shown and answers first,
    // and the empty tab follows shortly after (or at once when something
    // needs it sooner).
    Center->LoadSettings(false);
    FirstTabPending = true;
    // The page is the context object of the timer, so Qt drops the call if the page is destroyed
    // within the delay.
    QTimer::singleShot(kFirstTabDelayMs, this, [this] { OpenFirstTab(); });
    // Repeated after the controller has loaded its settings, so that the switch wins over a home
    // address which that load may have set.
    if (HasSwitch("MUSICCENTER_DEBUG")) Center->WebLinks->HomeUrl = QStringLiteral("about:blank");
}

// Called by the start-up delay, by the home page timer and when the computer comes back online.
// The first call does the work and the later ones return at once.
void TfmWebBrowser::OpenFirstTab() {
    if (!FirstTabPending) return;
    FirstTabPending = false;
    // A page the user opened meanwhile is the first tab already.
    if (Center->Pages->GetCount() == 0) Center->AddEmptyPage();
}

void TfmWebBrowser::ApplySettings() {
    TKvoMediaPlayerSettings* s = Settings();
    if (!s) return;
    // Values other than 0 and 1 leave the strip where it is.
    if (s->WebBrowser->HtmlPagePosition == 0) SetTabsAtBottom(false);
    else if (s->WebBrowser->HtmlPagePosition == 1) SetTabsAtBottom(true);
    // An unknown stored action falls back to searching, so the box index is 0 or 1.
    KeywordActionType = s->DirectPlay->KeywordActionType == katPlay ? katPlay : katSearch;
    cbKeywordAction->setCurrentIndex(int(KeywordActionType));
    const int mode = int(s->DirectPlay->CacheUserMode);
    // A mode that the box has no item for keeps the present choice. Passing it on would clear the
    // selection, for example with index -1.
    if (mode >= 0 && mode < cbPresetCacheUserMode->count()) cbPresetCacheUserMode->setCurrentIndex(mode);
    Center->ApplyBrowserSettings(s->WebBrowser->KeywordsOrganizeUsed);
}

// ------------------------------------------------------------------ home page

void TfmWebBrowser::StartGoHomeDelay(uint32_t Interval) {
    // Calling this again while a wait is running replaces the start and the length, so the last
    // call decides when the home page opens.
    FGoHomeArmed = true;
    FGoHomeStart = ProgramClock::Ticks();
    FGoHomeInterval = Interval;
    tmDelayGoHome.start();
}

void TfmWebBrowser::ScheduleGoHome() {
    if (!HomePending) return;
    // Returning here leaves HomePending set on purpose: ApplyOfflineState(false) then opens the
    // home page as soon as the computer is online.
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) return;
    HomePending = false;
    // Clock ticks to wait: 15000 when the switch s was given, otherwise 2000.
    StartGoHomeDelay(HasSwitch("s") ? 15000 : 2000);
}

void TfmWebBrowser::StartDelayedGoHome() {
    // The debt is cleared even though the page opens later, so going online during the wait does
    // not open the home page a second time through ApplyOfflineState.
    HomePending = false;
    StartGoHomeDelay(5000);
}

void TfmWebBrowser::tmDelayGoHomeTimer() {
    if (!FGoHomeArmed) {
        tmDelayGoHome.stop();
        return;
    }
    // The unsigned 32-bit difference stays right when the counter wraps: a start at 0xFFFFFF00 and
    // a present value of 0x00000100 give 0x200, which is 512 elapsed ticks. Comparing against
    // start plus interval would fail there.
    if (uint32_t(ProgramClock::Ticks() - FGoHomeStart) < FGoHomeInterval) return;
    // Disarmed before the page opens, so events handled while it opens cannot start it again.
    FGoHomeArmed = false;
    tmDelayGoHome.stop();
    OpenFirstTab();  // the home page opens in it, as in any empty first tab
    actGoHome->trigger();
}

void TfmWebBrowser::ApplyOfflineState(bool Offline) {
    if (Offline) {
        Center->StopAllPages();
    } else if (HomePending) {
        // Coming online opens the page without a delay. When a wait is already armed HomePending
        // is false and this branch is skipped, so the timer finishes the job.
        HomePending = false;
        OpenFirstTab();
        actGoHome->trigger();
    }
}

// ------------------------------------------------------------------ strip

int TfmWebBrowser::TabImageOf(int Index) const {
    // The picture's index is kept in the tab's data, because a QIcon cannot tell which picture it
    // came from. A tab without data gives -1.
    return tsHtmlPages->tabData(Index).isValid() ? tsHtmlPages->tabData(Index).toInt() : -1;
}

void TfmWebBrowser::SetTabImage(int Index, int Image) {
    if (Index < 0 || Index >= tsHtmlPages->count()) return;
    // The pictures are read when the first tab needs one, which keeps the file access out of
    // building the page.
    if (!FTabImagesLoaded) LoadTabImages();
    // The index is stored even when no picture exists for it. The tab then shows a blank icon, but
    // TabImageOf still reports the state that was asked for.
    tsHtmlPages->setTabData(Index, Image);
    tsHtmlPages->setTabIcon(Index, Image >= 0 && Image < TabImages.size() ? TabImages[Image] : QIcon());
}

void TfmWebBrowser::AddPageTab(int, TKvoHtmlViewPageItem* Page) {
    // The index from the controller is not used: the tab goes to the end of the strip. This fits
    // only as long as the controller appends its pages too, since tabs and pages are matched by
    // position.
    const int at = tsHtmlPages->addTab(Page ? Page->Title : QString());
    SetTabImage(at, kIdleImage);
    LayoutTabCaptions();
    // Bringing the new tab to the front fires currentChanged, and ShowSelectedTab then selects its
    // page in the controller if that has not happened yet.
    tsHtmlPages->setCurrentIndex(at);
}

void TfmWebBrowser::ShowSelectedTab() {
    // While an entry is being removed the tab bar picks a new current tab by itself. Following
    // that choice would override the tab the controller has chosen.
    if (DeletingTab) return;
    const int index = tsHtmlPages->currentIndex();
    // Selecting only when the controller shows another page ends the circle in which each side
    // tells the other about the same change.
    if (index >= 0 && (!Center->CurrentPage || Center->Pages->IndexOf(Center->CurrentPage) != index))
        Center->SelectPageByIndex(index);
    TKvoHtmlViewPageItem* page = Center->CurrentPage;
    webengine::View* view = page ? page->GetBrowser() : nullptr;
    // An empty tab has no address and does not become the visible page, so the modules keep the
    // page they had.
    if (view && !view->Url().isEmpty()) Center->ExpandModules->VisiblePage = page;
}

void TfmWebBrowser::SelectPageTab(int Index) {
    if (Index >= 0 && Index < tsHtmlPages->count() && tsHtmlPages->currentIndex() != Index)
        tsHtmlPages->setCurrentIndex(Index);
}

void TfmWebBrowser::CurrentPageChanged() {
    // With no current page, or during a removal, the strip waits. SyncStripToCurrent brings it in
    // line once the close is complete.
    if (DeletingTab || !Center->CurrentPage) return;
    const int index = Center->Pages->IndexOf(Center->CurrentPage);
    if (index >= 0 && index < tsHtmlPages->count() && index != tsHtmlPages->currentIndex())
        tsHtmlPages->setCurrentIndex(index);
}

void TfmWebBrowser::RemovePageTab(int Index) {
    if (Index < 0 || Index >= tsHtmlPages->count()) return;
    // Raised before removeTab, which may fire currentChanged at once. The small guard object
    // lowers it at the end of the method, so the captions are laid out with the flag still up.
    DeletingTab = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{DeletingTab};
    tsHtmlPages->removeTab(Index);
    // Tells the two ways in apart. Called from OnPageRemoving, the controller still lists the
    // page: three pages against two tabs, so the caption layout must skip one. Called after
    // ClosePage has finished, both counts are equal and nothing is skipped.
    const bool stillListed = Index < Center->Pages->GetCount() && Center->Pages->GetCount() > tsHtmlPages->count();
    LayoutTabCaptionsSkipping(stillListed ? Index : -1);
}

// After a close the controller has chosen the tab to show; the strip and
// the page panel follow it.
void TfmWebBrowser::SyncStripToCurrent() {
    TKvoHtmlViewPageItem* page = Center->CurrentPage;
    if (!page) return;
    const int index = Center->Pages->IndexOf(page);
    if (index < 0 || index >= tsHtmlPages->count()) return;
    // The flag keeps ShowSelectedTab quiet, because the controller is told directly two steps on.
    // That direct call is needed: after a close the index can be the same as before while the page
    // behind it is another, and then the tab bar sends no signal.
    DeletingTab = true;
    tsHtmlPages->setCurrentIndex(index);
    DeletingTab = false;
    Center->SelectPageByIndex(index);
}

void TfmWebBrowser::UpdateTabCaption(int Index) {
    if (Index < 0 || Index >= tsHtmlPages->count()) return;
    TKvoHtmlViewPageItem* page = Center->Pages->GetPage(Index);
    tsHtmlPages->setTabText(Index, FitCaption(page ? page->Title : QString(), TabMaxWidth));
}

void TfmWebBrowser::LayoutTabCaptions() { LayoutTabCaptionsSkipping(-1); }

// Removing is announced while the controller still holds the tab whose
// entry is already gone: the entries from Skipped on belong to one tab later.
void TfmWebBrowser::LayoutTabCaptionsSkipping(int Skipped) {
    const int count = tsHtmlPages->count();
    if (count == 0) return;
    // Repainting is held back so that the strip is drawn once for all captions instead of once for
    // each.
    tsHtmlPages->setUpdatesEnabled(false);
    for (int i = 0; i < count; ++i) {
        // With pages A, B, C and B going, Skipped is 1: entry 0 takes page 0 (A) and entry 1 takes
        // page 2 (C). Without the shift the entry of C would show the title of B. With Skipped at
        // -1 entry i takes page i.
        TKvoHtmlViewPageItem* page = Center->Pages->GetPage(Skipped >= 0 && i >= Skipped ? i + 1 : i);
        tsHtmlPages->setTabText(i, FitCaption(page ? page->Title : QString(), 80));
    }
    tsHtmlPages->setUpdatesEnabled(true);
}

QString TfmWebBrowser::FitCaption(const QString& Text, int Width) const {
    if (Text.isEmpty()) return Text;
    const QFontMetrics fm(tsHtmlPages->font());
    // The 8 pixels are room beside the text. A caption that fits with them is shown whole.
    if (fm.horizontalAdvance(Text) + 8 <= Width) return Text;
    const QString dots = QStringLiteral("...");
    const int e = fm.horizontalAdvance(dots);
    // In a width that cannot even hold the dots the text is returned uncut.
    if (Width - e <= 0) return Text;
    // Whole characters (a surrogate pair is one); the first is always kept.
    auto nextEnd = [&](qsizetype From) {
        qsizetype n = From + 1;
        if (n < Text.size() && Text[From].isHighSurrogate() && Text[n].isLowSurrogate()) ++n;
        return n;
    };
    // The width is tested after each character taken, with the dots counted on both sides. With
    // Width 80, dots of 9 and characters of 7 pixels, seven characters give 66 < 71 and an eighth
    // is taken. Eight give 73 and stop the loop, so the caption is 8 characters plus dots, 65
    // pixels wide.
    qsizetype taken = nextEnd(0);
    while (taken < Text.size() && fm.horizontalAdvance(Text.left(taken)) + e + 8 < Width - e) taken = nextEnd(taken);
    return Text.left(taken) + dots;
}

// The answer is the same for each tab: the last one left cannot be closed with its cross.
bool TfmWebBrowser::TabCanClose(int) const { return Center->Pages->GetCount() > 1; }

void TfmWebBrowser::TabCloseRequested(int Index) {
    if (!TabCanClose(Index) || Index < 0 || Index >= tsHtmlPages->count()) return;
    // Calls that pass true are followed by an explicit RemovePageTab, while those that pass false
    // leave the strip to OnPageRemoving. Keep each pair together, or an entry stays behind or a
    // second one goes.
    Center->ClosePage(Index, true);
    RemovePageTab(Index);
    SyncStripToCurrent();
}

void TfmWebBrowser::TabsDblClick(int Index) {
    if (Index < 0 || Index >= tsHtmlPages->count() || Center->Pages->GetCount() < 2) return;
    TKvoHtmlViewPageItem* page = Center->Pages->GetPage(Index);
    // The tab's id, not its place: tabs may close before the message runs.
    if (page && FMsgWindow) FMsgWindow->PostMessage(DeleteTabPageMsg, quintptr(page->ID), 0);
}

void TfmWebBrowser::MessageProc(TMessage& Msg) {
    if (Msg.Msg == DeleteTabPageMsg) DeleteTabPage(int(Msg.WParam));
}

void TfmWebBrowser::DeleteTabPage(int PageId) {
    // A page that is already gone is not found and the message is dropped, so two messages for the
    // same tab close it once.
    TKvoHtmlViewPageItem* page = Center->Pages->FindById(PageId);
    const int index = page ? Center->Pages->IndexOf(page) : -1;
    if (index < 0 || index >= tsHtmlPages->count()) return;
    // Only while another tab stays: the strip may have changed since the click.
    if (Center->Pages->GetCount() < 2) return;
    Center->ClosePage(index, true);
    RemovePageTab(index);
    if (Center->Pages->GetCount() == 0) actGoHome->trigger();
    else SyncStripToCurrent();
}

void TfmWebBrowser::actClosePageExecute() {
    const int index = tsHtmlPages->currentIndex();
    if (index < 0) return;
    // Unlike the cross on a tab, this command may close the last one. The home page is then
    // opened, so the browser is not left without a tab.
    Center->ClosePage(index, false);
    if (Center->Pages->GetCount() == 0) actGoHome->trigger();
    else SyncStripToCurrent();
}

void TfmWebBrowser::actCloseAllPagesExecute() {
    // Going from the last tab to the first keeps the remaining indexes valid, since a removal only
    // moves the entries behind it. The home page is triggered once the list is empty, normally
    // after index 0, so the tab it opens is not closed by this loop.
    for (int i = tsHtmlPages->count() - 1; i >= 0; --i) {
        Center->ClosePage(i, false);
        if (Center->Pages->GetCount() == 0) actGoHome->trigger();
    }
}

void TfmWebBrowser::SetTabsAtBottom(bool Bottom) {
    FTabsAtBottom = Bottom;
    // The cast relies on CreateComponents having given this widget a QVBoxLayout. Another kind of
    // layout there would have to change this line too.
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->removeWidget(pnlPageTabs);
    // The strip was taken out first, so two items are left, the toolbar and the page panel. The
    // bottom place is therefore index 2, and index 1 is right below the toolbar.
    box->insertWidget(Bottom ? box->count() : 1, pnlPageTabs);
    tsHtmlPages->setShape(Bottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
}

void TfmWebBrowser::actSwitchTabPagePosExecute() {
    SetTabsAtBottom(!FTabsAtBottom);
    if (TKvoMediaPlayerSettings* s = Settings()) {
        // Uses the same coding that ApplySettings reads, 1 for the bottom and 0 for the top, and
        // is saved at once so the place outlives the session.
        s->WebBrowser->HtmlPagePosition = FTabsAtBottom ? 1 : 0;
        s->SaveSettings();
    }
}

void TfmWebBrowser::PageLoadingChanged(TKvoHtmlViewPageItem* Page) {
    const int index = Page ? Center->Pages->IndexOf(Page) : -1;
    if (index < 0) return;
    if (Page->Form && Page->Form->Loading) {
        // Each call while loading shows one frame and stores the next. Frame 7 is followed by 0,
        // and a stored number out of range starts again at 0.
        int frame = Page->LoadingFrame;
        if (frame < 0 || frame >= kLoadingFrames) frame = 0;
        SetTabImage(index, frame);
        Page->LoadingFrame = frame + 1 >= kLoadingFrames ? 0 : frame + 1;
    } else {
        SetTabImage(index, kIdleImage);
    }
}

void TfmWebBrowser::PageProgress(TKvoHtmlViewPageItem* Page) {
    const int index = Page ? Center->Pages->IndexOf(Page) : -1;
    // Progress only puts the idle picture back once loading is over. The frames themselves advance
    // in PageLoadingChanged.
    if (index >= 0 && Page->Form && !Page->Form->Loading) SetTabImage(index, kIdleImage);
}

// ------------------------------------------------------------------ quick settings

void TfmWebBrowser::cbKeywordActionChange() {
    KeywordActionType = cbKeywordAction->currentIndex() == 1 ? katPlay : katSearch;
    if (TKvoMediaPlayerSettings* s = Settings()) {
        // Stored and saved at once. SearchKeywordFound reads the member and not the settings, so
        // the choice also works when no settings exist.
        s->DirectPlay->KeywordActionType = KeywordActionType;
        s->SaveSettings();
    }
}

void TfmWebBrowser::cbPresetCacheUserModeChange() {
    const int index = cbPresetCacheUserMode->currentIndex();
    if (index < 0) return;
    // The choice is only announced here, and this page does not store it.
    emit CachePresetChosen(index);
}

// ------------------------------------------------------------------ filters

void TfmWebBrowser::SearchKeywordFound(const QString& Keyword) {
    // The number passed on is 1 for playing the keyword and 0 for searching it.
    emit KeywordClicked(Capped(Keyword), KeywordActionType == katPlay ? 1 : 0);
}

void TfmWebBrowser::DownloadRefused(const QUrl& Url) {
    // The engine fetched a file where a page was expected: the user hears
    // what became of the click instead of nothing at all.
    QString name = Url.fileName();
    // An address that ends in a slash has no file name, so the note shows the whole address.
    if (name.isEmpty()) name = Url.toDisplayString();
    static const QStringList playlists = {QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("pls"),
                                          QStringLiteral("wpl"), QStringLiteral("asx"),  QStringLiteral("wax"),
                                          QStringLiteral("wvx"), QStringLiteral("xspf")};
    // Only the last extension counts and its case does not: List.M3U8 gives m3u8 and gets the
    // playlist text, while song.mp3 gets the one for files.
    const bool playlist = playlists.contains(QFileInfo(name).suffix().toLower());
    FServices.Notify(Text("Title_LinkNotOpened"),
                     Text(playlist ? "Msg_PlaylistLinkNotOpened" : "Msg_FileLinkNotOpened")
                         .arg(TUltraText::ReadableCut(name, TUltraText::ReadableNoteLength)));
}

void TfmWebBrowser::MusicCenterPlaylist(const QStringList& Titles, const QStringList& Artists) {
    QStringList titles, artists;
    // Titles and artists are both cut from the end at the same limit, so entry i of one still
    // belongs to entry i of the other. Their lengths may differ if they arrived that way.
    for (int i = 0; i < Titles.size() && i < MaxPlaylistEntries; ++i) titles << Capped(Titles[i]);
    for (int i = 0; i < Artists.size() && i < MaxPlaylistEntries; ++i) artists << Capped(Artists[i]);
    emit PlaylistArrived(titles, artists);
}

// ------------------------------------------------------------------ selection

void TfmWebBrowser::PageMouseDown() {
    if (!Center->CurrentPage || !Center->CurrentPage->GetBrowser()) return;
    // Marks that a press began on a page, so PageMouseUp ignores a release that had no press
    // before it.
    SelectingLinks = true;
    SelectedLinks->Clear();
    CollectSelectedSearchLinks();
}

void TfmWebBrowser::PageMouseUp() {
    if (!SelectingLinks) return;
    SelectedLinks->Clear();
    SelectingLinks = false;
    // Asked again on release because the selection may have grown or gone since the press. This
    // newer question also makes a late answer to the first one void.
    CollectSelectedSearchLinks();
}

void TfmWebBrowser::CollectSelectedSearchLinks(std::function<void(bool Any)> Done) {
    SelectedLinks->Clear();
    // Only the latest question's answer counts: the selection may have
    // changed while an older one was on its way.
    const int round = ++FSelectionRound;
    // The answer may come after this page has been destroyed, and the guarded pointer is then
    // null. In that case, and when a newer question has been asked, Done is not called, so a
    // caller must not count on it.
    QPointer<TfmWebBrowser> self(this);
    Center->GetSelectionLinks([self, round, Done](bool Ok, const TKvoWebBrowserLinkItem& Links) {
        if (!self || round != self->FSelectionRound) return;
        self->SelectedLinks->Clear();
        if (Ok) {
            const TKvoIEExtSearchSongUrlFilter* filter = self->IEExternal->Filters->SearchSongFilter;
            for (int i = 0; i < Links.GetCount(); ++i) {
                TKvoWebBrowserLinkItem* link = Links.GetLink(i);
                // IsSearchUrl gives a negative number for a link that is not a song search. Such
                // links are left out, so a selection of ordinary links leaves the batch search
                // disabled.
                if (link && filter->IsSearchUrl(link->Href) >= 0)
                    self->SelectedLinks->AddLinkItem(link->Text, link->Href);
            }
        }
        const bool any = self->SelectedLinks->GetCount() > 0;
        // A failed question ends with an empty list as well, which disables the command instead of
        // leaving it on for an older selection.
        self->actBatchSearch->setEnabled(any);
        if (Done) Done(any);
    });
}

QString TfmWebBrowser::BatchSearchKeyword(const QString& Href) const {
    QString raw;
    // The result of the match is not looked at, because the links come from a list already
    // filtered with IsSearchUrl.
    IEExternal->Filters->SearchSongFilter->MatchUrl(Href, raw);
    return Capped(TKvoIEExtSearchSongUrlFilter::DecodeKeyword(raw));
}

void TfmWebBrowser::actBatchSearchExecute() {
    const int count = SelectedLinks->GetCount();
    if (count <= 0) return;
    // The mode has to be set before the first search starts. A single link leaves the user's mode
    // as it is.
    if (count > 1) FCore.Searches().SetSearchMode(1);
    // All keywords are collected before any search starts, so a new selection answer that refills
    // SelectedLinks meanwhile cannot disturb the loop. Links that give an empty keyword are
    // skipped.
    QStringList keywords;
    for (int i = 0; i < count; ++i)
        if (TKvoWebBrowserLinkItem* link = SelectedLinks->GetLink(i)) keywords << BatchSearchKeyword(link->Href);
    for (const QString& keyword : keywords)
        if (!keyword.isEmpty()) FServices.StartSearch(keyword, ssThroughSearchBox);
}

// ------------------------------------------------------------------ events

void TfmWebBrowser::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Mouse events are switched on only while the page is visible, and hideEvent turns them off
    // again.
    Center->MouseEventsActive = true;
}

void TfmWebBrowser::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    Center->MouseEventsActive = false;
}

void TfmWebBrowser::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FitToolbar();
    LayoutTabCaptions();
}

void TfmWebBrowser::FitToolbar() {
    // The navigation buttons drop their captions (the tips keep them) when
    // the whole bar would not fit: the title and the choices stay whole.
    const QList<QToolButton*> buttons{btnGoBack, btnGoForward, btnStop, btnGoHome};
    // The captions are put back before measuring. Otherwise the bar would be measured in its
    // narrow form and would not get them back when the window grows.
    for (QToolButton* b : buttons) b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (pnlToolbar->layout()->minimumSize().width() <= width()) return;
    for (QToolButton* b : buttons) b->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// ------------------------------------------------------------------ lyric and ring

void TfmWebBrowser::SearchLyric(const QString& Title) {
    // Every page hands over the song's title alone.
    Center->SearchLyric(Capped(Title.trimmed()), QString());
}

void TfmWebBrowser::SearchRing(const QString& Title) {
    // Trimming comes before the cut, so leading blanks do not use up the allowed length. A title
    // of blanks only becomes empty and starts no search.
    const QString title = Capped(Title.trimmed());
    if (title.isEmpty()) return;
    TKvoMediaFunctionEx* f = Center->MediaFunctions.get();
    f->Title = title;
    // The object is shared between searches, so artist and album are emptied to keep values from
    // an earlier use out of this one.
    f->Artist.clear();
    f->Album.clear();
    f->SearchRing();
}

// ------------------------------------------------------------------ the contract

void TfmWebBrowser::VisitUrl(const QString& Url, const QString& PageName) {
    if (Center) Center->VisitUrl(Url, PageName);
}

void TfmWebBrowser::SetCacheUserMode(int Mode) {
    if (Mode < 0 || Mode >= cbPresetCacheUserMode->count()) return;
    cbPresetCacheUserMode->setCurrentIndex(Mode);
    // setCurrentIndex does not fire activated, so the handler is called by hand. Each valid call
    // therefore emits CachePresetChosen, even when the mode was already shown.
    cbPresetCacheUserModeChange();
}

void TfmWebBrowser::RunLyricSearch(const QString& Title) {
    // The data must be set before the trigger, because the connected handler reads it during that
    // call.
    actSearchLyric->setData(Title);
    actSearchLyric->trigger();
}

void TfmWebBrowser::RunRingSearch(const QString& Title) {
    actSearchRing->setData(Title);
    actSearchRing->trigger();
}

TKvoBrowserPage* CreateBrowserPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services) {
    auto* page = new TfmWebBrowser(Core, Services, Parent);
    // Loading comes first, so that the user's settings are applied on top of what the controller
    // has read. The page is a Qt child of Parent, which deletes it.
    page->LoadSettings();
    page->ApplySettings();
    return page;
}

#include "moc_fmwebbrowser.cpp"
