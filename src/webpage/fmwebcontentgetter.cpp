#include "webpage/fmwebcontentgetter.h"

#include "webpage/webengineapi.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

bool IsBlank(const QUrl& url) { return url.toString().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0; }

}  // namespace

TfmWebContentGetter::TfmWebContentGetter(QWidget* parent) : QWidget(parent) {
    FormCreate();
    webengine::Engine* engine = webengine::Get();
    if (!engine) return;
    FProfile = engine->NewProfile(QString(), QString(), this);  // no storage name: off the record
    FProfile->OnDownloadRefused = [this](const QUrl& url) {
        // The page asked for was a file, not a page: that is a failure. Known
        // by the addresses the page went to, not by the engine's requested
        // address: that one is already back on the page shown before (the
        // resting blank page) when the engine hands the file over.
        if (FAwaiting && !Cancelled && wbMain && FPageAddresses.contains(url)) {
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
    wbMain = engine->NewView(FProfile, rules, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wbMain->Widget());
    wbMain->OnLoadingChanged = [this](const webengine::LoadingInfo& info) { LoadingChanged(info); };
    // Every address the page asked for leads to (each redirect) may turn out
    // to be the file.
    wbMain->OnNavigation = [this](const QUrl& url, webengine::NavigationKind, bool mainFrame) {
        if (mainFrame && FAwaiting && !FPageAddresses.isEmpty() && !FPageAddresses.contains(url)) FPageAddresses << url;
        return true;
    };
}

TfmWebContentGetter::~TfmWebContentGetter() {
    // The page must go before its profile.
    if (wbMain) delete wbMain->Widget();
    wbMain = nullptr;
    if (FProfile) delete FProfile->Object();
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
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->DoPageGot();
            },
            Qt::QueuedConnection);
        return;
    }
    Failed = false;
    FAwaiting = true;
    FStartedBeforeBlank = false;
    FPageAddresses.clear();
    ++FSerial;
    // A blank page still on its way would replace this navigation: wait
    // for it (but not for long).
    FPendingUrl = QUrl::fromUserInput(url);
    if (!FBlankPending) {
        StartPending();
    } else {
        QPointer<TfmWebContentGetter> self(this);
        const quint64 serial = FSerial;
        QTimer::singleShot(2000, this, [self, serial] {
            if (!self || serial != self->FSerial) return;
            const bool beforeBlank = self->FBlankPending && !self->FPendingUrl.isEmpty();
            self->StartPending();
            self->FStartedBeforeBlank = beforeBlank;
        });
    }
}

void TfmWebContentGetter::StartPending() {
    if (FPendingUrl.isEmpty()) return;
    const QUrl url = FPendingUrl;
    FPendingUrl.clear();
    FBlankPending = false;
    FPageAddresses = {url};
    wbMain->Load(url);
}

void TfmWebContentGetter::Cancel() {
    Cancelled = true;
    ++FSerial;
    if (wbMain) {
        wbMain->Widget()->setEnabled(false);
        wbMain->Trigger(webengine::PageAction::Stop);
    }
}

void TfmWebContentGetter::StopAndBlank() {
    ++FSerial;
    FPendingUrl.clear();
    FStartedBeforeBlank = false;
    if (!wbMain) return;
    wbMain->Trigger(webengine::PageAction::Stop);
    FBlankPending = true;
    wbMain->Load(QUrl(QStringLiteral("about:blank")));
}

void TfmWebContentGetter::LoadingChanged(const webengine::LoadingInfo& info) {
    if (FPageAddresses.contains(info.url)) FStartedBeforeBlank = false;
    if (info.status == webengine::LoadingInfo::Started) return;
    if (IsBlank(info.url)) {
        // The browser rests on the blank page: a page asked for meanwhile goes now.
        FBlankPending = false;
        if (!FPendingUrl.isEmpty()) {
            StartPending();
        } else if (FStartedBeforeBlank && FAwaiting && !Cancelled && !FPageAddresses.isEmpty()) {
            // The page went (the blank took too long) and the blank ended
            // after it: the engine may have dropped the page for the blank,
            // and then nothing more of it would come. It goes again; a
            // load still running is replaced and ends as stopped.
            FStartedBeforeBlank = false;
            wbMain->Load(FPageAddresses.first());
        }
        return;
    }
    if (Cancelled || !FAwaiting || info.status == webengine::LoadingInfo::Stopped) return;
    if (!FPendingUrl.isEmpty()) return;  // superseded by a newer request
    const bool httpError = info.httpStatus >= 400;
    if (info.status == webengine::LoadingInfo::Failed || info.isErrorPage || httpError) {
        // The failed end of an earlier page's load (a file the engine handed
        // over and that was refused ends late on a busy machine) is not this
        // page's. A page that ends well is read whatever address its own
        // scripts gave it meanwhile.
        if (!FPageAddresses.contains(info.url)) return;
        // Not a page: report the failure at once, without the error page.
        StopAndBlank();
        PageHtml.clear();
        Failed = true;
        DoPageGot();
        return;
    }
    ReadDocumentHtml(FSerial);
}

void TfmWebContentGetter::ReadDocumentHtml(quint64 serial) {
    PageHtml.clear();
    QPointer<TfmWebContentGetter> self(this);
    wbMain->RunScript(QStringLiteral("document.documentElement ? document.documentElement.innerHTML : ''"),
                      [self, serial](const QVariant& v) {
                          if (!self || self->Cancelled || serial != self->FSerial) return;
                          self->PageHtml = v.toString();
                          self->StopAndBlank();
                          if (!self->PageHtml.isEmpty()) self->DoPageGot();
                      });
}

void TfmWebContentGetter::DoPageGot() {
    FAwaiting = false;
    if (!Cancelled && OnPageGot) OnPageGot(this);
}

TfmWebContentGetter* CreateWebContentGetter() {
    auto* getter = new TfmWebContentGetter();
    getter->setGeometry(-10, -10, 0, 0);
    getter->show();
    return getter;
}

#include "moc_fmwebcontentgetter.cpp"
