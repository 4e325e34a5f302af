// The browser engine module: the one place that uses the engine's classes.
// It is opened by the program on first use (platform/webenginemodule.h) and
// implements the small interfaces of webpage/webengineapi.h. It links only Qt
// and the engine, never a library of the program: every decision about what
// a page may do is the program's, reached through the interfaces' callbacks.
#include "webpage/webengineapi.h"

#include <QAuthenticator>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QtDebug>

#include <exception>

namespace {

// The program's callbacks run from the engine's events: nothing may escape
// into the engine.
template <class F, class... A>
void Call(const char* What, const F& Callback, A&&... Args) {
    if (!Callback) return;
    try {
        Callback(std::forward<A>(Args)...);
    } catch (const std::exception& e) {
        qWarning("Browser %s step failed: %s", What, e.what());
    } catch (...) {
        qWarning("Browser %s step failed", What);
    }
}

class ProfileImpl final : public QWebEngineProfile, public webengine::Profile {
public:
    // An off-the-record profile.
    explicit ProfileImpl(QObject* Parent) : QWebEngineProfile(Parent) { RefuseDownloads(); }
    ProfileImpl(const QString& StorageName, const QString& Folder, QObject* Parent)
        : QWebEngineProfile(StorageName, Parent) {
        if (!Folder.isEmpty()) {
            setPersistentStoragePath(Folder + QStringLiteral("/storage"));
            setCachePath(Folder + QStringLiteral("/cache"));
        }
        RefuseDownloads();
    }
    QObject* Object() override { return this; }
    // A file the engine would have shown by itself (a song or a film as a
    // page of its own player) is refused like one it would have saved.
    void RefuseFile(const QUrl& Url) { Call("download", OnDownloadRefused, Url); }

private:
    // Pages are shown, never saved.
    void RefuseDownloads() {
        connect(this, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
            download->cancel();
            if (!download->isSavePageDownload()) Call("download", OnDownloadRefused, download->url());
        });
    }
};

// A link to a song or a film is not a download to the engine: it shows the
// file in a player page of its own and plays it. Such a page is a file, not
// a page, and goes as every other file does: the script below keeps its
// player from sounding (main frame only: a page's own players are the
// page's), and once loaded the page is left and the refusal told.
const char* const kSilentFilePlayer =
    "(function(){var t=String(document.contentType||'');"
    "if(!/^(audio|video)\\//i.test(t))return;"
    "document.addEventListener('play',function(e){var m=e.target;if(m&&m.pause)m.pause();},true);})();";
const char* const kIsFilePlayer = "/^(audio|video)\\//i.test(String(document.contentType||''))";

class ViewImpl;

class PageImpl final : public QWebEnginePage {
public:
    PageImpl(QWebEngineProfile* Profile, const webengine::PageRules& Rules, ViewImpl* View);
    // The view is going: nothing reaches it any more.
    void Detach() { FView = nullptr; }
    // From now on each request of the page asks its view first.
    void FilterRequests();
    // The history as the user knows it: a file left (LeaveFilePlayer) keeps
    // its entry in the engine's history but never was a page, so a step
    // back (Step -1) or forward (+1) goes past it to the nearest page.
    // PageEntry is that page's index in the history, -1 when there is none.
    int PageEntry(int Step) const;
    void Go(int Step);

protected:
    bool acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool IsMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
    void javaScriptAlert(const QUrl& Origin, const QString& Text) override {
        if (FRules.scriptDialogs) QWebEnginePage::javaScriptAlert(Origin, Text);
    }
    bool javaScriptConfirm(const QUrl& Origin, const QString& Text) override {
        return FRules.scriptDialogs && QWebEnginePage::javaScriptConfirm(Origin, Text);
    }
    bool javaScriptPrompt(const QUrl& Origin, const QString& Text, const QString& Default, QString* Result) override {
        return FRules.scriptDialogs && QWebEnginePage::javaScriptPrompt(Origin, Text, Default, Result);
    }

private:
    // Leaves a song or film the engine loaded as a page of its own player.
    void LeaveFilePlayer();

    ViewImpl* FView;
    webengine::PageRules FRules;
    QSet<QUrl> FFilesLeft;
    QWebEngineUrlRequestInterceptor* FFilter = nullptr;
};

