/*
 * A tab here is a list item that owns a form, and the form holds two engine views: the page itself
 * and a banner strip above it. The views are made by the first real address, so a tab without them
 * counts as blank and its commands do nothing. An address given by the program, or reached by a
 * user's click in the page, first passes the URL filters, which can cancel it, step back or lead
 * to the tab being closed. Engine callbacks then report loading, title, address and history
 * changes through the form to its item and the browser center. Handlers may delete the form while
 * it is still working, so several methods hold a QPointer to themselves and check it before
 * touching members again.
 */
#include "browser/htmlviewwnd.h"

#include "browser/ieexternal.h"
#include "browser/webbrowsercenter.h"
#include "foundation/fmultraglobalres.h"
#include "platform/desktopshell.h"
#include "search/kvoweblinks.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// How long after a press or key on the view a link click or form
// submission still counts as the user's own.
constexpr int kGestureMs = 3000;

// Every call from the event loop catches, logs and goes on: nothing escapes
// into the engine.
template <class F>
auto Safe(F f) {
    // The wrapper keeps its own copy of f and discards whatever f returns, so it only suits
    // callbacks that have no result to give back.
    return [f](auto&&... args) {
        try {
            f(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            qWarning("Browser tab step failed: %s", e.what());
        }
    };
}

}  // namespace

// ------------------------------------------------------------------ tab item

TKvoHtmlViewPageItem::TKvoHtmlViewPageItem(TUltraComponent* Owner) : TUltraItemObject(Owner) { Sorted = false; }

// FreeAll has to run in this destructor: once the base destructor has begun, virtual calls no
// longer reach this class's ItemRemoving and OnItemRemoving would not fire.
TKvoHtmlViewPageItem::~TKvoHtmlViewPageItem() {
    // Tabs are removed one by one with ItemRemoving, while the list still
    // has its events.
    FreeAll();
    if (Form) {
        QStackedWidget* panel = Center ? Center->PagePanel.data() : nullptr;
        if (panel && panel->currentWidget() == Form) panel->setCurrentIndex(-1);
        delete Form.data();
    }
}

// The new page gets this item as owner but is not in the list yet; AddItem puts it there and
// announces it.
TKvoHtmlViewPageItem* TKvoHtmlViewPageItem::NewPage() { return new TKvoHtmlViewPageItem(this); }

void TKvoHtmlViewPageItem::AddItem(TKvoHtmlViewPageItem* Page) {
    if (!Page) return;
    const int index = TUltraLinkObject::Add(Page);
    if (OnItemAdded) OnItemAdded(this, index, Page);
    // This comes after OnItemAdded so that a form created by that handler gets the charset too.
    // The form stores it until its views exist.
    if (Page->Form && Page->Center) Page->Form->SetCharset(Page->Center->CharsetForced, Page->Center->Charset);
}

// A linear search: the first match wins, and an unknown id gives null.
TKvoHtmlViewPageItem* TKvoHtmlViewPageItem::FindById(int Id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->ID == Id) return GetPage(i);
    return nullptr;
}

void TKvoHtmlViewPageItem::ItemRemoving(TUltraLinkObject* Item) {
    TUltraItemObject::ItemRemoving(Item);
    if (OnItemRemoving) OnItemRemoving(this, IndexOf(Item), dynamic_cast<TKvoHtmlViewPageItem*>(Item));
}

// The form is made once, and asking again with the same parent does nothing, so OnFormReady is not
// repeated for it.
void TKvoHtmlViewPageItem::CreateForm(QWidget* Parent) {
    if (!Parent || Parent == FormParent) return;
    FormParent = Parent;
    if (!Form) {
        Form = new TfmHtmlViewWnd(Parent);
        if (auto* stack = qobject_cast<QStackedWidget*>(Parent)) stack->addWidget(Form);
    }
    // The link back to the item is set before OnFormReady, because the form reaches the center
    // only through PageItem.
    Form->PageItem = this;
    if (OnFormReady) OnFormReady(this);
}

void TKvoHtmlViewPageItem::SetTitle(const QString& Value) {
    Title = Value;
    if (OnTitleChanged) OnTitleChanged(this);
}

