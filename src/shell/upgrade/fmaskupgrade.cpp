#include "shell/upgrade/fmaskupgrade.h"

#include "browser/webbrowsercenter.h"
#include "foundation/apppaths.h"
#include "platform/desktopshell.h"
#include "platform/nettrust.h"
#include "shell/common/programclock.h"
#include "webpage/webengineapi.h"

#include <QApplication>
#include <QChildEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QRect ScreenArea() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

// Hands an address to the desktop's browser; the desktop layer opens only
// http and https addresses.
void OpenOutside(const QUrl& Url) {
    const QString text = Url.toString();
    if (DesktopShell::IsWebAddress(text)) DesktopShell::OpenWebAddress(text);
}

// A server as scheme and port, its sockets counted with its pages.
QString ServerOnHost(const QUrl& Url) {
    QString scheme = Url.scheme().toLower();
    if (scheme == QLatin1String("wss")) scheme = QStringLiteral("https");
    else if (scheme == QLatin1String("ws")) scheme = QStringLiteral("http");
    const int port = Url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    return scheme + QLatin1Char(':') + QString::number(port);
}

// The same scheme, host and port.
bool OnTheUpgradeServer(const QUrl& Url, const QUrl& Page) {
    return !Page.host().isEmpty() && Url.host().compare(Page.host(), Qt::CaseInsensitive) == 0 &&
           ServerOnHost(Url) == ServerOnHost(Page);
}

// The engine keeps a certificate it was told to accept for the whole host,
// whatever the port: once the upgrade server's page is in, another server
// on that host showing the same certificate would be taken unasked. So on
// the upgrade server's host nothing but the upgrade server is reached;
// other hosts get the engine's own check (which refuses what only the
// upgrade's authority signed).
bool UpgradeServerOrOtherHost(const QUrl& Url, const QUrl& Page) {
    if (Page.host().isEmpty() || Url.host().compare(Page.host(), Qt::CaseInsensitive) != 0) return true;
    return OnTheUpgradeServer(Url, Page);
}

}  // namespace

// ---------------------------------------------------------------- TfmAskUpgrade

TfmAskUpgrade::TfmAskUpgrade(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TfmAskUpgrade"));
    sLabelFX1 = new QLabel(this);
    sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
    QFont f = sLabelFX1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    sLabelFX1->setFont(f);
    pnlVerInfo = new QWidget(this);
    pnlVerInfo->setObjectName(QStringLiteral("pnlVerInfo"));
    auto* panel = new QVBoxLayout(pnlVerInfo);
    panel->setContentsMargins(0, 0, 0, 0);
    if (webengine::Engine* engine = webengine::Get()) {
        // A profile of the dialog's own, off the record: a certificate the
        // dialog takes on its authority's word (UpgradeCaFile) is known to
        // this dialog's page alone, never to another dialog or page of the
        // program, for which the engine would keep it for the whole host.
        FProfile = engine->NewProfile(QString(), QString(), this);
        // Its first load stays inside; every link the user follows, and
        // every page it would open in a new window, leaves for the desktop's
        // browser; script messages are dropped.
        wbInfo = engine->NewView(FProfile, webengine::PageRules(), pnlVerInfo);
        wbInfo->Widget()->setObjectName(QStringLiteral("wbInfo"));
        wbInfo->Widget()->setContextMenuPolicy(Qt::NoContextMenu);
        // A page asked for that does not come (refused: a redirect off the
        // upgrade server, a certificate not trusted; or not there) is said
        // to be missing, never left as an empty panel. A load may end badly
        // with its page shown all the same (the page's own script navigated
        // while it loaded and was refused): only a blank or the engine's
        // error page is a page missing.
        wbInfo->OnLoadFinished = [this](bool Ok) {
            const bool first = FInfoLoading;
            FInfoLoading = false;
            if (!first || !wbInfo) return;
            if (Ok) {
                ShowPageMissing(false);
                return;
            }
            const int load = FInfoLoad;
            wbInfo->RunScript(QStringLiteral("location.href"), [this, load](const QVariant& Href) {
                if (load != FInfoLoad) return;
                const QString href = Href.toString();
                ShowPageMissing(!href.startsWith(QLatin1String("http:")) && !href.startsWith(QLatin1String("https:")) &&
                                !href.startsWith(QLatin1String("data:")));
            });
        };
        wbInfo->OnNavigation = [this](const QUrl& Url, webengine::NavigationKind Kind, bool MainFrame) {
            using webengine::NavigationKind;
            if (!MainFrame) return Kind != NavigationKind::LinkClicked;
            // While the page asked for loads, the upgrade server may send the
            // dialog on within itself (its redirects). The engine reports a
            // script's navigation during the load as a redirect too, so one
            // to anywhere else is refused.
            if (FInfoLoading && Kind == NavigationKind::Other) {
                const QUrl page(FPageUrl);
                return Url == page || OnTheUpgradeServer(Url, page);
            }
            // The engine reports a script's navigation as a link click too:
            // only one that follows the user's click leaves, once.
            if (Kind == NavigationKind::LinkClicked && TakeClick()) OpenOutside(Url);
            return false;
        };
        // A server signed by an authority of the settings' own
        // (UpgradeCaFile) shows its page as the manifest check trusts it:
        // by that file, for the server of the page asked for alone.
        wbInfo->OnUnknownAuthority = [this](const QUrl& Url, const QList<QByteArray>& Chain) {
            const QString url = Url.toString();
            return NetTrust::SameServer(url, FPageUrl) && NetTrust::ChainTrusted(CaFile, url, Chain);
        };
        wbInfo->SetRequestFilter([this](const QUrl& Url) { return UpgradeServerOrOtherHost(Url, QUrl(FPageUrl)); });
        wbInfo->OnNewWindow = [this](const QUrl& Url, bool UserInitiated) {
            if (UserInitiated && TakeClick()) OpenOutside(Url);
        };
        // The view's input widget comes with its first page.
        wbInfo->OnLoadStarted = [this] { WatchInput(wbInfo->Widget()->focusProxy()); };
        wbInfo->Widget()->installEventFilter(this);
        WatchInput(wbInfo->Widget()->focusProxy());
        panel->addWidget(wbInfo->Widget());
        lbNoPage = new QLabel(pnlVerInfo);
        lbNoPage->setObjectName(QStringLiteral("lbNoPage"));
        lbNoPage->setWordWrap(true);
        lbNoPage->setAlignment(Qt::AlignCenter);
        lbNoPage->hide();
        panel->addWidget(lbNoPage);
    } else {
        lbNoEngine = new QLabel(pnlVerInfo);
        lbNoEngine->setObjectName(QStringLiteral("lbNoEngine"));
        lbNoEngine->setWordWrap(true);
        lbNoEngine->setAlignment(Qt::AlignCenter);
        lbNoEngine->setText(TKvoWebBrowserCenter::NoEngineText());
        panel->addWidget(lbNoEngine);
    }
    btnYes = new QPushButton(this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnYes->setDefault(true);
    btnNo = new QPushButton(this);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);
    auto* main = new QVBoxLayout(this);
    main->addWidget(sLabelFX1);
    main->addWidget(pnlVerInfo, 1);
    main->addLayout(buttons);
    tmAutoUpgraded.setInterval(500);
    connect(&tmAutoUpgraded, &QTimer::timeout, this, [this] { tmAutoUpgradedTimer(); });
    Retranslate();
    LayoutWindow();
}

