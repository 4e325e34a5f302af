/*
 * Runs the browser's tabs from creation to removal and passes their events on to the host window.
 * Opening an address stores it in the Pending fields and sends a message to a private window,
 * whose handler picks or adds a tab and navigates it. Adding a tab to Pages triggers a chain: hook
 * its events, create its form, wire the form, then select it. Closing goes through a posted
 * message carrying the tab's id, so a tab can ask for its own removal. Profile, registration and
 * download listener are shared by the whole process; the keyword modules read a tab's HTML
 * asynchronously.
 */
#include "browser/webbrowsercenter.h"

#include "browser/htmlviewwnd.h"
#include "browser/ieexternal.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/messagewindow.h"
#include "foundation/ultracommandline.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrahtmlparser.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "search/kvosearchkeywordutils.h"
#include "search/kvoweblinks.h"
#include "webpage/webengineapi.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QStackedWidget>
#include <QUrl>
#include <QtDebug>

#include <cmath>

namespace {

// Set by the constructor outside DEBUG runs and cleared by the destructor of that same controller.
// It does not own the object.
TKvoWebBrowserCenter* g_registered = nullptr;
// The newest controller hears of the downloads its pages' profile refuses.
TKvoWebBrowserCenter* g_downloadListener = nullptr;
// Read when Profile() creates the profile, so a change after that has no effect on the profile
// already in use.
QString g_profileFolder;

// Runs in the page's application world (its own scripts cannot see or
// change it): the (inner HTML, href) pairs of the elements with an address
// inside the selection, in document order. The selection is copied into a
// detached element; nothing is written into the live document.
const char* const kSelectionLinksScript = R"JS(
(function() {
  var sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
  var box = document.createElement('div');
  for (var i = 0; i < sel.rangeCount; i++) box.appendChild(sel.getRangeAt(i).cloneContents());
  if (!box.innerHTML) return null;
  var out = [];
  var all = box.getElementsByTagName('*');
  for (var j = 0; j < all.length; j++) {
    var el = all[j];
    if (!el.tagName) continue;
    var href = '';
    try { if ('href' in el) href = String(el.href || ''); } catch (e) { href = ''; }
    if (href) out.push([el.innerHTML, href]);
  }
  return out;
})()
)JS";

}  // namespace

// ------------------------------------------------------------------ links

TKvoWebBrowserLinkItem::TKvoWebBrowserLinkItem(TUltraComponent* Owner) : TUltraItemObject(Owner) { Sorted = false; }

// The base part is copied first. A target of another type keeps just that part and is otherwise
// left alone.
void TKvoWebBrowserLinkItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoWebBrowserLinkItem*>(Target);
    if (!t) return;
    t->Text = Text;
    t->Href = Href;
}

// Appends a child item to this one, which thus serves as the list root. Since the constructor
// turns sorting off, the children stay in the order they were added.
void TKvoWebBrowserLinkItem::AddLinkItem(const QString& LinkText, const QString& LinkHref) {
    auto* link = new TKvoWebBrowserLinkItem(this);
    link->Text = LinkText;
    link->Href = LinkHref;
    TUltraLinkObject::Add(link);
}

// ------------------------------------------------------------------ keyword collection

TKvoExpandBatchKeywordsModule::TKvoExpandBatchKeywordsModule(TUltraComponent* Owner)
    : TUltraComponent(Owner), Keywords(std::make_unique<TKvoExpandBatchDownloadKeywordItem>()) {
    // Sorting must stay off: the list shows the page's link order, and OrganizeKeywords depends on
    // positions being kept.
    Keywords->Sorted = false;
}

TKvoExpandBatchKeywordsModule::~TKvoExpandBatchKeywordsModule() = default;

