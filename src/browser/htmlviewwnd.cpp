#include "browser/htmlviewwnd.h"

#include "browser/ieexternal.h"
#include "browser/webbrowsercenter.h"
#include "foundation/fmultraglobalres.h"
#include "platform/desktopshell.h"
#include "search/kvoweblinks.h"

#include <QAuthenticator>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtDebug>

namespace {

// How long after a press or key on the view a link click or form
// submission still counts as the user's own.
constexpr int kGestureMs = 3000;

// Every call from the event loop catches, logs and goes on: nothing escapes
// into the engine.
template <class F>
auto Safe(F f) {
    return [f](auto&&... args) {
        try {
            f(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            qWarning("Browser tab step failed: %s", e.what());
        }
    };
}

}  // namespace

// The page of wbMain: the before-navigate step and the refusals.
class TKvoBrowserPage : public QWebEnginePage {
public:
    TKvoBrowserPage(QWebEngineProfile* Profile, TfmHtmlViewWnd* Form)
        : QWebEnginePage(Profile, Form), m_form(Form) {
        Refuse(this);
    }

    static void Refuse(QWebEnginePage* page) {
        connect(page, &QWebEnginePage::featurePermissionRequested, page,
                [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                    page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(page, &QWebEnginePage::certificateError, page, [](const QWebEngineCertificateError& e) {
            QWebEngineCertificateError error = e;
            error.rejectCertificate();
        });
        // A null authenticator cancels the request.
        connect(page, &QWebEnginePage::authenticationRequired, page,
                [](const QUrl&, QAuthenticator* auth) { *auth = QAuthenticator(); });
        connect(page, &QWebEnginePage::proxyAuthenticationRequired, page,
                [](const QUrl&, QAuthenticator* auth, const QString&) { *auth = QAuthenticator(); });
        page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        try {
            if (!isMainFrame) return true;
            if (type != NavigationTypeLinkClicked && type != NavigationTypeFormSubmitted) return true;
            Qt::KeyboardModifiers mods;
            if (!m_form->TakeUserGesture(mods)) return true;
            return !m_form->BeforeNavigate(url.toString(), mods);
        } catch (const std::exception& e) {
            qWarning("Navigation step failed: %s", e.what());
            return true;
        }
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    TfmHtmlViewWnd* m_form;
};

// ------------------------------------------------------------------ tab item

TKvoHtmlViewPageItem::TKvoHtmlViewPageItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {
    Sorted = false;
}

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

TKvoHtmlViewPageItem* TKvoHtmlViewPageItem::NewPage() { return new TKvoHtmlViewPageItem(this); }

void TKvoHtmlViewPageItem::AddItem(TKvoHtmlViewPageItem* Page) {
    if (!Page) return;
    const int index = TUltraLinkObject::Add(Page);
    if (OnItemAdded) OnItemAdded(this, index, Page);
    if (Page->Form && Page->Center)
        Page->Form->SetCharset(Page->Center->CharsetForced, Page->Center->Charset);
}

TKvoHtmlViewPageItem* TKvoHtmlViewPageItem::FindById(int Id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->ID == Id) return GetPage(i);
    return nullptr;
}

void TKvoHtmlViewPageItem::ItemRemoving(TUltraLinkObject* Item) {
    TUltraItemObject::ItemRemoving(Item);
    if (OnItemRemoving) OnItemRemoving(this, IndexOf(Item), dynamic_cast<TKvoHtmlViewPageItem*>(Item));
}

void TKvoHtmlViewPageItem::CreateForm(QWidget* Parent) {
    if (!Parent || Parent == FormParent) return;
    FormParent = Parent;
    if (!Form) {
        Form = new TfmHtmlViewWnd(TKvoWebBrowserCenter::Profile(), Parent);
        if (auto* stack = qobject_cast<QStackedWidget*>(Parent)) stack->addWidget(Form);
    }
    Form->PageItem = this;
    if (OnFormReady) OnFormReady(this);
}

void TKvoHtmlViewPageItem::SetTitle(const QString& Value) {
    Title = Value;
    if (OnTitleChanged) OnTitleChanged(this);
}

void TKvoHtmlViewPageItem::Navigate(const QString& Address, bool OpenedForLink, const QString& Name,
                                    Qt::KeyboardModifiers Modifiers) {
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
QWebEngineView* TKvoHtmlViewPageItem::GetBrowser() const { return Form ? Form->wbMain : nullptr; }

// ------------------------------------------------------------------ form

TfmHtmlViewWnd::TfmHtmlViewWnd(QWebEngineProfile* Profile, QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("fmHtmlViewWnd"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlTopFrame = new QWidget(this);
    pnlTopFrame->setObjectName(QStringLiteral("pnlTopFrame"));
    pnlTopFrame->setFixedHeight(0);
    pnlTopFrame->hide();
    auto* topLayout = new QVBoxLayout(pnlTopFrame);
    topLayout->setContentsMargins(0, 0, 0, 0);
    wbTopFrame = new QWebEngineView(pnlTopFrame);
    wbTopFrame->setObjectName(QStringLiteral("wbTopFrame"));
    auto* topPage = new QWebEnginePage(Profile, wbTopFrame);
    TKvoBrowserPage::Refuse(topPage);
    wbTopFrame->setPage(topPage);
    topLayout->addWidget(wbTopFrame);
    layout->addWidget(pnlTopFrame);

    wbMain = new QWebEngineView(this);
    wbMain->setObjectName(QStringLiteral("wbMain"));
    m_page = new TKvoBrowserPage(Profile, this);
    wbMain->setPage(m_page);
    layout->addWidget(wbMain, 1);
    m_defaultEncoding = m_page->settings()->defaultTextEncoding();

    if (!TKvoWebBrowserCenter::DebugRun()) wbMain->setContextMenuPolicy(Qt::NoContextMenu);
    wbMain->installEventFilter(this);
    if (wbMain->focusProxy()) WatchInput(wbMain->focusProxy());

    connect(m_page, &QWebEnginePage::loadStarted, this, Safe([this] {
        // The view's input widget exists once a page is shown.
        WatchInput(wbMain->focusProxy());
        SetLoading(true);
    }));
    connect(m_page, &QWebEnginePage::loadProgress, this, Safe([this](int p) {
        if (OnProgress) OnProgress(this, PageItem, 100, p);
    }));
    connect(m_page, &QWebEnginePage::loadFinished, this, Safe([this](bool ok) { DocumentComplete(ok); }));
    connect(m_page, &QWebEnginePage::titleChanged, this, Safe([this](const QString& t) { TitleChange(t); }));
    connect(m_page, &QWebEnginePage::urlChanged, this, Safe([this](const QUrl&) { UpdateNavButtons(); }));
    connect(m_page, &QWebEnginePage::linkHovered, this, Safe([this](const QString& url) {
        if (OnStatusText) OnStatusText(this, PageItem, url);
    }));
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            Safe([this](QWebEngineNewWindowRequest& r) { NewWindowRequested(r); }));
    connect(topPage, &QWebEnginePage::newWindowRequested, this,
            Safe([this](QWebEngineNewWindowRequest& r) { NewWindowRequested(r); }));
    // windowCloseRequested is left unconnected: a page cannot close its tab.
}

TfmHtmlViewWnd::~TfmHtmlViewWnd() {
    // The pages go before the views that show them.
    wbMain->removeEventFilter(this);
    delete wbMain;
    delete wbTopFrame;
}

void TfmHtmlViewWnd::WatchInput(QObject* Target) {
    if (!Target || Target->property("zynWatched").toBool()) return;
    Target->setProperty("zynWatched", true);
    Target->installEventFilter(this);
}

bool TfmHtmlViewWnd::eventFilter(QObject* Watched, QEvent* Event) {
    try {
        if (Watched == wbMain) {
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
                if (Event->type() == QEvent::MouseButtonPress && center) center->ShowPopupMenu();
                return true;
            }
            m_lastInput.start();
            m_gesture = true;
            m_lastModifiers = e->modifiers();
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
        case QEvent::ContextMenu:
            return !debug;
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(Event);
            m_lastInput.start();
            m_gesture = true;
            m_lastModifiers = e->modifiers();
            return false;
        }
        default:
            return false;
        }
    } catch (const std::exception& e) {
        qWarning("Page input step failed: %s", e.what());
        return false;
    }
}

bool TfmHtmlViewWnd::TakeUserGesture(Qt::KeyboardModifiers& Modifiers) {
    Modifiers = m_lastModifiers;
    const bool fresh = m_gesture && m_lastInput.isValid() && m_lastInput.elapsed() <= kGestureMs;
    m_gesture = false;  // one gesture, one navigation
    return fresh;
}

void TfmHtmlViewWnd::SetCharset(bool Forced, const QString& Value) {
    CharsetForced = Forced;
    Charset = Value;
    // Only pages that declare no charset take it, and it is set before they
    // load: nothing is ever reloaded for it.
    m_page->settings()->setDefaultTextEncoding(Forced && !Value.isEmpty() ? Value : m_defaultEncoding);
}

void TfmHtmlViewWnd::Navigate2(const QString& Url, bool OpenedForLinkValue, Qt::KeyboardModifiers Modifiers) {
    OpenedForLink = OpenedForLinkValue;
    Navigate(Url, Modifiers);
    if (!Url.isEmpty()) NavigationState = 1;
}

void TfmHtmlViewWnd::Navigate(const QString& Url, Qt::KeyboardModifiers Modifiers) {
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) {
        wbMain->load(QUrl(QStringLiteral("about:blank")));
        return;
    }
    ShowFrameStrips();
    if (Url.isEmpty()) {
        wbMain->load(QUrl(QStringLiteral("about:blank")));
        return;
    }
    QPointer<TfmHtmlViewWnd> self(this);
    const bool cancelled = BeforeNavigate(Url, Modifiers);
    if (!self) return;
    if (!cancelled) wbMain->load(QUrl::fromUserInput(Url));
    if (CommonDatas) CommonDatas->LastUrl = Url;
}

void TfmHtmlViewWnd::ShowFrameStrips() {
    TKvoWebBrowserCenter* center = PageItem ? PageItem->Center : nullptr;
    QString address;
    if (center && center->WebLinks) {
        address = PageItem->PageName.compare(QLatin1String("Lyric"), Qt::CaseInsensitive) == 0
                      ? center->WebLinks->LyricTotalUrl
                      : center->WebLinks->GetRandomTopFrameUrl();
    }
    // Without a portal there is no banner page: the strip stays folded.
    if (!DesktopShell::IsWebAddress(address)) {
        pnlTopFrame->hide();
        pnlTopFrame->setFixedHeight(0);
        return;
    }
    pnlTopFrame->setFixedHeight(30);
    pnlTopFrame->show();
    wbTopFrame->load(QUrl(address));
}

bool TfmHtmlViewWnd::BeforeNavigate(const QString& Url, Qt::KeyboardModifiers Modifiers) {
    if (Url.isEmpty()) return false;
    QString filtered = Url;
    if (filtered.endsWith(u'/')) filtered.chop(1);
    TKvoWebBrowserCenter* center = PageItem ? PageItem->Center : nullptr;
    bool cancel = false, goBack = false;
    QPointer<TfmHtmlViewWnd> self(this);
    if (!(Modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && center && center->IEExternal) {
        TKvoIEExtFilters* chain = center->IEExternal->Filters.get();
        chain->FilterUrl(filtered);
        if (chain->Handled) {
            cancel = true;
            goBack = chain->GoBackRequested;
        }
    }
    if (!self) return true;
    if (!cancel) {
        SetLoading(true);
        return false;
    }
    if (goBack) {
        QTimer::singleShot(0, this, [this] { m_page->triggerAction(QWebEnginePage::Back); });
    } else if (OpenedForLink && PageItem && center) {
        center->PostClosePage(PageItem->ID);
    }
    return true;
}

void TfmHtmlViewWnd::NewWindowRequested(QWebEngineNewWindowRequest& Request) {
    // A window a page opens by itself is dropped; the request is never
    // opened in a window of its own.
    if (!Request.isUserInitiated()) return;
    Qt::KeyboardModifiers mods;
    TakeUserGesture(mods);
    NewWindow(Request.requestedUrl().toString(), mods);
}

void TfmHtmlViewWnd::NewWindow(const QString& Url, Qt::KeyboardModifiers Modifiers) {
    if (Url.isEmpty()) return;
    TKvoWebBrowserCenter* center = PageItem ? PageItem->Center : nullptr;
    if (!center) return;
    bool openTab = true, goBack = false;
    if (!(Modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && center->IEExternal) {
        TKvoIEExtFilters* chain = center->IEExternal->Filters.get();
        chain->FilterUrl(Url);
        openTab = false;
        if (chain->Handled)
            goBack = chain->GoBackRequested;
        else
            openTab = !center->IsAdUrl(Url);
    }
    QPointer<TfmHtmlViewWnd> self(this);
    if (openTab && self) {
        // After the engine's event has returned: a new tab is a new page.
        // The form dies with its controller, so the timer never outlives it.
        QTimer::singleShot(0, this, Safe([center, Url, Modifiers] { center->VisitUrl(Url, QString(), Modifiers); }));
    } else if (goBack && self) {
        QTimer::singleShot(0, this, [this] { m_page->triggerAction(QWebEnginePage::Back); });
    }
}

void TfmHtmlViewWnd::GoBack() { m_page->triggerAction(QWebEnginePage::Back); }
void TfmHtmlViewWnd::GoForward() { m_page->triggerAction(QWebEnginePage::Forward); }
void TfmHtmlViewWnd::Refresh() { m_page->triggerAction(QWebEnginePage::Reload); }

void TfmHtmlViewWnd::Stop() {
    m_page->triggerAction(QWebEnginePage::Stop);
    SetLoading(false);
}

void TfmHtmlViewWnd::UpdateNavButtons() {
    QWebEngineHistory* history = m_page->history();
    if (!history) return;
    if (OnBackEnabledChanged) OnBackEnabledChanged(this, history->canGoBack());
    if (OnForwardEnabledChanged) OnForwardEnabledChanged(this, history->canGoForward());
}

void TfmHtmlViewWnd::SetLoading(bool Value) {
    if (Loading == Value) return;
    Loading = Value;
    if (PageItem && PageItem->Center) PageItem->Center->PageLoadingChanged(PageItem);
}

void TfmHtmlViewWnd::DocumentComplete(bool) {
    QPointer<TfmHtmlViewWnd> self(this);
    SetLoading(false);
    if (!self) return;
    if (OnProgress) OnProgress(this, PageItem, 100, 100);
    if (!self || !PageItem) return;
    TKvoWebBrowserCenter* center = PageItem->Center;
    const QString address = wbMain->url().toString();
    if (!center || address.isEmpty()) return;
    if (center->CurrentPage == PageItem) center->SetPageUrl(PageItem, address);
    center->PageDocumentComplete(PageItem);
}

void TfmHtmlViewWnd::TitleChange(const QString& Title) {
    if (!PageItem) return;
    QPointer<TfmHtmlViewWnd> self(this);
    PageItem->SetTitle(Title);
    if (!self) return;
    UpdateNavButtons();
    if (!self || !PageItem) return;
    if (PageItem->Center && PageItem->Center->CurrentPage == PageItem)
        PageItem->Center->SetPageUrl(PageItem, wbMain->url().toString());
}