TfmAskUpgrade::~TfmAskUpgrade() {
    tmAutoUpgraded.stop();
    // The page goes before its profile; the events of its going (it is
    // hidden as it goes) no longer reach this dialog's view.
    QWidget* view = wbInfo ? wbInfo->Widget() : nullptr;
    wbInfo = nullptr;
    if (view) view->removeEventFilter(this);
    delete view;
    if (FProfile) delete FProfile->Object();
    FProfile = nullptr;
}

void TfmAskUpgrade::Retranslate() {
    setWindowTitle(Lang.GetText(QStringLiteral("TfmAskUpgrade")));
    sLabelFX1->setText(Lang.GetText(QStringLiteral("sLabelFX1")));
    btnYes->setText(Lang.GetText(QStringLiteral("btnYes")));
    btnNo->setText(Lang.GetText(QStringLiteral("btnNo")));
    if (lbNoPage) lbNoPage->setText(Lang.GetText(QStringLiteral("Prompt_PageNotShown")));
    // Wide enough for the count-down caption it shows later.
    const QString longest = Lang.GetText(QStringLiteral("Caption_LaterButton")).arg(CountDownMs / 1000);
    btnNo->setMinimumWidth(btnNo->fontMetrics().horizontalAdvance(longest) + 24);
}

void TfmAskUpgrade::WatchInput(QObject* Target) {
    if (!Target || Target->property("zynWatched").toBool()) return;
    Target->setProperty("zynWatched", true);
    Target->installEventFilter(this);
}

bool TfmAskUpgrade::eventFilter(QObject* Watched, QEvent* Event) {
    if (wbInfo && Watched == wbInfo->Widget()) {
        if (Event->type() == QEvent::ChildAdded)
            if (QObject* child = static_cast<QChildEvent*>(Event)->child(); child && child->isWidgetType())
                WatchInput(child);
        return false;
    }
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: FClickPending = false; break;
    case QEvent::MouseButtonRelease: {
        const auto button = static_cast<QMouseEvent*>(Event)->button();
        if (button == Qt::LeftButton || button == Qt::MiddleButton) {
            FClickPending = true;
            FLastClick.start();
        }
        break;
    }
    case QEvent::KeyPress: {
        // Enter on a focused link is a click too.
        const int key = static_cast<QKeyEvent*>(Event)->key();
        FClickPending = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (FClickPending) FLastClick.start();
        break;
    }
    default: break;
    }
    return false;
}

