#pragma once
// Hidden message windows: a component turns its asynchronous steps into
// ordered calls on the main thread by posting numbered messages to a hidden
// window of its own, which hands them to the component's handler there.
//
// A window is a QObject living on the main thread. Posting is a queued call
// (handled later, in posting order); sending is a direct call on the main
// thread, or, from another thread, a call that waits until the main thread
// has handled it. A send from a TUltraThread is cancelled when that thread is
// terminated, so stopping it never deadlocks. Messages still queued when the
// window is destroyed are dropped with it.
#include <QObject>
#include <QString>
#include <functional>

struct TMessage {
    unsigned Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0;
};

using TMessageHandler = std::function<void(TMessage& message)>;

// The number of a named message; equal names give equal numbers (0xC000 and
// up, as registered messages are numbered).
unsigned RegisterWindowMessage(const QString& name);

class TUltraMessageWindow : public QObject {
    Q_OBJECT
public:
    explicit TUltraMessageWindow(const QString& className = QString(), TMessageHandler handler = nullptr);
    ~TUltraMessageWindow() override;

    QString ClassName() const { return FClassName; }
    // The handler; without one every message gets Result 0.
    TMessageHandler Handler;

    // Queues the message; true when it was queued.
    bool PostMessage(unsigned msg, quintptr wParam = 0, qintptr lParam = 0);
    // Handles the message before returning and answers its Result (0 when a
    // send from a terminated thread was cancelled).
    qintptr SendMessage(unsigned msg, quintptr wParam = 0, qintptr lParam = 0);

    // The handler's dispatch, run on the main thread; exceptions are caught
    // and logged.
    qintptr Dispatch(unsigned msg, quintptr wParam, qintptr lParam);

private:
    QString FClassName;
};

// A message window without a form: the handler receives every message.
TUltraMessageWindow* CreateMessageWindow(const QString& className, TMessageHandler handler);
void DestroyMessageWindow(TUltraMessageWindow* window);
