#pragma once
// The browser page of the main window (the entertainment center), docked as
// center page 1: a toolbar (back, forward, stop, home and the two quick
// settings: what a keyword link does and the play-cache preset), a strip of
// page tabs with close buttons and loading pictures, and the panel showing
// the current tab's page.
//
// It owns the browser controller and the navigation filters and hands their
// results to the rest of the program as its signals (browserpagecontract.h
// says who hears them); a batch search sets the core's search mode. The
// filters only see
// main-frame navigations a user started (htmlviewwnd.h), so keywords and
// playlists never come from a page's own scripts or frames.
//
// The home page opens a while after start-up; the delay is measured on
// ProgramClock so tests can move time on. Main thread only.
#include "foundation/kvosearchtypes.h"
#include "foundation/ultralangtable.h"
#include "shell/pages/browser/browserpagecontract.h"

#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class TKvoWebBrowserCenter;
class TKvoIEExternal;
class TKvoHtmlViewPageItem;
class TKvoProgramCore;
class TKvoWebBrowserLinkItem;
class TUltraMessageWindow;
struct TMessage;

class QUrl;
class TfmWebBrowser : public QWidget, public TKvoBrowserPage {
    Q_OBJECT
public:
    TfmWebBrowser(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent = nullptr);
    ~TfmWebBrowser() override;

    // Longest keyword or playlist text a page can hand over, in characters,
    // and most playlist entries taken from one portal page.
    static constexpr int MaxWebTextLength = 256;
    static constexpr int MaxPlaylistEntries = 200;

    TUltraLangTable Lang{QStringLiteral("WebBrowser")};
    std::unique_ptr<TKvoWebBrowserCenter> Center;
    std::unique_ptr<TKvoIEExternal> IEExternal;
    std::unique_ptr<TKvoWebBrowserLinkItem> SelectedLinks;
    int TabMaxWidth = 100;
    bool HomePending = false;
    // The first, empty tab is opened once the event loop runs (see LoadSettings).
    bool FirstTabPending = false;
    void OpenFirstTab();
    bool SelectingLinks = false;
    bool DeletingTab = false;
    TKvoKeywordActionType KeywordActionType = katSearch;
    unsigned DeleteTabPageMsg = 0;

    // What the page offers the main window (the rest of the contract is
    // below under its own names).
    QWidget* Widget() override { return this; }
    void VisitUrl(const QString& Url, const QString& PageName) override;
    void SetCacheUserMode(int Mode) override;
    void RunLyricSearch(const QString& Title) override;
    void RunRingSearch(const QString& Title) override;

    // Controls.
    QWidget* pnlToolbar = nullptr;
    QLabel* lbTitle = nullptr;
    QToolButton* btnGoBack = nullptr;
    QToolButton* btnGoForward = nullptr;
    QToolButton* btnStop = nullptr;
    QToolButton* btnGoHome = nullptr;
    QLabel* lbKeywordAction = nullptr;
    QComboBox* cbKeywordAction = nullptr;
    QLabel* lbCacheMode = nullptr;
    QComboBox* cbPresetCacheUserMode = nullptr;
    QWidget* pnlPageTabs = nullptr;
    QTabBar* tsHtmlPages = nullptr;
    QWidget* pnlPageTabButtons = nullptr;
    QToolButton* btnShowPageTabMenus = nullptr;
    QToolButton* btnClosePage = nullptr;
    QStackedWidget* fpWebBrowser = nullptr;
    QMenu* pmPageTab = nullptr;
    QMenu* pmHtmlPage = nullptr;
    // The loading frames, then the idle picture; read with the first tab.
    QList<QIcon> TabImages;

    QAction* actGoBack = nullptr;
    QAction* actGoForward = nullptr;
    QAction* actStop = nullptr;
    QAction* actGoHome = nullptr;
    QAction* actGoRefresh = nullptr;
    QAction* actNewPage = nullptr;
    QAction* actClosePage = nullptr;
    QAction* actCloseAllPages = nullptr;
    QAction* actGotoPrevPage = nullptr;
    QAction* actGotoNextPage = nullptr;
    QAction* actSwitchTabPagePos = nullptr;
    QAction* actShowPageTabMenus = nullptr;
    QAction* actBatchSearch = nullptr;
    // The lyric and ring-tone searches of the other pages: the song's title
    // is the action's data; the search opens in a tab of this page.
    QAction* actSearchLyric = nullptr;
    QAction* actSearchRing = nullptr;
    void SearchLyric(const QString& Title);
    void SearchRing(const QString& Title);

