#pragma once
// What the program asks of the browser engine, and nothing more.
//
// The engine is a hundred-odd megabytes of libraries that the dynamic loader
// would otherwise map and relocate before the first window shows, while most
// runs never open a web page. So every use of it goes through these small
// interfaces, implemented in the engine module (src/webengine, built as
// libzyn_webengine.so next to the program) that WebEngineModule::Get opens
// on first use. Neither the program nor its libraries link the engine.
//
// The classes are all inline or pure virtual and carry no Qt meta-object of
// their own, so the module needs no symbol of the program: program and module
// share only Qt's widget library and these headers. Main thread only.
#include "platform/webenginemodule.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace webengine {

// Raised with every incompatible change of these classes; the module
// refuses a program of another version.
constexpr int kInterfaceVersion = 3;

// What a main-frame or sub-frame navigation came from.
enum class NavigationKind { LinkClicked, FormSubmitted, Other };

enum class PageAction { Back, Forward, Reload, Stop };

// One step of a page load as the engine reports it.
struct LoadingInfo {
    enum Status { Started, Stopped, Succeeded, Failed };
    Status status = Started;
    QUrl url;
    bool isErrorPage = false;
    int httpStatus = 0;  // the HTTP status when the engine reports one as the error, else 0
};

// How a page behaves whatever it is told. Every page refuses permission
// requests, bad certificates (but see View::OnUnknownAuthority), HTTP and
// proxy logins and plug-ins, and drops its script console.
struct PageRules {
    bool scriptsOpenWindows = false;  // window.open without a user gesture
    bool errorPages = true;           // the engine's own page for a failed load
    bool scriptDialogs = true;        // alert, confirm and prompt (refused when off)
};

// A profile: cookies, cache and storage shared by the pages made on it.
// Pages must be deleted before their profile.
class Profile {
public:
    virtual ~Profile() = default;
    // The profile's QObject, for ownership and lifetime tracking.
    virtual QObject* Object() = 0;
    // Every download a page starts is cancelled; this hears of each, with
    // the address it was for.
    std::function<void(const QUrl& Url)> OnDownloadRefused;
};

// A page together with the widget that shows it. Widget() owns the page: the
// view goes with its widget (delete the widget, or let its parent do it).
class View {
public:
    virtual ~View() = default;
    virtual QWidget* Widget() = 0;

    virtual void Load(const QUrl& Url) = 0;
    virtual QUrl Url() const = 0;
    virtual QUrl RequestedUrl() const = 0;
    virtual QString Title() const = 0;
    // Back and Forward step to pages only: a file a link led to (refused,
    // see Profile::OnDownloadRefused) is passed over, and CanGoBack and
    // CanGoForward say whether a page lies that way.
    virtual void Trigger(PageAction Action) = 0;
    virtual bool CanGoBack() const = 0;
    virtual bool CanGoForward() const = 0;
    virtual QString DefaultTextEncoding() const = 0;
    virtual void SetDefaultTextEncoding(const QString& Encoding) = 0;
    // Runs a script in the page's isolated world (the page's own scripts
    // neither see nor change it); Done gets its result, later, on the main
    // thread, unless the view is gone by then.
    virtual void RunScript(const QString& Script, std::function<void(const QVariant&)> Done) = 0;
    // The document's HTML, later, unless the view is gone by then.
    virtual void ToHtml(std::function<void(const QString&)> Done) = 0;
    // Asked before each request of this page leaves (the page itself, its
    // frames, everything they load, their sockets) whether it may; one
    // refused never reaches the network. Without it every request may go
    // (and none waits for the program's answer). Set it before loading.
    virtual void SetRequestFilter(std::function<bool(const QUrl& Url)> Allows) = 0;

    // The engine's events; set the ones wanted, before loading.
    // Answers whether the navigation may go on; unset: it may.
    std::function<bool(const QUrl& Url, NavigationKind Kind, bool MainFrame)> OnNavigation;
    // A page asked for a new window; it is never opened (unset: dropped).
    std::function<void(const QUrl& Url, bool UserInitiated)> OnNewWindow;
    std::function<void()> OnLoadStarted;
    std::function<void(int Percent)> OnLoadProgress;
    std::function<void(bool Ok)> OnLoadFinished;
    std::function<void(const LoadingInfo& Info)> OnLoadingChanged;
    std::function<void(const QString& Title)> OnTitleChanged;
    std::function<void(const QUrl& Url)> OnUrlChanged;
    std::function<void(const QString& Url)> OnLinkHovered;
    // The engine refused a server's certificate only because no authority it
    // knows signed it: answers whether the program trusts it after all
    // (Chain: the certificates the server sent, DER, its own first). Unset,
    // or for any other fault of a certificate: refused.
    std::function<bool(const QUrl& Url, const QList<QByteArray>& Chain)> OnUnknownAuthority;
};

// The module's one object: makes profiles and views.
class Engine {
public:
    virtual ~Engine() = default;
    // A profile owned by Parent. An empty StorageName makes an
    // off-the-record profile (nothing reaches the disk); otherwise Folder,
    // when given, holds its storage and cache.
    virtual Profile* NewProfile(const QString& StorageName, const QString& Folder, QObject* Parent) = 0;
    // A view on Profile (null: the engine's default profile) in Parent.
    virtual View* NewView(Profile* OnProfile, const PageRules& Rules, QWidget* Parent) = 0;
};

}  // namespace webengine

// The module's one entry point: the engine for a program built against
// Version of these classes, or null when the versions differ. Called once.
extern "C" {
using ZynWebEngineCreateFn = webengine::Engine* (*)(int Version);
}

namespace webengine {
// The engine, the module opened on first use; null when it cannot be
// opened (Error, when given, then says why). Main thread only.
Engine* Get(QString* Error = nullptr);
}  // namespace webengine