bool TfmAskUpgrade::TakeClick() {
    // A link's navigation follows its click at once; a page that navigates
    // by itself a while after some click gets nothing.
    constexpr qint64 kClickMs = 1000;
    const bool fresh = FClickPending && FLastClick.isValid() && FLastClick.elapsed() <= kClickMs;
    FClickPending = false;
    return fresh;
}

void TfmAskUpgrade::LayoutWindow() {
    const QRect area = ScreenArea();
    setFixedSize(600, 540);
    move(area.width() - 600 - 20, area.height() - 540 - 40);
}

void TfmAskUpgrade::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    raise();
    activateWindow();
}

void TfmAskUpgrade::ShowPageMissing(bool Missing) {
    if (!wbInfo || !lbNoPage) return;
    wbInfo->Widget()->setVisible(!Missing);
    lbNoPage->setVisible(Missing);
}

bool TfmAskUpgrade::Execute(const QString& Url) {
    if (Url.isEmpty()) return false;
    FPageUrl = Url;
    Retranslate();
    if (wbInfo) {
        ShowPageMissing(false);
        ++FInfoLoad;
        FInfoLoading = true;
        FClickPending = false;
        wbInfo->Load(QUrl(Url));
    }
    tmAutoUpgraded.start();
    FStartTick = ProgramClock::Ticks();
    const int result = exec();
    tmAutoUpgraded.stop();
    return result == QDialog::Accepted;
}

bool TfmAskUpgrade::UpdateCountDown() {
    const uint32_t elapsed = ProgramClock::Ticks() - FStartTick;
    if (elapsed <= CountDownMs) {
        btnNo->setText(Lang.GetText(QStringLiteral("Caption_LaterButton")).arg((CountDownMs - elapsed) / 1000));
        return false;
    }
    reject();  // the count-down ends as "later"
    return true;
}

void TfmAskUpgrade::tmAutoUpgradedTimer() {
    tmAutoUpgraded.stop();
    bool done = false;
    try {
        done = UpdateCountDown();
    } catch (...) {
    }
    if (!done) tmAutoUpgraded.start();
}

// ----------------------------------------------------------------- TfmPromptMsg

TfmPromptMsg::TfmPromptMsg(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TfmPromptMsg"));
    resize(335, 158);
    lbPrompt = new QLabel(this);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbPrompt->setWordWrap(true);
    lbPrompt->setAlignment(Qt::AlignCenter);
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnOk->setText(Lang.GetText(QStringLiteral("btnOk")));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* main = new QVBoxLayout(this);
    main->addWidget(lbPrompt, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnOk);
    row->addStretch(1);
    main->addLayout(row);
    tmAutoDone.setInterval(500);
    connect(&tmAutoDone, &QTimer::timeout, this, [this] { tmAutoDoneTimer(); });
    setWindowTitle(AppTitle());
}

void TfmPromptMsg::Execute(const QString& Text, bool AtLowerRight, uint32_t Limit) {
    lbPrompt->setText(Text);
    lbPrompt->setToolTip(Text);
    btnOk->setText(Lang.GetText(QStringLiteral("btnOk")));
    FTimeLimit = Limit;
    const QString longest = Lang.GetText(QStringLiteral("Caption_OkButton")).arg(Limit / 1000);
    btnOk->setMinimumWidth(btnOk->fontMetrics().horizontalAdvance(longest) + 24);
    tmAutoDone.start();
    PlaceWindow(AtLowerRight);
    FStartTick = ProgramClock::Ticks();
    exec();
    tmAutoDone.stop();
}

void TfmPromptMsg::PlaceWindow(bool AtLowerRight) {
    const QRect area = ScreenArea();
    const QSize size = this->size();
    if (AtLowerRight) move(area.width() - size.width() - 30, area.height() - size.height() - 40);
    else move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

bool TfmPromptMsg::UpdateCountDown() {
    const uint32_t elapsed = ProgramClock::Ticks() - FStartTick;
    if (elapsed > FTimeLimit) {
        accept();
        return true;
    }
    btnOk->setText(Lang.GetText(QStringLiteral("Caption_OkButton")).arg((FTimeLimit - elapsed) / 1000));
    return false;
}

void TfmPromptMsg::tmAutoDoneTimer() {
    tmAutoDone.stop();
    bool done = false;
    try {
        done = UpdateCountDown();
    } catch (...) {
    }
    if (!done) tmAutoDone.start();
}

namespace {
QPointer<TfmPromptMsg> gPrompt;
}

TfmPromptMsg* CountDownPromptWindow() { return gPrompt.data(); }

void ShowCountDownPrompt(const QString& Text, bool AtLowerRight, uint32_t Limit) {
    if (!gPrompt) {
        gPrompt = new TfmPromptMsg;
        // Owned by the application object, as every program-wide window.
        QObject::connect(qApp, &QObject::destroyed, [] { delete gPrompt.data(); });
    }
    gPrompt->Execute(Text, AtLowerRight, Limit == 0 ? 15000 : Limit);
}