// Refills Keywords from the links in Html that a search-site rule recognises. The list is emptied
// before the test for IEExternal, so a call without it leaves no results of an earlier page
// behind.
void TKvoExpandBatchKeywordsModule::CollectKeywords(const QString& Html, const QString& BaseUrl) {
    Keywords->Clear();
    if (!IEExternal) return;
    TUltraHtmlParser parser;
    parser.SetHtml(Html);
    parser.LinkParser()->CollectLinks();
    const TKvoIEExtSearchSongUrlFilter* filter = IEExternal->Filters->SearchSongFilter;
    // With an empty or invalid BaseUrl the links are matched as they stand. Otherwise a page at
    // /a/b.html holding the link ../c.html yields the address /c.html on the same host.
    const QUrl base(BaseUrl);
    for (QString link : parser.LinkParser()->Links) {
        if (link.isEmpty()) continue;
        // A page's own links are mostly relative; the rules name whole addresses.
        if (base.isValid() && !base.isEmpty()) link = base.resolved(QUrl(link)).toString();
        QString keyword;
        // A negative result means that no rule matched. A match that yields no keyword is dropped
        // as well.
        if (filter->MatchUrl(link, keyword) < 0 || keyword.isEmpty()) continue;
        keyword = TKvoIEExtSearchSongUrlFilter::DecodeKeyword(keyword);
        // Duplicates are judged on the decoded keyword, ignoring case, and the first one wins:
        // after "Abba", a later "ABBA" is dropped together with its address. Each link is compared
        // with the whole list, so the cost grows with links times keywords.
        bool present = false;
        for (int i = 0; i < Keywords->GetCount() && !present; ++i)
            present = static_cast<TKvoExpandBatchDownloadKeywordItem*>(Keywords->GetItem(i))
                          ->Keyword.compare(keyword, Qt::CaseInsensitive) == 0;
        if (present) continue;
        auto* item = new TKvoExpandBatchDownloadKeywordItem(Keywords.get());
        item->Url = link;
        item->Keyword = keyword;
        Keywords->Add(item);
    }
    if (OrganizeEnabled && Keywords->GetCount() > 0) OrganizeKeywords();
}

void TKvoExpandBatchKeywordsModule::OrganizeKeywords() {
    // Keywords of one word go behind the others; both groups keep their order.
    std::vector<std::unique_ptr<TUltraLinkObject>> many, few;
    // Extract hands over ownership and shortens the list, which is what ends this loop. For the
    // keywords "a b", "c", "d e", "f" the result is "a b", "d e", "c", "f". A keyword that splits
    // into no words at all counts as a short one.
    while (Keywords->GetCount() > 0) {
        std::unique_ptr<TUltraLinkObject> item = Keywords->Extract(0);
        QStringList words;
        TKvoSearchKeywordUtils::SplitKeyword(static_cast<TKvoExpandBatchDownloadKeywordItem*>(item.get())->Keyword,
                                             words);
        (words.size() < 2 ? few : many).push_back(std::move(item));
    }
    // The list takes ownership back through the released pointer. The longer keywords must be
    // added first, as the order of these two loops is the final order.
    for (auto& item : many) Keywords->Add(item.release());
    for (auto& item : few) Keywords->Add(item.release());
}

TKvoWebBrowserExpandModules::TKvoWebBrowserExpandModules(TUltraComponent* Owner)
    : TUltraComponent(Owner), BatchKeywords(std::make_unique<TKvoExpandBatchKeywordsModule>(this)) {}

TKvoWebBrowserExpandModules::~TKvoWebBrowserExpandModules() = default;

// ClosePage calls this before it deletes the tab, so that VisiblePage never points to a tab
// removed that way.
void TKvoWebBrowserExpandModules::NotifyPageDeleted(TKvoHtmlViewPageItem* Page) {
    if (VisiblePage == Page) VisiblePage = nullptr;
}