void TKvoHtmlViewPageItem::Navigate(const QString& Address, bool OpenedForLink, const QString& Name,
                                    Qt::KeyboardModifiers Modifiers) {
    // The name must be stored before the form navigates: ShowFrameStrips reads it to choose the
    // banner address.
    PageName = Name;
    if (Form) Form->Navigate2(Address, OpenedForLink, Modifiers);
}

void TKvoHtmlViewPageItem::GoBack() {
    if (Form) Form->GoBack();
}
void TKvoHtmlViewPageItem::GoForward() {
    if (Form) Form->GoForward();
}
void TKvoHtmlViewPageItem::Refresh() {
    if (Form) Form->Refresh();
}
void TKvoHtmlViewPageItem::Stop() {
    if (Form) Form->Stop();
}
// Null until the form has opened its views, so callers must expect it for a blank tab.
webengine::View* TKvoHtmlViewPageItem::GetBrowser() const { return Form ? Form->wbMain : nullptr; }

// ------------------------------------------------------------------ form

TfmHtmlViewWnd::TfmHtmlViewWnd(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("fmHtmlViewWnd"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlTopFrame = new QWidget(this);
    pnlTopFrame->setObjectName(QStringLiteral("pnlTopFrame"));
    pnlTopFrame->setFixedHeight(0);
    pnlTopFrame->hide();
    layout->addWidget(pnlTopFrame);
    // An empty tab is a blank page of its own: the engine (a hundred-odd
    // megabytes and its helper processes) is opened by the first address
    // the tab is asked to show.
    FBlank = new QWidget(this);
    FBlank->setObjectName(QStringLiteral("pnlBlankPage"));
    FBlank->setAutoFillBackground(true);
    QPalette blank = FBlank->palette();
    blank.setColor(QPalette::Window, Qt::white);
    FBlank->setPalette(blank);
    layout->addWidget(FBlank, 1);
}

// Returns true when both views exist. A failure is final for this tab: the label stays, and later
// calls return false at once without asking for the engine again.
bool TfmHtmlViewWnd::EnsureViews() {
    if (wbMain) return true;
    if (lbNoEngine) return false;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    webengine::Profile* profile = TKvoWebBrowserCenter::Profile();
    webengine::Engine* engine = profile ? webengine::Get() : nullptr;
    if (!engine) {
        // The page cannot be shown: the tab says why, and every command on
        // it does nothing.
        lbNoEngine = new QLabel(this);
        lbNoEngine->setObjectName(QStringLiteral("lbNoEngine"));
        lbNoEngine->setAlignment(Qt::AlignCenter);
        lbNoEngine->setWordWrap(true);
        lbNoEngine->setText(TKvoWebBrowserCenter::NoEngineText());
        // The layout hands back the blank page's item: it is ours to free.
        delete layout->replaceWidget(FBlank, lbNoEngine);
        lbNoEngine->show();  // now: the tab may be on screen already
        delete FBlank;
        FBlank = nullptr;
        return false;
    }
    auto* topLayout = new QVBoxLayout(pnlTopFrame);
    topLayout->setContentsMargins(0, 0, 0, 0);
    const webengine::PageRules rules;  // no windows by script, no plug-ins
    wbTopFrame = engine->NewView(profile, rules, pnlTopFrame);
    wbTopFrame->Widget()->setObjectName(QStringLiteral("wbTopFrame"));
    topLayout->addWidget(wbTopFrame->Widget());

    wbMain = engine->NewView(profile, rules, this);
    QWidget* view = FMainWidget = wbMain->Widget();
    view->setObjectName(QStringLiteral("wbMain"));
    delete layout->replaceWidget(FBlank, view);
    view->show();
    delete FBlank;
    FBlank = nullptr;
    // The engine's own default is read before SetCharset can replace it, so that ending a forced
    // charset can restore it. SetCharset then applies a choice made while the tab was still blank.
    FDefaultEncoding = wbMain->DefaultTextEncoding();
    SetCharset(CharsetForced, Charset);

    if (!TKvoWebBrowserCenter::DebugRun()) view->setContextMenuPolicy(Qt::NoContextMenu);
    view->installEventFilter(this);
    // Mouse and key events go to the view's inner input widget, not to the view. It may not exist
    // yet, so eventFilter also catches children added later and each load start looks again.
    if (view->focusProxy()) WatchInput(view->focusProxy());

    // Not wrapped in Safe, because the engine needs the returned verdict: true lets the navigation
    // go on.
    wbMain->OnNavigation = [this](const QUrl& Url, webengine::NavigationKind Kind, bool MainFrame) {
        return AcceptNavigation(Url, Kind, MainFrame);
    };
    wbMain->OnLoadStarted = Safe([this] {
        // The view's input widget exists once a page is shown.
        WatchInput(FMainWidget->focusProxy());
        SetLoading(true);
    });
    wbMain->OnLoadProgress = Safe([this](int p) {
        if (OnProgress) OnProgress(this, PageItem, 100, p);
    });
    wbMain->OnLoadFinished = Safe([this](bool ok) { DocumentComplete(ok); });
    wbMain->OnTitleChanged = Safe([this](const QString& t) { TitleChange(t); });
    wbMain->OnUrlChanged = Safe([this](const QUrl&) { UpdateNavButtons(); });
    wbMain->OnLinkHovered = Safe([this](const QString& url) {
        if (OnStatusText) OnStatusText(this, PageItem, url);
    });
    wbMain->OnNewWindow = Safe([this](const QUrl& Url, bool UserInitiated) { NewWindowRequested(Url, UserInitiated); });
    // Links in the banner that ask for a new window take the same path as those in the page, and
    // open as tabs.
    wbTopFrame->OnNewWindow = wbMain->OnNewWindow;
    wbTopFrame->OnLoadingChanged = Safe([this](const webengine::LoadingInfo& Info) { TopFrameLoading(Info); });
    return true;
}

TfmHtmlViewWnd::~TfmHtmlViewWnd() {
    // The views (with their pages) go before the profile does.
    if (!wbMain) return;
    // The widgets are kept in locals because the members are cleared first: events sent during
    // deletion then find FMainWidget null, and eventFilter leaves at once. The two views are made
    // together, so the test of wbMain covers both.
    QWidget* main = FMainWidget;
    QWidget* top = wbTopFrame->Widget();
    // No call reaches the views once they start going.
    wbMain = wbTopFrame = nullptr;
    FMainWidget = nullptr;
    main->removeEventFilter(this);
    delete main;
    delete top;
}

// The property marks a widget as already watched, so each load start can call this again without
// effect. A missing focus proxy arrives as null and is ignored.
void TfmHtmlViewWnd::WatchInput(QObject* Target) {
    if (!Target || Target->property("zynWatched").toBool()) return;
    Target->setProperty("zynWatched", true);
    Target->installEventFilter(this);
}

bool TfmHtmlViewWnd::eventFilter(QObject* Watched, QEvent* Event) {
    try {
        if (!FMainWidget) return false;  // the views are going
        // The view itself is watched only for new children; its other events pass through
        // untouched.
        if (Watched == FMainWidget) {
            if (Event->type() == QEvent::ChildAdded) {
                auto* child = static_cast<QChildEvent*>(Event)->child();
                if (child && child->isWidgetType()) WatchInput(child);
            }
            return false;
        }
        TKvoWebBrowserCenter* center = PageItem ? PageItem->Center : nullptr;
        const bool debug = TKvoWebBrowserCenter::DebugRun();
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(Event);
            if (e->button() == Qt::RightButton) {
                if (debug) return false;
                // A right double click is swallowed without opening the menu a second time. In a
                // debug run the right button is left to the engine.
                if (Event->type() == QEvent::MouseButtonPress && center) center->ShowPopupMenu();
                return true;
            }
            // Notes the time and modifiers of the press for TakeUserGesture. Right clicks have
            // returned above, so they never count as a gesture.
            FLastInput.start();
            FGesture = true;
            FLastModifiers = e->modifiers();
            // PageMouse is told 0 for a left press, 1 for a move and 2 for a left release.
            if (e->button() == Qt::LeftButton && center) center->PageMouse(0);
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(Event);
            if (e->button() == Qt::RightButton) return !debug;
            if (e->button() == Qt::LeftButton && center) center->PageMouse(2);
            return false;
        }
        case QEvent::MouseMove:
            if (center) center->PageMouse(1);
            return false;
        case QEvent::ContextMenu: return !debug;
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(Event);
            FLastInput.start();
            FGesture = true;
            FLastModifiers = e->modifiers();
            return false;
        }
        default: return false;
        }
    } catch (const std::exception& e) {
        qWarning("Page input step failed: %s", e.what());
        return false;
    }
}

