#pragma once
// The program's one worker-thread class. Its body is an event handler of the
// component that owns the work (OnExecute), so no component needs a thread
// class of its own. Work that must happen on the main thread goes through
// Synchronize, which blocks the worker until the main thread has run it.
//
// Stopping never deadlocks: Terminate cancels the synchronised call the
// worker waits on (and every later one), so a main thread that then calls
// WaitFor gets the thread back promptly. WaitFor on the main thread also runs
// the synchronised calls this worker makes while it is being waited for
// (only those; the event loop is not pumped).
//
// An exception that escapes the body ends the thread; it is caught, logged
// and kept in FatalException, never let loose on the process.
#include <QString>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class TUltraComponent;

class TUltraThread : public QThread {
    Q_OBJECT
public:
    // Created suspended, with no OnExecute; the owner frees it (the Owner
    // argument is not used).
    explicit TUltraThread(TUltraComponent* Owner = nullptr);
    ~TUltraThread() override;

    // The body. Runs once on the new thread.
    std::function<void(TUltraThread* sender)> OnExecute;
    // Runs on the main thread after the body has returned.
    std::function<void(TUltraThread* sender)> OnTerminate;

    // Priority the thread gets when it starts (or at once when running).
    // The idle priority is the weakest niceness, not the scheduler's idle
    // class: a thread of that class gets a fifth of that share of a busy
    // core and is never let in ahead of others when it wakes, so whoever
    // waits on something it holds (a lock of the allocator, a shared
    // frame) waits that much longer. A thread once at the idle priority
    // stays there.
    void SetPriority(QThread::Priority value);
    QThread::Priority Priority() const { return FPriority.load(); }

    // Starts the suspended thread; nothing when it has already started.
    void Resume();
    bool Suspended() const { return !FStarted; }
    // Asks the body to stop and cancels the synchronised calls it waits on.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Waits until the body has returned (at once when never started).
    void WaitFor();
    // Terminates the thread and lets it end by itself, without waiting for
    // it: the object goes (on the main thread) once its body has returned.
    // For a body that touches nothing of its owner but through Synchronize
    // (cancelled from here on) and data it shares: a thread at idle
    // priority on a busy machine may get a core to notice the request only
    // seconds later, and the main thread must not stand still meanwhile.
    static void Abandon(std::unique_ptr<TUltraThread> Thread);

    // Runs `method` on the main thread and waits until it has run. Answers
    // false, without running it, when the call was cancelled by Terminate
    // (or the thread was already terminated, or there is no application
    // object). An exception raised by `method` is raised again here.
    // Called on the main thread, it runs `method` at once.
    bool Synchronize(const std::function<void()>& method);

    // The exception that ended the body, if any, and its text.
    std::exception_ptr FatalException() const { return FFatal; }
    QString FatalMessage() const { return FFatalText; }

    // The TUltraThread running the calling code, or none.
    static TUltraThread* Current();

protected:
    virtual void Execute();
    void run() override;

private:
    struct SyncCall;
    struct Calls;

    // Set from the owner's thread while the body may be starting, which
    // reads it: each stores its own and then reads the other's (both in
    // one order of all such accesses), so an idle priority set as the body
    // begins is applied by one of the two, whichever comes second.
    std::atomic<QThread::Priority> FPriority{QThread::InheritPriority};
    // The running body's kernel thread id, for a priority set from outside.
    std::atomic<int> FThreadId{0};
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    std::exception_ptr FFatal;
    QString FFatalText;
    // Shared with the queued calls, which may outlive this object.
    std::shared_ptr<Calls> FCalls;
};