// VisiblePage is a one-time request: both paths reset it, so it has to be set again before the
// next scan. With no tab, no view or no address, the listener gets 0 at once, within this call.
void TKvoWebBrowserExpandModules::ScanVisiblePage() {
    webengine::View* view = VisiblePage ? VisiblePage->GetBrowser() : nullptr;
    BatchKeywords->IEExternal = IEExternal;
    if (!view || view->Url().isEmpty()) {
        BatchKeywords->Keywords->Clear();
        VisiblePage = nullptr;
        if (OnDocumentKeywords) OnDocumentKeywords(this, 0);
        return;
    }
    // Title and address are taken now because the tab may have moved on by the time its HTML
    // arrives. The address is also the base for relative links.
    const QString title = view->Title();
    const QString address = view->Url().toString();
    VisiblePage = nullptr;
    // Not called when the tab went away meanwhile.
    view->ToHtml([this, title, address](const QString& html) {
        SourceLines = html.split(u'\n');
        BatchKeywords->DocumentTitle = title;
        BatchKeywords->CollectKeywords(html, address);
        if (OnDocumentKeywords) OnDocumentKeywords(this, BatchKeywords->Keywords->GetCount());
    });
}

// ------------------------------------------------------------------ controller

TKvoWebBrowserCenter* TKvoWebBrowserCenter::Registered() { return g_registered; }

// A missing command line object counts as a run without DEBUG.
bool TKvoWebBrowserCenter::DebugRun() {
    TUltraCommandLine* line = AppCommandLine();
    return line && line->FindParam(QStringLiteral("DEBUG"));
}

webengine::Profile* TKvoWebBrowserCenter::Profile() {
    // Pages are shown, never saved: the engine refuses every download a page
    // starts.
    static webengine::Profile* profile = nullptr;
    // Becomes null when the profile's object is destroyed, which makes the next call build a new
    // one instead of returning a stale pointer. If the engine cannot be opened nothing is
    // remembered, so a later call tries again.
    static QPointer<QObject> alive;
    if (!alive) {
        profile = nullptr;
        if (webengine::Engine* engine = webengine::Get()) {
            profile = engine->NewProfile(QStringLiteral("ZynPlayer"), g_profileFolder, qApp);
            alive = profile->Object();
            // The listener is looked up when a refusal happens and not captured here, since the
            // profile can outlive the controller that first asked for it.
            profile->OnDownloadRefused = [](const QUrl& Url) {
                TKvoWebBrowserCenter* center = g_downloadListener;
                if (center && center->OnDownloadRefused) center->OnDownloadRefused(center, Url);
            };
        }
    }
    return profile;
}

// Asks for the engine again just to obtain the reason, which then replaces the placeholder in the
// translated message.
QString TKvoWebBrowserCenter::NoEngineText() {
    QString why;
    webengine::Get(&why);
    return TUltraLangTable(QStringLiteral("WebBrowser")).GetText(QStringLiteral("Msg_NoBrowserEngine")).arg(why);
}

void TKvoWebBrowserCenter::SetProfileFolder(const QString& Folder) { g_profileFolder = Folder; }

// Refuses a second controller before anything is built. The throw leaves g_registered on the first
// one, because the destructor does not run for an object whose constructor failed.
TKvoWebBrowserCenter::TKvoWebBrowserCenter(TUltraComponent* Owner) : TUltraComponent(Owner) {
    if (!DebugRun()) {
        if (g_registered) throw EUltraException(QStringLiteral("WebBrowserCenter is only allowed one instance!"));
        g_registered = this;
        FRegistered = true;
    }
    g_downloadListener = this;
    Pages = std::make_unique<TKvoHtmlViewPageItem>();
    // These handlers must be in place before the first AddPage, since forms are created from the
    // added event.
    Pages->OnItemAdded = [this](TKvoHtmlViewPageItem*, int Index, TKvoHtmlViewPageItem* Page) {
        PageItemAdded(Index, Page);
    };
    Pages->OnItemRemoving = [this](TKvoHtmlViewPageItem*, int Index, TKvoHtmlViewPageItem* Page) {
        PageItemRemoving(Index, Page);
    };
    WebLinks = std::make_unique<TKvoWebLinksManager>();
    CommonDatas = std::make_unique<TKvoHtmlPageCommonDatas>(this);
    MediaFunctions = std::make_unique<TKvoMediaFunctionEx>(this);
    MediaFunctions->OnOpenUrl = [this](TKvoMediaFunctionEx*, const QString& Url, const QString& Category) {
        VisitUrl(Url, Category);
    };
    ExpandModules = std::make_unique<TKvoWebBrowserExpandModules>(this);
    // The message numbers are obtained at run time, which is why MessageWindowProc compares them
    // with if and not with a switch.
    CloseHtmlPageMsg = RegisterWindowMessage(QStringLiteral("BrowserCenter_CloseHtmlPage"));
    VisitNewPageMsg = RegisterWindowMessage(QStringLiteral("BrowserCenter_VisitNewPage"));
}

