#pragma once
// The embedded browser's controller: it owns the tabs (htmlviewwnd.h), shows
// the current tab's form in the page panel (a QStackedWidget of the browser
// window), opens addresses in a new tab, the "Lyric" tab or the current tab,
// offers home, portal, lyric and shop pages, history steps, reload and stop,
// and reports titles, addresses, progress, status text, loading and
// completion through its On... events (called on the main thread, each
// tested before the call).
//
// One controller per run, unless the command line holds "DEBUG"; a second
// one raises "WebBrowserCenter is only allowed one instance!". Without
// "DEBUG" the right mouse button over any page opens the program's popup
// menu (never the engine's); with it the engine's own menu opens.
//
// Tabs close through the posted "BrowserCenter_CloseHtmlPage", which
// carries the tab's id and is looked up on arrival, so a tab closed in the
// meantime is never mistaken for another. The pages share one persistent
// profile (cookies and cache survive the run). Selected links come from a
// script in the page's application world, answered through a callback.
#include "foundation/ultracomponent.h"
#include "foundation/ultraitemobject.h"

#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

namespace webengine {
class Profile;
}  // namespace webengine
class TKvoHtmlViewPageItem;
class TKvoHtmlPageCommonDatas;
class TKvoWebLinksManager;
class TKvoMediaFunctionEx;
class TKvoIEExternal;
class TfmHtmlViewWnd;
class TUltraMessageWindow;
struct TMessage;
class TKvoWebBrowserExpandModules;

class TKvoWebBrowserLinkItem : public TUltraItemObject {
public:
    explicit TKvoWebBrowserLinkItem(TUltraComponent* Owner = nullptr);
    QString Text;  // the link element's inner HTML
    QString Href;
    void AssignTo(TUltraComponent* Target) const override;
    void AddLinkItem(const QString& Text, const QString& Href);
    TKvoWebBrowserLinkItem* GetLink(int Index) const { return dynamic_cast<TKvoWebBrowserLinkItem*>(GetItem(Index)); }
};

class TKvoExpandBatchDownloadKeywordItem : public TUltraItemObject {
public:
    explicit TKvoExpandBatchDownloadKeywordItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    QString Url;
    QString Keyword;
};

// The keyword collection: the search-site links of a page turned into
// keywords. Offered, started by nothing in the program.
class TKvoExpandBatchKeywordsModule : public TUltraComponent {
public:
    explicit TKvoExpandBatchKeywordsModule(TUltraComponent* Owner = nullptr);
    ~TKvoExpandBatchKeywordsModule() override;
    std::unique_ptr<TKvoExpandBatchDownloadKeywordItem> Keywords;
    QString DocumentTitle;
    bool OrganizeEnabled = false;
    TKvoIEExternal* IEExternal = nullptr;

    // Links are made absolute against BaseUrl (the page's address) first.
    void CollectKeywords(const QString& Html, const QString& BaseUrl = QString());
    void OrganizeKeywords();
};

class TKvoWebBrowserExpandModules : public TUltraComponent {
public:
    explicit TKvoWebBrowserExpandModules(TUltraComponent* Owner = nullptr);
    ~TKvoWebBrowserExpandModules() override;

    TKvoHtmlViewPageItem* VisiblePage = nullptr;
    QStringList SourceLines;
    std::unique_ptr<TKvoExpandBatchKeywordsModule> BatchKeywords;
    TKvoIEExternal* IEExternal = nullptr;
    std::function<void(TKvoWebBrowserExpandModules* Sender, qintptr Value)> OnDocumentKeywords;

    void NotifyPageDeleted(TKvoHtmlViewPageItem* Page);
    // Reads the visible tab's document and collects its keywords, then
    // fires OnDocumentKeywords (asynchronously: the page answers later).
    void ScanVisiblePage();
};

class TKvoWebBrowserCenter : public TUltraComponent {
public:
    explicit TKvoWebBrowserCenter(TUltraComponent* Owner = nullptr);
    ~TKvoWebBrowserCenter() override;

    std::unique_ptr<TKvoHtmlPageCommonDatas> CommonDatas;
    QPointer<QStackedWidget> PagePanel;
    std::unique_ptr<TKvoHtmlViewPageItem> Pages;
    TKvoHtmlViewPageItem* CurrentPage = nullptr;
    std::unique_ptr<TKvoWebLinksManager> WebLinks;
    TKvoIEExternal* IEExternal = nullptr;
    QPointer<QMenu> PopupMenu;
    std::unique_ptr<TKvoMediaFunctionEx> MediaFunctions;
    bool ClosingPageQuietly = false;
    unsigned CloseHtmlPageMsg = 0;
    unsigned VisitNewPageMsg = 0;
    std::unique_ptr<TKvoWebBrowserExpandModules> ExpandModules;
    QString PendingUrl, PendingPageName;
    Qt::KeyboardModifiers PendingModifiers = Qt::NoModifier;
    bool MouseEventsActive = false;
    bool CharsetForced = true;
    QString Charset = QStringLiteral("gb2312");

