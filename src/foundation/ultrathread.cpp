/*
 * Runs one worker body on its own thread and lets it hand closures to the main thread, blocking
 * until the call is done or withdrawn. A call goes both into a shared queue and into the
 * application's event loop; whichever gets to it first, the loop or a main thread sitting in
 * WaitFor, claims it under the mutex, and the other finds it taken. Terminate withdraws what is
 * still queued, which releases the blocked worker. When the body ends, run raises a flag under the
 * same mutex, and that ends the loop in WaitFor.
 */
#include "foundation/ultrathread.h"

#include <QCoreApplication>
#include <QtDebug>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

// A call goes from Pending to Running to Done, or from Pending to Cancelled, and changes state
// only under the mutex of Calls. Leaving Pending is the claim that keeps the method from running
// twice.
struct TUltraThread::SyncCall {
    enum State { Pending, Running, Done, Cancelled };
    std::function<void()> method;
    State state = Pending;
    std::exception_ptr error;
};

struct TUltraThread::Calls {
    // Standard primitives, so that ThreadSanitizer sees every wait.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<SyncCall>> queue;  // posted, not yet taken
    bool bodyDone = false;

    // Runs a call on the main thread unless it was cancelled or taken.
    void Run(const std::shared_ptr<SyncCall>& call) {
        {
            std::unique_lock lock(mutex);
            if (call->state != SyncCall::Pending) return;
            call->state = SyncCall::Running;
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (*it == call) {
                    queue.erase(it);
                    break;
                }
            }
        }
        // The method runs with the mutex released, so it may itself call Terminate, which takes
        // the same non-recursive mutex.
        std::exception_ptr error;
        try {
            call->method();
        } catch (...) {
            error = std::current_exception();
        }
        std::unique_lock lock(mutex);
        call->error = error;
        call->state = SyncCall::Done;
        changed.notify_all();
    }

    // Reaches only calls still queued. One that is Running has left the queue, so its worker keeps
    // waiting until the method has finished.
    void CancelAll() {
        std::unique_lock lock(mutex);
        for (const auto& c : queue) c->state = SyncCall::Cancelled;
        queue.clear();
        changed.notify_all();
    }
};

namespace {

thread_local TUltraThread* t_current = nullptr;

bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString TextOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromLocal8Bit(ex.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

}  // namespace

TUltraThread::TUltraThread(TUltraComponent* Owner) : QThread(nullptr), FCalls(std::make_shared<Calls>()) {
    Q_UNUSED(Owner);
    // Queued, so the handler runs in the thread this object belongs to, not in the ending worker.
    // If the object is destroyed first, the pending event goes with it and OnTerminate is not
    // called.
    connect(
        this, &QThread::finished, this,
        [this] {
            if (!OnTerminate) return;
            // A copy: the owner may free the thread (and so this handler) from it.
            const auto handler = OnTerminate;
            try {
                handler(this);
            } catch (...) {
                qWarning("TUltraThread: OnTerminate raised: %s", qPrintable(TextOf(std::current_exception())));
            }
        },
        Qt::QueuedConnection);
}

TUltraThread::~TUltraThread() {
    // A QThread must not be destroyed while it runs, so a started one is stopped and joined first.
    if (FStarted) {
        Terminate();
        WaitFor();
    }
}

namespace {

// The weakest niceness: the thread still takes its turns on a busy core,
// so whatever it holds is let go soon.
constexpr int kIdleNice = 19;

void MakeIdle(int ThreadId) {
    // On Linux this acts on the single thread with that id. An id of 0 would mean the caller, so a
    // body that has not stored its id yet is skipped; it applies the priority itself in run.
    if (ThreadId > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId), kIdleNice);
}

}  // namespace

void TUltraThread::SetPriority(QThread::Priority value) {
    FPriority.store(value);
    if (!FStarted || !isRunning()) return;
    if (value == QThread::IdlePriority) MakeIdle(FThreadId.load());
    else setPriority(value);
}

void TUltraThread::Resume() {
    if (FStarted) return;
    FStarted = true;
    // The idle priority is set by the thread itself as it begins.
    const QThread::Priority priority = FPriority.load();
    start(priority == QThread::IdlePriority ? QThread::InheritPriority : priority);
}

void TUltraThread::Terminate() {
    // The flag goes up before the queue is cleared. Synchronize tests it under the mutex, so a
    // call is either queued in time to be cancelled here or sees the flag and is refused.
    FTerminated.store(true);
    FCalls->CancelAll();
}

void TUltraThread::Abandon(std::unique_ptr<TUltraThread> Thread) {
    if (!Thread) return;
    Thread->Terminate();
    if (!Thread->FStarted || Thread->isFinished()) return;  // freed here, nothing to wait for
    TUltraThread* t = Thread.release();
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    // Ended between the look and the connection: its signal was missed.
    // (A second deleteLater is harmless.)
    if (t->isFinished()) t->deleteLater();
}

void TUltraThread::WaitFor() {
    if (!FStarted || QThread::currentThread() == this) return;
    if (OnMainThread()) {
        // Serve this worker's synchronised calls while it finishes, so a body
        // that still synchronises cannot hang the main thread.
        for (;;) {
            std::shared_ptr<SyncCall> next;
            {
                std::unique_lock lock(FCalls->mutex);
                if (FCalls->bodyDone) break;
                if (FCalls->queue.empty()) {
                    FCalls->changed.wait(lock);
                    continue;
                }
                next = FCalls->queue.front();
            }
            FCalls->Run(next);
        }
    }
    // bodyDone is set just before run returns, so the thread itself still has to be joined.
    wait();
}

bool TUltraThread::Synchronize(const std::function<void()>& method) {
    if (!method) return false;
    if (OnMainThread()) {
        method();
        return true;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    auto call = std::make_shared<SyncCall>();
    call->method = method;
    {
        std::unique_lock lock(FCalls->mutex);
        if (FTerminated.load()) return false;
        FCalls->queue.push_back(call);
        FCalls->changed.notify_all();
    }
    std::shared_ptr<Calls> calls = FCalls;
    QMetaObject::invokeMethod(
        app, [calls, call] { calls->Run(call); }, Qt::QueuedConnection);
    // Running is waited out as well, because the method may use variables on this worker's stack.
    std::unique_lock lock(FCalls->mutex);
    while (call->state == SyncCall::Pending || call->state == SyncCall::Running) FCalls->changed.wait(lock);
    if (call->state == SyncCall::Cancelled) return false;
    if (call->error) {
        std::exception_ptr e = call->error;
        lock.unlock();
        std::rethrow_exception(e);
    }
    return true;
}

TUltraThread* TUltraThread::Current() { return t_current; }

void TUltraThread::Execute() {
    if (OnExecute) OnExecute(this);
}

void TUltraThread::run() {
    t_current = this;
    FThreadId.store(static_cast<int>(syscall(SYS_gettid)));
    if (FPriority.load() == QThread::IdlePriority) MakeIdle(FThreadId.load());
    try {
        Execute();
    } catch (...) {
        // Written before bodyDone is set under the mutex, so both fields are complete for a main
        // thread that has come back from WaitFor.
        FFatal = std::current_exception();
        FFatalText = TextOf(FFatal);
        qWarning("TUltraThread: the thread body raised: %s", qPrintable(FFatalText));
    }
    t_current = nullptr;
    std::unique_lock lock(FCalls->mutex);
    FCalls->bodyDone = true;
    FCalls->changed.notify_all();
}

#include "moc_ultrathread.cpp"
