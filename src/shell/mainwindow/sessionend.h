#pragma once
// The end of the user's session reaches the program in two steps. The
// session manager first asks (commitDataRequest): at a log-off, which may
// still be cancelled, and at every checkpoint of a running session, so the
// question only reaches OnSessionQuery. The session really ends with the
// session manager's last word, which Qt turns into the application's quit
// event, or with SIGTERM or SIGHUP: those reach OnSessionEnd. So do SIGINT
// and SIGQUIT (Ctrl-C and Ctrl-\ in the terminal the program runs in): the
// program ends as its own Exit ends it, its data saved; a second one ends
// the process at once. The signals are turned into an event of the main
// loop through a self-pipe (the handler only writes one byte), so the
// shutdown never runs inside a signal handler. Both run on the main thread,
// OnSessionEnd at most once per signal.
#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class TKvoSessionEndWatcher : public QObject {
public:
    explicit TKvoSessionEndWatcher(QObject* Parent = nullptr);
    ~TKvoSessionEndWatcher() override;
    // Installs the handlers of SIGTERM, SIGHUP, SIGINT and SIGQUIT (the last
    // two not when the process was started ignoring them) and watches the
    // application's commitDataRequest and quit event. False when the pipe
    // cannot be made.
    bool Install();
    std::function<void()> OnSessionQuery;
    std::function<void()> OnSessionEnd;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void SignalArrived();
    std::unique_ptr<QSocketNotifier> FNotifier;
    static unsigned SignalBit(int Signal);
    int FReadFd = -1;
    bool FInstalled = false;
    // The interactive signals the process was started ignoring.
    unsigned FKeptIgnored = 0;
};
