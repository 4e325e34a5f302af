#pragma once
// One tab of the embedded browser: the list item TKvoHtmlViewPageItem (the
// controller's tab list is an item of the same class whose children are the
// tabs) and its form TfmHtmlViewWnd: a 30-pixel top strip showing a banner
// page of the portal above the page view wbMain, both views of the browser
// engine (webpage/webengineapi.h) on the controller's one persistent profile.
// The views are made when the tab is first asked to show an address; until
// then the tab is a blank page and the engine is not opened. Without the
// engine the tab shows why instead of a page.
//
// Which navigations reach the navigation filters (ieexternal.h):
//   - the program's own Navigate;
//   - main-frame link clicks and form submissions that follow a mouse press
//     or key press on this view (its focus proxy) at once;
//   - new windows the engine marks as user initiated (the engine's stand-in
//     for the hidden background browser): a filter takes them over or they
//     become a new tab.
// Frames, redirects, reloads, history steps and script navigations just
// load; a window a page opens without a gesture is dropped. Shift or Ctrl
// (the modifiers of the pressing event) skip the filters.
//
// A filtered navigation is cancelled; in a tab opened for an address it
// then closes the tab through a posted "BrowserCenter_CloseHtmlPage" that
// carries the tab's id. A page cannot close its tab by script, and
// certificate errors, HTTP authentication, permission requests and
// downloads are refused. Main thread only.
#include "foundation/ultracomponent.h"
#include "foundation/ultraitemobject.h"
#include "webpage/webengineapi.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class TKvoWebBrowserCenter;
class TfmHtmlViewWnd;

class TKvoHtmlPageCommonDatas : public TUltraComponent {
public:
    explicit TKvoHtmlPageCommonDatas(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}
    bool Reserved = false;
    QString LastUrl;
    bool AdFilterUsed = false;
};

class TKvoHtmlViewPageItem : public TUltraItemObject {
public:
    explicit TKvoHtmlViewPageItem(TUltraComponent* Owner = nullptr);
    ~TKvoHtmlViewPageItem() override;

    TKvoWebBrowserCenter* Center = nullptr;
    QString Url;
    QString Title;
    QPointer<TfmHtmlViewWnd> Form;
    QPointer<QWidget> FormParent;
    int LoadingFrame = 0;
    QString PageName;

    std::function<void(TKvoHtmlViewPageItem* Sender, int Index, TKvoHtmlViewPageItem* Page)> OnItemAdded;
    std::function<void(TKvoHtmlViewPageItem* Sender, int Index, TKvoHtmlViewPageItem* Page)> OnItemRemoving;
    std::function<void(TKvoHtmlViewPageItem* Sender)> OnTitleChanged;
    std::function<void(TKvoHtmlViewPageItem* Sender)> OnFormReady;

    // On the list.
    TKvoHtmlViewPageItem* NewPage();
    void AddItem(TKvoHtmlViewPageItem* Page);
    TKvoHtmlViewPageItem* GetPage(int Index) const { return dynamic_cast<TKvoHtmlViewPageItem*>(GetItem(Index)); }
    // The tab whose ID is Id; nil when it is gone.
    TKvoHtmlViewPageItem* FindById(int Id) const;
    void ItemRemoving(TUltraLinkObject* Item) override;

    // On a tab.
    void CreateForm(QWidget* Parent);
    void SetTitle(const QString& Value);
    void Navigate(const QString& Url, bool OpenedForLink, const QString& Name,
                  Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
    void GoBack();
    void GoForward();
    void Refresh();
    void Stop();
    // The tab's page view; null without a form or without the engine.
    webengine::View* GetBrowser() const;
};

class TfmHtmlViewWnd : public QWidget {
    Q_OBJECT
public:
    explicit TfmHtmlViewWnd(QWidget* Parent);
    ~TfmHtmlViewWnd() override;

    TKvoHtmlViewPageItem* PageItem = nullptr;
    uint8_t NavigationState = 0;
    TKvoHtmlPageCommonDatas* CommonDatas = nullptr;
    bool Loading = false;
    bool OpenedForLink = false;
    bool CharsetForced = true;
    QString Charset = QStringLiteral("gb2312");

    std::function<void(TfmHtmlViewWnd* Sender, bool Enabled)> OnBackEnabledChanged;
    std::function<void(TfmHtmlViewWnd* Sender, bool Enabled)> OnForwardEnabledChanged;
    std::function<void(TfmHtmlViewWnd* Sender, TKvoHtmlViewPageItem* Page, int Maximum, int Progress)> OnProgress;
    std::function<void(TfmHtmlViewWnd* Sender, TKvoHtmlViewPageItem* Page, const QString& Text)> OnStatusText;

    // Null until the tab first shows an address (EnsureViews).
    webengine::View* wbMain = nullptr;
    webengine::View* wbTopFrame = nullptr;
    QWidget* pnlTopFrame = nullptr;
    QLabel* lbNoEngine = nullptr;  // shown instead of the page without the engine

    // Modifiers: those of the user's event that led here (Shift or Ctrl
    // skip the filters), none for the program's own navigations.
    void Navigate2(const QString& Url, bool OpenedForLink, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
    void Navigate(const QString& Url, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
    void GoBack();
    void GoForward();
    void Refresh();
    void Stop();
    void UpdateNavButtons();
    // Makes the page views on the controller's profile, opening the engine;
    // false when it cannot be opened (the tab then says why).
    bool EnsureViews();
    void SetLoading(bool Value);
    // The default encoding of pages that declare none; set before loading.
    // An empty charset forces nothing.
    void SetCharset(bool Forced, const QString& Value);
    void ShowFrameStrips();
    // The strip above the page shows only a banner page that arrived.
    void TopFrameLoading(const webengine::LoadingInfo& Info);

    // The before-navigate step for an address about to open in wbMain; true
    // when a filter took it over (the navigation is cancelled).
    bool BeforeNavigate(const QString& Url, Qt::KeyboardModifiers Modifiers);
    // The new-window step: a filter takes the address, or it becomes a tab.
    void NewWindow(const QString& Url, Qt::KeyboardModifiers Modifiers);

    // The gesture bookkeeping of the view (exposed to the page class).
    bool TakeUserGesture(Qt::KeyboardModifiers& Modifiers);
    Qt::KeyboardModifiers LastModifiers() const { return FLastModifiers; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void WatchInput(QObject* Target);
    void DocumentComplete(bool Ok);
    void TitleChange(const QString& Title);
    void NewWindowRequested(const QUrl& Url, bool UserInitiated);
    bool AcceptNavigation(const QUrl& Url, webengine::NavigationKind Kind, bool MainFrame);
    void BackLater();

    // The page view's widget, kept apart from the view so the input filter
    // never calls into a view being destroyed.
    QWidget* FMainWidget = nullptr;
    QWidget* FBlank = nullptr;  // the empty tab's page, until the views come
    QString FDefaultEncoding;
    QElapsedTimer FLastInput;
    bool FGesture = false;
    Qt::KeyboardModifiers FLastModifiers = Qt::NoModifier;
};