class ViewImpl final : public QWebEngineView, public webengine::View {
public:
    ViewImpl(QWebEngineProfile* Profile, const webengine::PageRules& Rules, QWidget* Parent) : QWebEngineView(Parent) {
        // The page is the view's child: it goes right after the view.
        FPage = new PageImpl(Profile, Rules, this);
        setPage(FPage);
        connect(FPage, &QWebEnginePage::loadStarted, this, [this] { Call("load", OnLoadStarted); });
        connect(FPage, &QWebEnginePage::loadProgress, this, [this](int p) { Call("progress", OnLoadProgress, p); });
        connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) { Call("load", OnLoadFinished, ok); });
        connect(FPage, &QWebEnginePage::titleChanged, this,
                [this](const QString& t) { Call("title", OnTitleChanged, t); });
        connect(FPage, &QWebEnginePage::urlChanged, this, [this](const QUrl& u) { Call("address", OnUrlChanged, u); });
        connect(FPage, &QWebEnginePage::linkHovered, this,
                [this](const QString& u) { Call("link", OnLinkHovered, u); });
        connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            if (!OnLoadingChanged) return;
            webengine::LoadingInfo out;
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus: out.status = webengine::LoadingInfo::Started; break;
            case QWebEngineLoadingInfo::LoadStoppedStatus: out.status = webengine::LoadingInfo::Stopped; break;
            case QWebEngineLoadingInfo::LoadSucceededStatus: out.status = webengine::LoadingInfo::Succeeded; break;
            case QWebEngineLoadingInfo::LoadFailedStatus: out.status = webengine::LoadingInfo::Failed; break;
            }
            out.url = info.url();
            out.isErrorPage = info.isErrorPage();
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) out.httpStatus = info.errorCode();
            Call("load", OnLoadingChanged, out);
        });
        // The request is never opened: the program decides what becomes of
        // the address. windowCloseRequested stays unconnected: a page cannot
        // close what shows it.
        connect(FPage, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            Call("new window", OnNewWindow, request.requestedUrl(), request.isUserInitiated());
        });
    }

    ~ViewImpl() override {
        // The page outlives this body (it is a child, freed by QObject), and
        // the program's callbacks go first: none of its late events may
        // reach them.
        FPage->Detach();
        disconnect(FPage, nullptr, this, nullptr);
    }

    QWidget* Widget() override { return this; }
    void Load(const QUrl& Address) override { FPage->load(Address); }
    QUrl Url() const override { return FPage->url(); }
    QUrl RequestedUrl() const override { return FPage->requestedUrl(); }
    QString Title() const override { return FPage->title(); }
    void Trigger(webengine::PageAction Action) override {
        switch (Action) {
        case webengine::PageAction::Back: FPage->Go(-1); break;
        case webengine::PageAction::Forward: FPage->Go(1); break;
        case webengine::PageAction::Reload: FPage->triggerAction(QWebEnginePage::Reload); break;
        case webengine::PageAction::Stop: FPage->triggerAction(QWebEnginePage::Stop); break;
        }
    }
    bool CanGoBack() const override { return FPage->PageEntry(-1) >= 0; }
    bool CanGoForward() const override { return FPage->PageEntry(1) >= 0; }
    QString DefaultTextEncoding() const override { return FPage->settings()->defaultTextEncoding(); }
    void SetDefaultTextEncoding(const QString& Encoding) override {
        FPage->settings()->setDefaultTextEncoding(Encoding);
    }
    void RunScript(const QString& Script, std::function<void(const QVariant&)> Done) override {
        QPointer<QWebEnginePage> alive(FPage);
        FPage->runJavaScript(Script, QWebEngineScript::ApplicationWorld, [alive, Done](const QVariant& v) {
            if (alive) Call("script", Done, v);
        });
    }
    void ToHtml(std::function<void(const QString&)> Done) override {
        QPointer<QWebEnginePage> alive(FPage);
        FPage->toHtml([alive, Done](const QString& html) {
            if (alive) Call("document", Done, html);
        });
    }
    void SetRequestFilter(std::function<bool(const QUrl&)> Allows) override {
        FAllowsRequest = std::move(Allows);
        if (FAllowsRequest) FPage->FilterRequests();
    }

    // A request the program's filter cannot answer does not go.
    bool AllowsRequest(const QUrl& Address) {
        if (!FAllowsRequest) return true;
        try {
            return FAllowsRequest(Address);
        } catch (const std::exception& e) {
            qWarning("Browser request step failed: %s", e.what());
        } catch (...) {
            qWarning("Browser request step failed");
        }
        return false;
    }

    // Only a certificate whose one fault is an authority the engine does
    // not know goes to the program; whatever else is wrong with it stays
    // refused.
    bool TrustsUnknownAuthority(const QWebEngineCertificateError& Error) {
        if (!OnUnknownAuthority || !Error.isOverridable() ||
            Error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid)
            return false;
        QList<QByteArray> chain;
        for (const QSslCertificate& c : Error.certificateChain()) chain << c.toDer();
        if (chain.isEmpty()) return false;
        try {
            return OnUnknownAuthority(Error.url(), chain);
        } catch (const std::exception& e) {
            qWarning("Browser certificate step failed: %s", e.what());
        } catch (...) {
            qWarning("Browser certificate step failed");
        }
        return false;
    }

    bool AcceptNavigation(const QUrl& Address, QWebEnginePage::NavigationType Type, bool MainFrame) {
        if (!OnNavigation) return true;
        webengine::NavigationKind kind = webengine::NavigationKind::Other;
        if (Type == QWebEnginePage::NavigationTypeLinkClicked) kind = webengine::NavigationKind::LinkClicked;
        else if (Type == QWebEnginePage::NavigationTypeFormSubmitted) kind = webengine::NavigationKind::FormSubmitted;
        try {
            return OnNavigation(Address, kind, MainFrame);
        } catch (const std::exception& e) {
            qWarning("Browser navigation step failed: %s", e.what());
        } catch (...) {
            qWarning("Browser navigation step failed");
        }
        return true;
    }