// Tells whether a recent press or key can account for a navigation, and uses it up. A click
// followed by a navigation 40 ms later gives true; a script's redirect at 500 ms gives false,
// since the click is spent. The limit is inclusive: 3000 ms still counts, 3001 does not. Modifiers
// is filled in either way.
bool TfmHtmlViewWnd::TakeUserGesture(Qt::KeyboardModifiers& Modifiers) {
    Modifiers = FLastModifiers;
    const bool fresh = FGesture && FLastInput.isValid() && FLastInput.elapsed() <= kGestureMs;
    FGesture = false;  // one gesture, one navigation
    return fresh;
}

void TfmHtmlViewWnd::SetCharset(bool Forced, const QString& Value) {
    CharsetForced = Forced;
    Charset = Value;
    // Only pages that declare no charset take it, and it is set before they
    // load: nothing is ever reloaded for it.
    if (wbMain) wbMain->SetDefaultTextEncoding(Forced && !Value.isEmpty() ? Value : FDefaultEncoding);
}

void TfmHtmlViewWnd::Navigate2(const QString& Url, bool OpenedForLinkValue, Qt::KeyboardModifiers Modifiers) {
    // Set before navigating, because BeforeNavigate reads it to decide whether a cancelled address
    // closes the tab.
    OpenedForLink = OpenedForLinkValue;
    Navigate(Url, Modifiers);
    if (!Url.isEmpty()) NavigationState = 1;
}

