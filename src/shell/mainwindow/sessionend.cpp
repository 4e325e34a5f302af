#include "shell/mainwindow/sessionend.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_writeFd = -1;

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (g_writeFd >= 0) [[maybe_unused]]
        auto n = ::write(g_writeFd, &byte, 1);
    errno = saved;
}
}  // namespace

unsigned TKvoSessionEndWatcher::SignalBit(int Signal) { return 1u << Signal; }

TKvoSessionEndWatcher::TKvoSessionEndWatcher(QObject* Parent) : QObject(Parent) {}

TKvoSessionEndWatcher::~TKvoSessionEndWatcher() {
    if (FInstalled) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        for (int sig : {SIGINT, SIGQUIT})
            if (!(FKeptIgnored & SignalBit(sig))) std::signal(sig, SIG_DFL);
    }
    FNotifier.reset();
    if (FReadFd >= 0) ::close(FReadFd);
    if (FInstalled && g_writeFd >= 0) {
        ::close(g_writeFd);
        g_writeFd = -1;
    }
}

bool TKvoSessionEndWatcher::Install() {
    if (FInstalled) return true;
    if (g_writeFd >= 0) return false;  // one watcher per process
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    FReadFd = fds[0];
    g_writeFd = fds[1];
    FNotifier = std::make_unique<QSocketNotifier>(FReadFd, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] { SignalArrived(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Ctrl-C (and Ctrl-\) in the terminal the program was started from ends
    // it as its own Exit does. The handler gives way to the default at once,
    // so a second one while the shutdown runs ends the process there and
    // then. A program started with them ignored (in the background of a
    // script) keeps ignoring them, as the shell meant.
    struct sigaction interactive = sa;
    interactive.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int sig : {SIGINT, SIGQUIT}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            FKeptIgnored |= SignalBit(sig);
            continue;
        }
        sigaction(sig, &interactive, nullptr);
    }
    // The session manager's question comes at checkpoints too, and a
    // log-off may still be cancelled after it: nothing ends here.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (OnSessionQuery) OnSessionQuery();
        });
        app->installEventFilter(this);
    }
    FInstalled = true;
    return true;
}

bool TKvoSessionEndWatcher::eventFilter(QObject* Watched, QEvent* Event) {
    // The session really ends (or the application is told to quit): the
    // data are saved before the windows are closed. The event goes on, so a
    // shutdown that stopped before ending the process still closes them.
    if (Event->type() == QEvent::Quit && Watched == QCoreApplication::instance() && OnSessionEnd) OnSessionEnd();
    return false;
}

void TKvoSessionEndWatcher::SignalArrived() {
    char buffer[16];
    while (::read(FReadFd, buffer, sizeof buffer) > 0) {
    }
    if (OnSessionEnd) OnSessionEnd();
}