private:
    PageImpl* FPage = nullptr;
    std::function<bool(const QUrl&)> FAllowsRequest;
};

// Runs on the main thread (as every interceptor since Qt 6), before the
// request leaves; a page whose view is gone loads nothing more.
class RequestFilter final : public QWebEngineUrlRequestInterceptor {
public:
    RequestFilter(PageImpl* Page, std::function<bool(const QUrl&)> Allows)
        : QWebEngineUrlRequestInterceptor(Page), FAllows(std::move(Allows)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& Info) override {
        if (!FAllows(Info.requestUrl())) Info.block(true);
    }

private:
    std::function<bool(const QUrl&)> FAllows;
};

PageImpl::PageImpl(QWebEngineProfile* Profile, const webengine::PageRules& Rules, ViewImpl* View)
    : QWebEnginePage(Profile, View), FView(View), FRules(Rules) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& e) {
        QWebEngineCertificateError error = e;
        if (FView && FView->TrustsUnknownAuthority(error)) error.acceptCertificate();
        else error.rejectCertificate();
    });
    // A null authenticator cancels the request.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* auth) { *auth = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* auth, const QString&) { *auth = QAuthenticator(); });
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, Rules.scriptsOpenWindows);
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, Rules.errorPages);
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    QWebEngineScript silent;
    silent.setName(QStringLiteral("zyn-silent-file-player"));
    silent.setSourceCode(QString::fromLatin1(kSilentFilePlayer));
    silent.setInjectionPoint(QWebEngineScript::DocumentCreation);
    silent.setWorldId(QWebEngineScript::ApplicationWorld);
    silent.setRunsOnSubFrames(false);
    scripts().insert(silent);
    connect(this, &QWebEnginePage::loadFinished, this, [this] { LeaveFilePlayer(); });
}

void PageImpl::FilterRequests() {
    if (FFilter) return;
    // The page's own interceptor, its child: it sees this page's requests
    // alone and goes with it.
    FFilter = new RequestFilter(this, [this](const QUrl& Url) { return FView && FView->AllowsRequest(Url); });
    setUrlRequestInterceptor(FFilter);
}

void PageImpl::LeaveFilePlayer() {
    // Whatever the load's outcome: the engine reports a file it plays as a
    // failed load, its player having taken the file over.
    const QUrl shown = url();
    QPointer<PageImpl> alive(this);
    runJavaScript(QString::fromLatin1(kIsFilePlayer), QWebEngineScript::ApplicationWorld,
                  [alive, shown](const QVariant& IsFile) {
                      if (!alive || !IsFile.toBool() || alive->url() != shown) return;
                      // Silent at once: the player stops fetching.
                      alive->runJavaScript(QStringLiteral(
                                               "document.querySelectorAll('audio,video').forEach(function(m){m.pause();"
                                               "m.removeAttribute('src');m.querySelectorAll('source').forEach("
                                               "function(s){s.remove();});m.load();})"),
                                           QWebEngineScript::ApplicationWorld);
                      // Told first, while the page still shows the file;
                      // whoever hears may load another page, or drop the view.
                      if (auto* profile = dynamic_cast<ProfileImpl*>(alive->profile())) profile->RefuseFile(shown);
                      if (!alive || alive->url() != shown) return;
                      alive->FFilesLeft.insert(shown);
                      // Back to the page the link was on; a tab that opened
                      // on the file is left empty.
                      if (alive->PageEntry(-1) >= 0) alive->Go(-1);
                      else alive->setHtml(QString());
                  });
}

int PageImpl::PageEntry(int Step) const {
    QWebEngineHistory* h = history();
    if (!h) return -1;
    for (int i = h->currentItemIndex() + Step; i >= 0 && i < h->count(); i += Step)
        if (!FFilesLeft.contains(h->itemAt(i).url())) return i;
    return -1;
}

void PageImpl::Go(int Step) {
    const int entry = PageEntry(Step);
    if (entry >= 0) history()->goToItem(history()->itemAt(entry));
}

bool PageImpl::acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool IsMainFrame) {
    return FView ? FView->AcceptNavigation(Url, Type, IsMainFrame) : false;
}

class EngineImpl final : public webengine::Engine {
public:
    webengine::Profile* NewProfile(const QString& StorageName, const QString& Folder, QObject* Parent) override {
        if (StorageName.isEmpty()) return new ProfileImpl(Parent);
        return new ProfileImpl(StorageName, Folder, Parent);
    }
    webengine::View* NewView(webengine::Profile* OnProfile, const webengine::PageRules& Rules,
                             QWidget* Parent) override {
        QWebEngineProfile* profile =
            OnProfile ? static_cast<ProfileImpl*>(OnProfile) : QWebEngineProfile::defaultProfile();
        return new ViewImpl(profile, Rules, Parent);
    }
};

}  // namespace

extern "C" Q_DECL_EXPORT webengine::Engine* ZynWebEngineCreate(int Version) {
    if (Version != webengine::kInterfaceVersion) return nullptr;
    static EngineImpl engine;
    return &engine;
}