TKvoWebBrowserCenter::~TKvoWebBrowserCenter() {
    *FAlive = false;
    // The window goes first, as its callback holds this controller and would otherwise work on
    // tabs being torn down.
    if (FMsgWindow) DestroyMessageWindow(FMsgWindow);
    FMsgWindow = nullptr;
    if (FRegistered && g_registered == this) g_registered = nullptr;
    if (g_downloadListener == this) g_downloadListener = nullptr;
    // The tabs go quietly: nobody listens any more.
    ClosingPageQuietly = true;
    CurrentPage = nullptr;
    // Released by hand so that the tabs go while the links, media functions and modules still
    // exist. Plain member destruction runs in reverse order of declaration and would remove those
    // before Pages.
    Pages.reset();
}

// The keyword module keeps its own pointer, so a new object has to be passed down both levels.
void TKvoWebBrowserCenter::SetIEExternal(TKvoIEExternal* External) {
    IEExternal = External;
    if (ExpandModules->IEExternal != External) {
        ExpandModules->IEExternal = External;
        ExpandModules->BatchKeywords->IEExternal = External;
    }
}

void TKvoWebBrowserCenter::LoadSettings(bool FirstPage) {
    if (FirstPage) AddEmptyPage();
    LoadCharsetAndLinks();
    // The first tab exists before the settings are read; it takes them too,
    // so an English run never forces gb2312 on its pages.
    for (int i = 0; i < Pages->GetCount(); ++i)
        if (TKvoHtmlViewPageItem* page = Pages->GetPage(i); page && page->Form)
            page->Form->SetCharset(CharsetForced, Charset);
}

void TKvoWebBrowserCenter::ApplyBrowserSettings(bool KeywordsOrganizeUsed) {
    ExpandModules->BatchKeywords->OrganizeEnabled = KeywordsOrganizeUsed;
}

// Any text other than "0" turns forcing on, an empty one included. Charset takes whatever the
// table returns, which replaces the built-in default.
void TKvoWebBrowserCenter::LoadCharsetAndLinks() {
    const TUltraLangTable table(QStringLiteral("GlobalResource"));
    CharsetForced = table.GetText(QStringLiteral("WebCharsetUsed")) != QLatin1String("0");
    Charset = table.GetText(QStringLiteral("WebCharset"));
    // The file name is appended directly, so the folder must end with a separator. Without a
    // readable file WebLinks keeps its present content.
    const QString folder = GetLanguagePath();
    if (QDir(folder).exists() && FileReadable(folder + QStringLiteral("WebLinks.ini")))
        WebLinks->LoadFromFile(folder + QStringLiteral("WebLinks.ini"));
}

// Address and title are set before AddItem, because adding starts the form creation and selection
// that read them. Pages owns the tab; the returned pointer is valid until the tab is closed.
TKvoHtmlViewPageItem* TKvoWebBrowserCenter::AddPage(const QString& Url, const QString& Title) {
    TKvoHtmlViewPageItem* page = Pages->NewPage();
    page->Url = Url;
    page->SetTitle(Title);
    Pages->AddItem(page);
    return page;
}