    // The home-page delay: armed by ScheduleGoHome or StartDelayedGoHome,
    // checked on each tick of tmDelayGoHome against ProgramClock.
    QTimer tmDelayGoHome;
    bool GoHomeArmed() const { return FGoHomeArmed; }
    uint32_t GoHomeInterval() const { return FGoHomeInterval; }
    void tmDelayGoHomeTimer();

    void LoadSettings();
    void ApplySettings() override;
    void ScheduleGoHome() override;
    // The first restore after a hidden start: home after 5000 ms.
    void StartDelayedGoHome() override;
    void ApplyOfflineState(bool Offline) override;

    // The strip.
    void AddPageTab(int Index, TKvoHtmlViewPageItem* Page);
    void RemovePageTab(int Index);
    void SelectPageTab(int Index);
    void ShowSelectedTab();
    void CurrentPageChanged();
    void UpdateTabCaption(int Index);
    void LayoutTabCaptions();
    bool TabCanClose(int Index) const;
    void TabCloseRequested(int Index);
    void TabsDblClick(int Index);
    void DeleteTabPage(int PageId);
    void PageLoadingChanged(TKvoHtmlViewPageItem* Page);
    void PageProgress(TKvoHtmlViewPageItem* Page);
    int TabImageOf(int Index) const;
    // Text fitted into Width pixels of the strip's font.
    QString FitCaption(const QString& Text, int Width) const;

    void actClosePageExecute();
    void actCloseAllPagesExecute();
    void actSwitchTabPagePosExecute();
    void SetTabsAtBottom(bool Bottom);
    bool TabsAtBottom() const { return FTabsAtBottom; }

    // Quick settings.
    void cbKeywordActionChange();
    void cbPresetCacheUserModeChange();

    // Keywords and playlists from the filters.
    void SearchKeywordFound(const QString& Keyword);
    void DownloadRefused(const QUrl& Url);
    void MusicCenterPlaylist(const QStringList& Titles, const QStringList& Artists);

    // Selection tracking and batch search.
    void PageMouseDown();
    void PageMouseUp();
    // Reads the selection's search links (answered later); Done gets
    // whether any remained.
    void CollectSelectedSearchLinks(std::function<void(bool Any)> Done = {});
    void actBatchSearchExecute();
    QString BatchSearchKeyword(const QString& Href) const;

signals:
    // A keyword link the user clicked on a page: Mode 0 searches it, 1 plays
    // it.
    void KeywordClicked(const QString& Keyword, int Mode);
    // A portal playlist is being fetched; its songs once it arrived (the
    // page's own copies, capped).
    void PlaylistFetchStarted();
    void PlaylistArrived(const QStringList& Titles, const QStringList& Artists);
    // A play-cache preset (its index) was chosen on the page: its values are
    // to go into the play settings and the cache-mode menu is to show it.
    void CachePresetChosen(int Preset);

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void FitToolbar();

private:
    void CreateComponents();
    void InitComponents();
    void LoadTabImages();
    // Shows picture Image (an index in TabImages, -1 for none) on tab Index.
    void SetTabImage(int Index, int Image);
    void SyncStripToCurrent();
    void LayoutTabCaptionsSkipping(int Skipped);
    void StartGoHomeDelay(uint32_t Interval);
    void MessageProc(TMessage& Msg);
    QString Text(const char* Key) const { return Lang.GetText(QLatin1String(Key)); }

    TKvoProgramCore& FCore;
    TKvoPageServices& FServices;
    TUltraMessageWindow* FMsgWindow = nullptr;
    bool FTabImagesLoaded = false;
    bool FGoHomeArmed = false;
    uint32_t FGoHomeStart = 0;
    uint32_t FGoHomeInterval = 0;
    bool FTabsAtBottom = false;
    int FSelectionRound = 0;
};