    using PageEvent = std::function<void(TKvoWebBrowserCenter* Sender, int Index, TKvoHtmlViewPageItem* Page)>;
    PageEvent OnPageAdded;
    PageEvent OnPageRemoving;
    std::function<void(TKvoWebBrowserCenter* Sender, int Index)> OnPageSelected;
    std::function<void(TKvoWebBrowserCenter* Sender, const QString& Url)> OnCurrentUrlChanged;
    std::function<void(TKvoWebBrowserCenter* Sender, int Index)> OnPageTitleChanged;
    std::function<void(TKvoWebBrowserCenter* Sender, bool Enabled)> OnBackEnabledChanged;
    std::function<void(TKvoWebBrowserCenter* Sender, bool Enabled)> OnForwardEnabledChanged;
    std::function<void(TKvoWebBrowserCenter* Sender, TKvoHtmlViewPageItem* Page, int Maximum, int Percent)>
        OnPageProgress;
    std::function<void(TKvoWebBrowserCenter* Sender, TKvoHtmlViewPageItem* Page, const QString& Text)> OnPageStatusText;
    std::function<void(TKvoWebBrowserCenter* Sender, const QPoint& ScreenPoint, bool& Handled)> OnShowPopupMenu;
    std::function<void(TKvoWebBrowserCenter* Sender, int Button)> OnPageMouseDown;
    std::function<void(TKvoWebBrowserCenter* Sender, int Button)> OnPageMouseMove;
    std::function<void(TKvoWebBrowserCenter* Sender, int Button)> OnPageMouseUp;
    std::function<void(TKvoWebBrowserCenter* Sender, TKvoHtmlViewPageItem* Page)> OnPageLoadingChanged;
    std::function<void(TKvoWebBrowserCenter* Sender, TKvoHtmlViewPageItem* Page)> OnPageDocumentComplete;
    std::function<void(TKvoWebBrowserCenter* Sender)> OnCurrentPageChanged;
    // A page led to a file (a playlist, a song, any download): the engine
    // refused it, as it refuses every download; this tells of it.
    std::function<void(TKvoWebBrowserCenter* Sender, const QUrl& Url)> OnDownloadRefused;

    // The one registered controller (nil when none).
    static TKvoWebBrowserCenter* Registered();
    // True when the command line holds the switch "DEBUG".
    static bool DebugRun();
    // The persistent profile every tab's pages use; null when the browser
    // engine cannot be opened.
    static webengine::Profile* Profile();
    // What a tab shows in place of its page when the engine is missing.
    static QString NoEngineText();
    // Before the profile's first use: keep its storage and cache in Folder
    // (tests give each run a folder of its own).
    static void SetProfileFolder(const QString& Folder);

    void SetPagePanel(QStackedWidget* Panel) { PagePanel = Panel; }
    void SetPopupMenu(QMenu* Menu) { PopupMenu = Menu; }
    void SetIEExternal(TKvoIEExternal* External);
    // Reads the charset and the links; with FirstPage also opens the first,
    // empty tab (which starts the web engine).
    void LoadSettings(bool FirstPage = true);
    // KeywordsOrganizeUsed: the WebBrowser setting of that name.
    void ApplyBrowserSettings(bool KeywordsOrganizeUsed);
    void LoadCharsetAndLinks();

    TKvoHtmlViewPageItem* AddPage(const QString& Url, const QString& Title);
    TKvoHtmlViewPageItem* AddEmptyPage() { return AddPage(QString(), QString()); }
    void ClosePage(int Index, bool Quiet);
    void SelectPage(int Index, TKvoHtmlViewPageItem* Page);
    void SelectPageByIndex(int Index);
    void SetCurrentPage(TKvoHtmlViewPageItem* Page);
    void SetPageUrl(TKvoHtmlViewPageItem* Page, const QString& Url);
    TKvoHtmlViewPageItem* FindPageByName(const QString& Name) const;

    void VisitUrl(const QString& Url, const QString& PageName);
    // The same for a new window a user opened with these modifiers.
    void VisitUrl(const QString& Url, const QString& PageName, Qt::KeyboardModifiers Modifiers);
    void NavigateCurrentPage(const QString& Url, bool OpenedForLink, const QString& PageName);
    void GoHome();
    void VisitWebLink(int Index);
    void GoBackPage();
    void GoForwardPage();
    void RefreshPage();
    void StopPage();
    void StopAllPages();
    bool SearchLyric(const QString& Title, const QString& Artist);
    bool OpenMusicShop();

    // The links inside the current tab's selection, in document order,
    // answered through Done (ok false: no tab, no selection or no link).
    // Done is not called when the controller is gone before the answer.
    void GetSelectionLinks(std::function<void(bool Ok, const TKvoWebBrowserLinkItem& Links)> Done);
    void ShowPopupMenu();
    bool IsAdUrl(const QString& Url) const;

    // Asks for the tab with this id to be closed after the current event.
    void PostClosePage(int PageId);

    // Called by the tabs.
    void PageProgressChanged(TfmHtmlViewWnd* Form, TKvoHtmlViewPageItem* Page, int Maximum, int Progress);
    void PageLoadingChanged(TKvoHtmlViewPageItem* Page);
    void PageDocumentComplete(TKvoHtmlViewPageItem* Page);
    void PageMouse(int Kind);  // 0 down, 1 move, 2 up

private:
    void PageItemAdded(int Index, TKvoHtmlViewPageItem* Page);
    void PageItemRemoving(int Index, TKvoHtmlViewPageItem* Page);
    void PageTitleChanged(TKvoHtmlViewPageItem* Page);
    void PageFormReady(TKvoHtmlViewPageItem* Page);
    void OpenPendingUrl();
    void MessageWindowProc(TMessage& Msg);
    TUltraMessageWindow* MessageWindow();

    bool FRegistered = false;
    TUltraMessageWindow* FMsgWindow = nullptr;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
