#include "webpage/fmwebcontentgetter.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#ifdef ZYN_HAVE_WEBENGINE
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWebEngineDownloadRequest>

namespace {

// A page that opens nothing by itself and asks the user nothing.
class QuietPage : public QWebEnginePage {
public:
    QuietPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
    }

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
};

bool IsBlank(const QUrl& url) {
    return url.toString().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
}

}  // namespace

TfmWebContentGetter::TfmWebContentGetter(QWidget* parent) : QWidget(parent) {
    FormCreate();
    m_profile = new QWebEngineProfile(this);  // no storage name: off the record
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                download->cancel();
                // The page asked for was a file, not a page: that is a failure.
                if (m_awaiting && !Cancelled && download->isSavePageDownload() == false &&
                    download->url() == m_page->requestedUrl()) {
                    StopAndBlank();
                    PageHtml.clear();
                    Failed = true;
                    DoPageGot();
                }
            });
    m_page = new QuietPage(m_profile, this);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    wbMain = new QWebEngineView(this);
    wbMain->setPage(m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wbMain);
    connect(m_page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { LoadingChanged(info); });
}

TfmWebContentGetter::~TfmWebContentGetter() {
    // The page must go before its profile.
    delete wbMain;
    wbMain = nullptr;
    delete m_page;
    m_page = nullptr;
    delete m_profile;
}

void TfmWebContentGetter::FormCreate() {
    Url.clear();
    Cancelled = false;
    OnPageGot = nullptr;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QString());
}

void TfmWebContentGetter::GetPage(const QString& url) {
    Url = url;
    PageHtml.clear();
    Failed = false;
    m_awaiting = true;
    ++m_serial;
    // A blank page still on its way would replace this navigation: wait
    // for it (but not for long).
    m_pendingUrl = QUrl::fromUserInput(url);
    if (!m_blankPending) {
        StartPending();
    } else {
        QPointer<TfmWebContentGetter> self(this);
        const quint64 serial = m_serial;
        QTimer::singleShot(2000, this, [self, serial] {
            if (self && serial == self->m_serial) self->StartPending();
        });
    }
}

void TfmWebContentGetter::StartPending() {
    if (m_pendingUrl.isEmpty()) return;
    const QUrl url = m_pendingUrl;
    m_pendingUrl.clear();
    m_blankPending = false;
    m_page->load(url);
}

void TfmWebContentGetter::Cancel() {
    Cancelled = true;
    ++m_serial;
    if (wbMain) wbMain->setEnabled(false);
    if (m_page) m_page->triggerAction(QWebEnginePage::Stop);
}

void TfmWebContentGetter::StopAndBlank() {
    ++m_serial;
    m_pendingUrl.clear();
    m_page->triggerAction(QWebEnginePage::Stop);
    m_blankPending = true;
    m_page->load(QUrl(QStringLiteral("about:blank")));
}

void TfmWebContentGetter::LoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    if (IsBlank(info.url())) {
        // The browser rests on the blank page: a page asked for meanwhile goes now.
        m_blankPending = false;
        if (!m_pendingUrl.isEmpty()) StartPending();
        return;
    }
    if (Cancelled || !m_awaiting || info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
        return;
    if (!m_pendingUrl.isEmpty()) return;  // superseded by a newer request
    const bool httpError = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                           info.errorCode() >= 400;
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus || info.isErrorPage() || httpError) {
        // Not a page: report the failure at once, without the error page.
        StopAndBlank();
        PageHtml.clear();
        Failed = true;
        DoPageGot();
        return;
    }
    ReadDocumentHtml(m_serial);
}

void TfmWebContentGetter::ReadDocumentHtml(quint64 serial) {
    PageHtml.clear();
    QPointer<TfmWebContentGetter> self(this);
    m_page->runJavaScript(
        QStringLiteral("document.documentElement ? document.documentElement.innerHTML : ''"),
        QWebEngineScript::ApplicationWorld, [self, serial](const QVariant& v) {
            if (!self || self->Cancelled || serial != self->m_serial) return;
            self->PageHtml = v.toString();
            self->StopAndBlank();
            if (!self->PageHtml.isEmpty()) self->DoPageGot();
        });
}

void TfmWebContentGetter::DoPageGot() {
    m_awaiting = false;
    if (!Cancelled && OnPageGot) OnPageGot(this);
}

#else  // no web engine in this build: every page fails

TfmWebContentGetter::TfmWebContentGetter(QWidget* parent) : QWidget(parent) { FormCreate(); }
TfmWebContentGetter::~TfmWebContentGetter() = default;
void TfmWebContentGetter::FormCreate() {
    Url.clear();
    Cancelled = false;
    OnPageGot = nullptr;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
}
void TfmWebContentGetter::GetPage(const QString& url) {
    Url = url;
    PageHtml.clear();
    Failed = true;
    QPointer<TfmWebContentGetter> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->DoPageGot(); }, Qt::QueuedConnection);
}
void TfmWebContentGetter::Cancel() { Cancelled = true; }
void TfmWebContentGetter::StopAndBlank() {}
void TfmWebContentGetter::LoadingChanged(const QWebEngineLoadingInfo&) {}
void TfmWebContentGetter::StartPending() {}
void TfmWebContentGetter::ReadDocumentHtml(quint64) {}
void TfmWebContentGetter::DoPageGot() {
    if (!Cancelled && OnPageGot) OnPageGot(this);
}

#endif

TfmWebContentGetter* CreateWebContentGetter() {
    auto* getter = new TfmWebContentGetter();
    getter->setGeometry(-10, -10, 0, 0);
    getter->show();
    return getter;
}