void TKvoWebBrowserCenter::PageItemAdded(int, TKvoHtmlViewPageItem* Page) {
    Page->OnTitleChanged = [this](TKvoHtmlViewPageItem* Sender) { PageTitleChanged(Sender); };
    Page->OnFormReady = [this](TKvoHtmlViewPageItem* Sender) { PageFormReady(Sender); };
    Page->Center = this;
    // Comes last: OnFormReady must already be hooked when the form reports ready, or the tab would
    // be neither wired nor selected.
    Page->CreateForm(PagePanel);
}

void TKvoWebBrowserCenter::PageFormReady(TKvoHtmlViewPageItem* Page) {
    TfmHtmlViewWnd* form = Page->Form;
    if (!form) return;
    form->CommonDatas = CommonDatas.get();
    form->OnBackEnabledChanged = [this](TfmHtmlViewWnd*, bool Enabled) {
        if (OnBackEnabledChanged) OnBackEnabledChanged(this, Enabled);
    };
    form->OnForwardEnabledChanged = [this](TfmHtmlViewWnd*, bool Enabled) {
        if (OnForwardEnabledChanged) OnForwardEnabledChanged(this, Enabled);
    };
    form->OnProgress = [this](TfmHtmlViewWnd* Sender, TKvoHtmlViewPageItem* P, int Max, int Progress) {
        PageProgressChanged(Sender, P, Max, Progress);
    };
    form->OnStatusText = [this](TfmHtmlViewWnd*, TKvoHtmlViewPageItem* P, const QString& Text) {
        if (OnPageStatusText) OnPageStatusText(this, P, Text);
    };
    // Listeners hear of the new tab before it is selected, so that OnPageSelected never names an
    // index they have not been told about by this path.
    const int index = Pages->IndexOf(Page);
    if (OnPageAdded) OnPageAdded(this, index, Page);
    SelectPage(index, Page);
}

void TKvoWebBrowserCenter::PageItemRemoving(int Index, TKvoHtmlViewPageItem* Page) {
    if (!ClosingPageQuietly && OnPageRemoving) OnPageRemoving(this, Index, Page);
}

// A tab that is not in Pages has index -1, and its title change is not reported.
void TKvoWebBrowserCenter::PageTitleChanged(TKvoHtmlViewPageItem* Page) {
    const int index = Pages->IndexOf(Page);
    if (index >= 0 && OnPageTitleChanged) OnPageTitleChanged(this, index);
}

// Removes the tab and makes a neighbour current. Quiet suppresses OnPageRemoving for this one
// removal; the current-page events are still sent.
void TKvoWebBrowserCenter::ClosePage(int Index, bool Quiet) {
    ClosingPageQuietly = Quiet;
    // Resets the flag on every way out, an exception included. It always goes back to false, not
    // to its earlier value.
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{ClosingPageQuietly};
    // The left neighbour is preferred: closing tab 2 of 0 to 3 picks 1. Closing tab 0 of three
    // picks 0 again, which after the removal is the former tab 1. Closing the last remaining tab
    // also gives 0, but the count is then 0 and no tab becomes current.
    int next = Index - 1;
    if (next < 0 && Pages->GetCount() > 0) next = Index;
    if (Index >= 0 && Index < Pages->GetCount()) {
        TKvoHtmlViewPageItem* page = Pages->GetPage(Index);
        // Both stored pointers to the tab have to be cleared before Delete, since events sent
        // during the removal could otherwise lead to the dying tab.
        ExpandModules->NotifyPageDeleted(page);
        if (CurrentPage == page) CurrentPage = nullptr;
        Pages->Delete(Index);
    }
    // Listeners of OnCurrentPageChanged are called with no current tab first and then, if a
    // neighbour exists, a second time with it.
    SetCurrentPage(nullptr);
    if (next >= 0 && next < Pages->GetCount()) SetCurrentPage(Pages->GetPage(next));
}