void TfmHtmlViewWnd::Navigate(const QString& Url, Qt::KeyboardModifiers Modifiers) {
    // A blank page needs no engine: a tab without its views is one.
    const bool blank = Url.isEmpty() || (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline());
    // A blank request stops here if there are no views, and goes on to load about:blank if there
    // are. A real address opens the views first and stops if there is no engine. Being offline
    // makes every address blank.
    if (blank ? !wbMain : !EnsureViews()) return;
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) {
        wbMain->Load(QUrl(QStringLiteral("about:blank")));
        return;
    }
    ShowFrameStrips();
    if (Url.isEmpty()) {
        wbMain->Load(QUrl(QStringLiteral("about:blank")));
        return;
    }
    // The filters run inside BeforeNavigate and may end with this form deleted; no member may be
    // touched after that.
    QPointer<TfmHtmlViewWnd> self(this);
    const bool cancelled = BeforeNavigate(Url, Modifiers);
    if (!self) return;
    if (!cancelled) wbMain->Load(QUrl::fromUserInput(Url));
    // Recorded even when a filter cancelled the load, and exactly as it was passed in.
    if (CommonDatas) CommonDatas->LastUrl = Url;
}

// Folds the strip and starts loading its banner: a page named "Lyric", in any case, gets the lyric
// address, others a random one. The strip's height is decided later, in TopFrameLoading.
void TfmHtmlViewWnd::ShowFrameStrips() {
    TKvoWebBrowserCenter* center = PageItem ? PageItem->Center : nullptr;
    QString address;
    if (center && center->WebLinks) {
        address = PageItem->PageName.compare(QLatin1String("Lyric"), Qt::CaseInsensitive) == 0
                      ? center->WebLinks->LyricTotalUrl
                      : center->WebLinks->GetRandomTopFrameUrl();
    }
    // Without a portal there is no banner page: the strip stays folded.
    if (!wbTopFrame || !DesktopShell::IsWebAddress(address)) {
        pnlTopFrame->hide();
        pnlTopFrame->setFixedHeight(0);
        return;
    }
    // The strip unfolds once its page has arrived: a portal without that
    // page (an error, an error page) shows no strip at all.
    pnlTopFrame->hide();
    pnlTopFrame->setFixedHeight(0);
    wbTopFrame->Load(QUrl(address));
}

