#include "webpage/fmwebcontentgetter.h"

#include "webpage/webengineapi.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

bool IsBlank(const QUrl& url) {
    return url.toString().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
}

}  // namespace

TfmWebContentGetter::TfmWebContentGetter(QWidget* parent) : QWidget(parent) {
    FormCreate();
    webengine::Engine* engine = webengine::Get();
    if (!engine) return;
    m_profile = engine->NewProfile(QString(), QString(), this);  // no storage name: off the record
    m_profile->OnDownloadRefused = [this](const QUrl& url) {
        // The page asked for was a file, not a page: that is a failure.
        if (m_awaiting && !Cancelled && wbMain && url == wbMain->RequestedUrl()) {
            StopAndBlank();
            PageHtml.clear();
            Failed = true;
            DoPageGot();
        }
    };
    // A page that opens nothing by itself and asks the user nothing.
    webengine::PageRules rules;
    rules.errorPages = false;
    rules.scriptDialogs = false;
    wbMain = engine->NewView(m_profile, rules, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wbMain->Widget());
    wbMain->OnLoadingChanged = [this](const webengine::LoadingInfo& info) { LoadingChanged(info); };
}

TfmWebContentGetter::~TfmWebContentGetter() {
    // The page must go before its profile.
    if (wbMain) delete wbMain->Widget();
    wbMain = nullptr;
    if (m_profile) delete m_profile->Object();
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
    if (!wbMain) {
        // Without the engine every page fails, reported from the event loop
        // like any other answer.
        Failed = true;
        QPointer<TfmWebContentGetter> self(this);
        QMetaObject::invokeMethod(this, [self] { if (self) self->DoPageGot(); }, Qt::QueuedConnection);
        return;
    }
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
    wbMain->Load(url);
}

void TfmWebContentGetter::Cancel() {
    Cancelled = true;
    ++m_serial;
    if (wbMain) {
        wbMain->Widget()->setEnabled(false);
        wbMain->Trigger(webengine::PageAction::Stop);
    }
}

void TfmWebContentGetter::StopAndBlank() {
    ++m_serial;
    m_pendingUrl.clear();
    if (!wbMain) return;
    wbMain->Trigger(webengine::PageAction::Stop);
    m_blankPending = true;
    wbMain->Load(QUrl(QStringLiteral("about:blank")));
}

void TfmWebContentGetter::LoadingChanged(const webengine::LoadingInfo& info) {
    if (info.status == webengine::LoadingInfo::Started) return;
    if (IsBlank(info.url)) {
        // The browser rests on the blank page: a page asked for meanwhile goes now.
        m_blankPending = false;
        if (!m_pendingUrl.isEmpty()) StartPending();
        return;
    }
    if (Cancelled || !m_awaiting || info.status == webengine::LoadingInfo::Stopped)
        return;
    if (!m_pendingUrl.isEmpty()) return;  // superseded by a newer request
    const bool httpError = info.httpStatus >= 400;
    if (info.status == webengine::LoadingInfo::Failed || info.isErrorPage || httpError) {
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
    wbMain->RunScript(
        QStringLiteral("document.documentElement ? document.documentElement.innerHTML : ''"),
        [self, serial](const QVariant& v) {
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


TfmWebContentGetter* CreateWebContentGetter() {
    auto* getter = new TfmWebContentGetter();
    getter->setGeometry(-10, -10, 0, 0);
    getter->show();
    return getter;
}