void TKvoWebBrowserCenter::SelectPage(int Index, TKvoHtmlViewPageItem* Page) {
    if (!Page) return;
    if (PagePanel && Page->Form) PagePanel->setCurrentWidget(Page->Form);
    // Must precede SetPageUrl, which reports an address only for the current tab. Setting the
    // tab's own address again serves to send that event.
    CurrentPage = Page;
    SetPageUrl(Page, Page->Url);
    if (Page->Form) Page->Form->UpdateNavButtons();
    if (OnPageSelected) OnPageSelected(this, Index);
}

void TKvoWebBrowserCenter::SelectPageByIndex(int Index) {
    if (TKvoHtmlViewPageItem* page = Pages->GetPage(Index)) SelectPage(Index, page);
}

// Changes the pointer and tells the listener, nothing more. Raising the form in the panel and
// reporting the address are done by SelectPage.
void TKvoWebBrowserCenter::SetCurrentPage(TKvoHtmlViewPageItem* Page) {
    CurrentPage = Page;
    if (OnCurrentPageChanged) OnCurrentPageChanged(this);
}

void TKvoWebBrowserCenter::SetPageUrl(TKvoHtmlViewPageItem* Page, const QString& Url) {
    if (!Page) return;
    Page->Url = Url;
    if (Page == CurrentPage && OnCurrentUrlChanged) OnCurrentUrlChanged(this, Url);
}

// An empty name finds nothing; otherwise it would match the first unnamed tab. Of several tabs
// with the same name the first is returned.
TKvoHtmlViewPageItem* TKvoWebBrowserCenter::FindPageByName(const QString& Name) const {
    if (Name.isEmpty()) return nullptr;
    for (int i = 0; i < Pages->GetCount(); ++i) {
        TKvoHtmlViewPageItem* page = Pages->GetPage(i);
        if (page && page->PageName.compare(Name, Qt::CaseInsensitive) == 0) return page;
    }
    return nullptr;
}

void TKvoWebBrowserCenter::VisitUrl(const QString& Url, const QString& PageName) {
    VisitUrl(Url, PageName, Qt::NoModifier);
}

// There is one pending slot, not a queue: a further call made before OpenPendingUrl has read the
// fields replaces the earlier request.
void TKvoWebBrowserCenter::VisitUrl(const QString& Url, const QString& PageName, Qt::KeyboardModifiers Modifiers) {
    PendingUrl = Url;
    PendingPageName = PageName;
    PendingModifiers = Modifiers;
    MessageWindow()->SendMessage(VisitNewPageMsg, 0, 0);
}

void TKvoWebBrowserCenter::OpenPendingUrl() {
    // The request is copied first, because adding and selecting a tab fires events whose handlers
    // may call VisitUrl and overwrite the fields.
    const QString url = PendingUrl;
    const QString name = PendingPageName;
    const Qt::KeyboardModifiers mods = PendingModifiers;
    PendingModifiers = Qt::NoModifier;
    TKvoHtmlViewPageItem* page = nullptr;
    // "Lyric" is the one name whose tab is reused; a request with any other name opens a new tab.
    // The test here is case-sensitive, unlike the lookup that follows it.
    if (name == QLatin1String("Lyric")) page = FindPageByName(name);
    if (!page) page = AddPage(url, QString());
    SetCurrentPage(page);
    page->Navigate(url, true, name, mods);
}

// Without a current tab the address is opened through VisitUrl. An empty Url loads nothing, yet
// the current tab's stored address is still cleared and reported.
void TKvoWebBrowserCenter::NavigateCurrentPage(const QString& Url, bool OpenedForLink, const QString& PageName) {
    if (!Url.isEmpty()) {
        if (CurrentPage) CurrentPage->Navigate(Url, OpenedForLink, PageName);
        else VisitUrl(Url, PageName);
    }
    SetPageUrl(CurrentPage, Url);
}

