#pragma once
// The end of the user's session reaches the program two ways: the session
// manager's commitDataRequest, and SIGTERM or SIGHUP. The signals are turned
// into an event of the main loop through a self-pipe (the handler only
// writes one byte), so the shutdown never runs inside a signal handler.
// OnSessionEnd runs on the main thread, at most once per signal.
#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class TKvoSessionEndWatcher : public QObject {
public:
    explicit TKvoSessionEndWatcher(QObject* Parent = nullptr);
    ~TKvoSessionEndWatcher() override;
    // Installs the handlers of SIGTERM and SIGHUP and connects to the
    // application's commitDataRequest. False when the pipe cannot be made.
    bool Install();
    std::function<void()> OnSessionEnd;

private:
    void SignalArrived();
    std::unique_ptr<QSocketNotifier> FNotifier;
    int FReadFd = -1;
    bool FInstalled = false;
};