// A start changes nothing; every other outcome settles the strip. Success with status 200, or with
// 0 where no HTTP status is known, opens it to 30 pixels. Success with status 404 folds it, as do
// failed and stopped loads.
void TfmHtmlViewWnd::TopFrameLoading(const webengine::LoadingInfo& Info) {
    if (Info.status == webengine::LoadingInfo::Started) return;
    // The engine reports the HTTP status of a page that arrived too.
    const bool arrived = Info.status == webengine::LoadingInfo::Succeeded && !Info.isErrorPage &&
                         (Info.httpStatus == 0 || (Info.httpStatus >= 200 && Info.httpStatus < 300));
    pnlTopFrame->setFixedHeight(arrived ? 30 : 0);
    pnlTopFrame->setVisible(arrived);
}

// Runs an address through the filters and returns true if the navigation must not happen.
// Otherwise it marks the tab as loading and returns false.
bool TfmHtmlViewWnd::BeforeNavigate(const QString& Url, Qt::KeyboardModifiers Modifiers) {
    if (Url.isEmpty()) return false;
    QString filtered = Url;
    // Only the filters see the shortened text, with one trailing slash removed; the caller still
    // loads the address it was given.
    if (filtered.endsWith(u'/')) filtered.chop(1);
    TKvoWebBrowserCenter* center = PageItem ? PageItem->Center : nullptr;
    bool cancel = false, goBack = false;
    QPointer<TfmHtmlViewWnd> self(this);
    // Holding Shift or Ctrl bypasses the filters, so the address goes through as it is.
    if (!(Modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && center && center->IEExternal) {
        TKvoIEExtFilters* chain = center->IEExternal->Filters.get();
        chain->FilterUrl(filtered);
        if (chain->Handled) {
            cancel = true;
            goBack = chain->GoBackRequested;
        }
    }
    // With the form gone, true tells the caller to drop the navigation.
    if (!self) return true;
    if (!cancel) {
        SetLoading(true);
        return false;
    }
    // Going back takes precedence over closing. A tab that was not opened for a link simply stays
    // on its current page.
    if (goBack) {
        BackLater();
    } else if (OpenedForLink && PageItem && center) {
        center->PostClosePage(PageItem->ID);
    }
    return true;
}

bool TfmHtmlViewWnd::AcceptNavigation(const QUrl& Url, webengine::NavigationKind Kind, bool MainFrame) {
    // Sub-frame and Other navigations must leave before TakeUserGesture, or they would use up the
    // click meant for the main page.
    if (!MainFrame) return true;
    if (Kind == webengine::NavigationKind::Other) return true;
    Qt::KeyboardModifiers mods;
    if (!TakeUserGesture(mods)) return true;
    // The meanings are opposite: BeforeNavigate returns true to cancel, the engine expects true to
    // accept.
    return !BeforeNavigate(Url.toString(), mods);
}

void TfmHtmlViewWnd::NewWindowRequested(const QUrl& Url, bool UserInitiated) {
    // A window a page opens by itself is dropped; the request is never
    // opened in a window of its own.
    if (!UserInitiated) return;
    Qt::KeyboardModifiers mods;
    // The result is ignored, since the engine has already said the user asked for this. The call
    // fetches the modifiers and spends the gesture, so the same click cannot also count for a
    // later navigation.
    TakeUserGesture(mods);
    NewWindow(Url.toString(), mods);
}

void TfmHtmlViewWnd::BackLater() {
    // After the engine's event has returned.
    QTimer::singleShot(0, this, [this] {
        if (wbMain) wbMain->Trigger(webengine::PageAction::Back);
    });
}

// Opens a requested window as a tab, unless it is filtered. With Shift or Ctrl held the tab opens
// unchecked. Otherwise a handled address opens no tab, though it may send this page back, and an
// unhandled one opens only if it is not an ad.
void TfmHtmlViewWnd::NewWindow(const QString& Url, Qt::KeyboardModifiers Modifiers) {
    if (Url.isEmpty()) return;
    TKvoWebBrowserCenter* center = PageItem ? PageItem->Center : nullptr;
    if (!center) return;
    bool openTab = true, goBack = false;
    if (!(Modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && center->IEExternal) {
        TKvoIEExtFilters* chain = center->IEExternal->Filters.get();
        chain->FilterUrl(Url);
        openTab = false;
        if (chain->Handled) goBack = chain->GoBackRequested;
        else openTab = !center->IsAdUrl(Url);
    }
    QPointer<TfmHtmlViewWnd> self(this);
    if (openTab && self) {
        // After the engine's event has returned: a new tab is a new page.
        // The form dies with its controller, so the timer never outlives it.
        QTimer::singleShot(0, this, Safe([center, Url, Modifiers] { center->VisitUrl(Url, QString(), Modifiers); }));
    } else if (goBack && self) {
        BackLater();
    }
}

void TfmHtmlViewWnd::GoBack() {
    if (wbMain) wbMain->Trigger(webengine::PageAction::Back);
}
void TfmHtmlViewWnd::GoForward() {
    if (wbMain) wbMain->Trigger(webengine::PageAction::Forward);
}
void TfmHtmlViewWnd::Refresh() {
    if (wbMain) wbMain->Trigger(webengine::PageAction::Reload);
}

void TfmHtmlViewWnd::Stop() {
    if (wbMain) wbMain->Trigger(webengine::PageAction::Stop);
    // The loading state ends at once, without waiting for the engine; if its finish report
    // follows, SetLoading ignores the repeat.
    SetLoading(false);
}

void TfmHtmlViewWnd::UpdateNavButtons() {
    if (!wbMain) return;
    if (OnBackEnabledChanged) OnBackEnabledChanged(this, wbMain->CanGoBack());
    if (OnForwardEnabledChanged) OnForwardEnabledChanged(this, wbMain->CanGoForward());
}

// Only real changes reach the center. BeforeNavigate and then OnLoadStarted both set true for one
// navigation, which gives a single notice.
void TfmHtmlViewWnd::SetLoading(bool Value) {
    if (Loading == Value) return;
    Loading = Value;
    if (PageItem && PageItem->Center) PageItem->Center->PageLoadingChanged(PageItem);
}

// The success flag is unused: a failed load also ends the loading state and reports 100 of 100. A
// page without an address gets no completion notice.
void TfmHtmlViewWnd::DocumentComplete(bool) {
    QPointer<TfmHtmlViewWnd> self(this);
    SetLoading(false);
    if (!self) return;
    if (OnProgress) OnProgress(this, PageItem, 100, 100);
    if (!self || !PageItem) return;
    TKvoWebBrowserCenter* center = PageItem->Center;
    const QString address = wbMain ? wbMain->Url().toString() : QString();
    if (!center || address.isEmpty()) return;
    // Only the current tab may change the shown address; a tab finishing in the background still
    // reports its completion below.
    if (center->CurrentPage == PageItem) center->SetPageUrl(PageItem, address);
    center->PageDocumentComplete(PageItem);
}

void TfmHtmlViewWnd::TitleChange(const QString& Title) {
    if (!PageItem) return;
    // SetTitle and UpdateNavButtons both call outside handlers, so the form, and then its item,
    // are checked again after them.
    QPointer<TfmHtmlViewWnd> self(this);
    PageItem->SetTitle(Title);
    if (!self) return;
    UpdateNavButtons();
    if (!self || !PageItem) return;
    if (PageItem->Center && PageItem->Center->CurrentPage == PageItem)
        PageItem->Center->SetPageUrl(PageItem, wbMain ? wbMain->Url().toString() : QString());
}

#include "moc_htmlviewwnd.cpp"