void TKvoWebBrowserCenter::GoHome() {
    const QString home = WebLinks->HomeUrl;
    if (home.isEmpty()) return;
    // A title is taken as the sign that the tab is in use: the home page then gets a new tab,
    // while an untitled tab is reused.
    if (CurrentPage && !CurrentPage->Title.isEmpty()) VisitUrl(home, QString());
    else NavigateCurrentPage(home, false, QString());
}

void TKvoWebBrowserCenter::VisitWebLink(int Index) {
    TKvoWebLinksItem* link = WebLinks->GetLinkItem(Index);
    if (link && !link->Url.isEmpty()) VisitUrl(link->Url, QString());
}

void TKvoWebBrowserCenter::GoBackPage() {
    if (CurrentPage) CurrentPage->GoBack();
}
void TKvoWebBrowserCenter::GoForwardPage() {
    if (CurrentPage) CurrentPage->GoForward();
}
void TKvoWebBrowserCenter::RefreshPage() {
    if (CurrentPage) CurrentPage->Refresh();
}
void TKvoWebBrowserCenter::StopPage() {
    if (CurrentPage) CurrentPage->Stop();
}
void TKvoWebBrowserCenter::StopAllPages() {
    for (int i = 0; i < Pages->GetCount(); ++i) Pages->GetPage(i)->Stop();
}

bool TKvoWebBrowserCenter::SearchLyric(const QString& Title, const QString& Artist) {
    if (Title.isEmpty()) return false;
    MediaFunctions->Title = Title;
    // MediaFunctions keeps its fields between calls, so an album left from an earlier use must not
    // enter this search. An address it opens comes back through OnOpenUrl, with the category as
    // page name.
    MediaFunctions->Album.clear();
    MediaFunctions->Artist = Artist;
    MediaFunctions->SearchLyric();
    return true;
}

bool TKvoWebBrowserCenter::OpenMusicShop() {
    MediaFunctions->OpenMusicShop();
    return true;
}

// Without a view, Done is called before this method returns; otherwise it is called later, from
// the script's answer. The list passed to Done is a local object and must be copied if it is
// needed longer.
void TKvoWebBrowserCenter::GetSelectionLinks(std::function<void(bool Ok, const TKvoWebBrowserLinkItem& Links)> Done) {
    webengine::View* view = CurrentPage ? CurrentPage->GetBrowser() : nullptr;
    if (!view) {
        TKvoWebBrowserLinkItem none;
        if (Done) Done(false, none);
        return;
    }
    // Expires when the controller's FAlive member is destroyed, so the answer can tell that the
    // controller is gone without touching it.
    std::weak_ptr<bool> alive = FAlive;
    view->RunScript(QString::fromLatin1(kSelectionLinksScript), [alive, Done](const QVariant& result) {
        if (alive.expired() || !Done) return;
        // The guard covers Done as well: a standard exception thrown by the caller's function is
        // logged here and does not travel into the engine's callback.
        try {
            TKvoWebBrowserLinkItem links;
            // The script answers null when nothing is selected; that converts to an empty list and
            // ends in Done with false.
            for (const QVariant& pair : result.toList()) {
                const QVariantList p = pair.toList();
                if (p.size() != 2) continue;
                const QString href = p[1].toString();
                if (!href.isEmpty()) links.AddLinkItem(p[0].toString(), href);
            }
            Done(links.GetCount() > 0, links);
        } catch (const std::exception& e) {
            qWarning("Selected links not read: %s", e.what());
        }
    });
}

void TKvoWebBrowserCenter::ShowPopupMenu() {
    if (!PopupMenu) return;
    bool handled = false;
    const QPoint at = QCursor::pos();
    if (OnShowPopupMenu) OnShowPopupMenu(this, at, handled);
    // The menu is tested again because the handler may have deleted or cleared it, in which case
    // the QPointer is null.
    if (handled || !PopupMenu) return;
    PopupMenu->popup(at);
}

// Matches lower-case fragments anywhere in the address: "/img/ADS.js" has no "/ads." problem of
// case and counts as an ad. The exception outweighs all four fragments, so
// "/ad.x/popup.asp?type=1" is not an ad.
bool TKvoWebBrowserCenter::IsAdUrl(const QString& Url) const {
    if (!CommonDatas->AdFilterUsed) return false;
    const QString u = Url.toLower();
    return (u.contains(QLatin1String("/ad.")) || u.contains(QLatin1String("/ads.")) ||
            u.contains(QLatin1String("adfile/")) || u.contains(QLatin1String("popup"))) &&
           !u.contains(QLatin1String("popup.asp?type="));
}

// Posting lets a tab request its own closing from inside one of its events without being deleted
// while that event still runs.
void TKvoWebBrowserCenter::PostClosePage(int PageId) {
    MessageWindow()->PostMessage(CloseHtmlPageMsg, static_cast<quintptr>(PageId), 0);
}

void TKvoWebBrowserCenter::PageProgressChanged(TfmHtmlViewWnd*, TKvoHtmlViewPageItem* Page, int Maximum, int Progress) {
    if (!OnPageProgress) return;
    if (Progress < Maximum && Maximum > 0) {
        // Converted to double first, as an integer division would give 0 throughout. 30 of 120
        // becomes 25; under the default rounding mode halves go to the even number, so 1 of 8
        // (12.5) becomes 12. A finished load or an unknown maximum is reported as 0 of 0 instead.
        const double percent = static_cast<double>(Progress) / Maximum * 100.0;
        OnPageProgress(this, Page, 100, static_cast<int>(std::nearbyint(percent)));
    } else {
        OnPageProgress(this, Page, 0, 0);
    }
}

void TKvoWebBrowserCenter::PageLoadingChanged(TKvoHtmlViewPageItem* Page) {
    if (OnPageLoadingChanged) OnPageLoadingChanged(this, Page);
}

void TKvoWebBrowserCenter::PageDocumentComplete(TKvoHtmlViewPageItem* Page) {
    if (OnPageDocumentComplete) OnPageDocumentComplete(this, Page);
}

// Any kind other than 0 and 1 is treated as a release. The button passed on is always 0, and
// nothing is sent unless MouseEventsActive is set.
void TKvoWebBrowserCenter::PageMouse(int Kind) {
    if (!MouseEventsActive) return;
    switch (Kind) {
    case 0:
        if (OnPageMouseDown) OnPageMouseDown(this, 0);
        break;
    case 1:
        if (OnPageMouseMove) OnPageMouseMove(this, 0);
        break;
    default:
        if (OnPageMouseUp) OnPageMouseUp(this, 0);
        break;
    }
}

// Created on first use and kept until the destructor, so opening and closing requests share one
// window.
TUltraMessageWindow* TKvoWebBrowserCenter::MessageWindow() {
    if (!FMsgWindow)
        FMsgWindow = CreateMessageWindow(QStringLiteral("TKvoWebBrowserCenter"),
                                         [this](TMessage& Msg) { MessageWindowProc(Msg); });
    return FMsgWindow;
}

void TKvoWebBrowserCenter::MessageWindowProc(TMessage& Msg) {
    if (Msg.Msg == CloseHtmlPageMsg) {
        // The tab is looked up by its id: one closed meanwhile is not
        // mistaken for the tab now at its place.
        TKvoHtmlViewPageItem* page = Pages->FindById(static_cast<int>(Msg.WParam));
        // The index is worked out on arrival because tabs may have shifted since the request. This
        // is not a quiet close, so OnPageRemoving is sent.
        if (page) ClosePage(Pages->IndexOf(page), false);
    } else if (Msg.Msg == VisitNewPageMsg) {
        OpenPendingUrl();
    }
}
