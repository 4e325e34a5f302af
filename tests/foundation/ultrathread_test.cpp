// Callback threads and hidden message windows.
#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/messagewindow.h"
#include "foundation/ultrathread.h"
#include "support/eventwait.h"

namespace {

// The application object lives on the thread that created it, so its thread() is the one the
// callbacks are compared with. A QCoreApplication must exist before this is called, since
// instance() is null without one.
QThread* MainThread() { return QCoreApplication::instance()->thread(); }

// The lambdas append their index on the main thread while the worker waits inside Synchronize, so
// a plain vector and bool are enough. The sequence 0 to 49 shows that no call was lost, doubled or
// reordered.
TEST(UltraThread, SynchronisedCallsRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    bool allOnMain = true;
    std::atomic<bool> done{false};
    TUltraThread t;
    t.OnExecute = [&](TUltraThread* self) {
        for (int i = 0; i < 50 && !self->Terminated(); ++i) {
            const bool ran = self->Synchronize([&, i] {
                allOnMain = allOnMain && QThread::currentThread() == MainThread();
                order.push_back(i);
            });
            // A false result means the lambda did not run, so the body stops here instead of going
            // on with a gap in the sequence.
            if (!ran) return;
        }
    };
    t.OnTerminate = [&](TUltraThread*) {
        // The same flag covers OnTerminate, so one callback of either kind on a wrong thread makes
        // the final check fail.
        allOnMain = allOnMain && QThread::currentThread() == MainThread();
        done = true;
    };
    t.Resume();
    // The callback that sets done is itself expected on this thread, so the wait has to let
    // main-thread calls run while it polls.
    ASSERT_TRUE(zyntest::WaitFor([&] { return done.load(); }, 60000));
    // An ASSERT, because the loop below reads order up to index 49 and would run past the end of a
    // shorter vector.
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

// The worker's loop ends only once Terminated() is true, and the stop may land inside a call or
// between two calls. Twenty rounds give both cases a chance to occur.
TEST(UltraThread, StoppingAWorkerBlockedInASynchronisedCallReturns) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> calls{0};
        std::atomic<bool> lastCallRefused{false};
        int ranOnMain = 0;
        auto t = std::make_unique<TUltraThread>();
        t->OnExecute = [&](TUltraThread* self) {
            while (!self->Terminated()) {
                // Counted before Synchronize is entered, so a refused call is included. The
                // arithmetic at the end of the round depends on that.
                ++calls;
                if (!self->Synchronize([&] { ++ranOnMain; })) lastCallRefused = true;
            }
        };
        t->Resume();
        // Let a few calls through, then stop without serving the next one.
        ASSERT_TRUE(zyntest::WaitFor([&] { return ranOnMain >= 3; }, 60000));
        // ranOnMain changes only on this thread, so the snapshot stays exact until the stop
        // sequence itself serves a call.
        const int before = ranOnMain;
        t->Terminate();
        t->WaitFor();
        EXPECT_TRUE(t->isFinished());
        // The thread is freed first and events are pumped afterwards, so that a call still left in
        // the queue would run now and show up in the counts.
        t.reset();
        QCoreApplication::processEvents();
        // The cancelled call never runs, not even later.
        EXPECT_LE(ranOnMain - before, 1);
        EXPECT_GE(calls.load(), ranOnMain);
        // Each call either ran or was refused, and at most the last one is refused. With 4 calls
        // begun and 3 run the difference is 1 and the flag must be set; with 4 and 4 it is 0.
        EXPECT_EQ(calls.load() - ranOnMain, lastCallRefused ? 1 : 0);
    }
}

// The calls need the very thread that is blocked in WaitFor. WaitFor must therefore run them
// itself, or both sides would wait for each other.
TEST(UltraThread, WaitForServesTheWorkersCallsWithoutTheEventLoop) {
    std::vector<int> order;
    TUltraThread t;
    t.OnExecute = [&](TUltraThread* self) {
        for (int i = 0; i < 10; ++i) self->Synchronize([&, i] { order.push_back(i); });
    };
    t.Resume();
    t.WaitFor();
    ASSERT_EQ(order.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(order[i], i);
}

TEST(UltraThread, ExceptionsAreCaughtAndKept) {
    TUltraThread t;
    t.OnExecute = [](TUltraThread*) { throw std::runtime_error("body failed"); };
    t.Resume();
    t.WaitFor();
    // Read after WaitFor, when the body has ended. The message is the what() text of the exception
    // that left OnExecute.
    EXPECT_TRUE(t.FatalException() != nullptr);
    EXPECT_EQ(t.FatalMessage(), QStringLiteral("body failed"));

    // An exception of a synchronised call comes back to the worker.
    QString seen;
    TUltraThread u;
    u.OnExecute = [&](TUltraThread* self) {
        try {
            // Thrown on the main thread, but Synchronize rethrows it in the worker, where the
            // catch below picks it up.
            self->Synchronize([] { throw std::runtime_error("main side failed"); });
        } catch (const std::exception& e) {
            seen = QString::fromLatin1(e.what());
        }
    };
    u.Resume();
    u.WaitFor();
    EXPECT_EQ(seen, QStringLiteral("main side failed"));
    // The body handled the exception itself, so nothing left OnExecute and nothing is recorded as
    // fatal.
    EXPECT_TRUE(u.FatalException() == nullptr);
}

// The usual owner frees its thread from OnTerminate, with a handler that
// still uses what it captured afterwards.
TEST(UltraThread, OwnerMayFreeTheThreadFromOnTerminate) {
    auto thread = std::make_unique<TUltraThread>();
    auto note = std::make_shared<std::vector<QString>>();
    bool done = false;
    thread->OnExecute = [](TUltraThread*) {};
    // The owner's pointer is captured by reference so the handler can reset it, while note is
    // captured by value. That copy makes a second owner, and the use count falls back to 1 only
    // when the handler is destroyed.
    thread->OnTerminate = [&thread, note, &done](TUltraThread* sender) {
        // The comparison has to come before the reset, while both pointers are valid. arg()
        // renders true as 1, hence the expected "terminated 1".
        note->push_back(QStringLiteral("terminated %1").arg(sender == thread.get()));
        // This destroys the object whose handler is running. The next two lines still read
        // captured variables, so the callable has to outlive the thread object, and sender must
        // not be used from here on.
        thread.reset();
        note->push_back(QStringLiteral("freed"));
        done = true;
    };
    thread->Resume();
    ASSERT_TRUE(zyntest::WaitFor([&] { return done; }, 60000));
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(*note, (std::vector<QString>{QStringLiteral("terminated 1"), QStringLiteral("freed")}));
    EXPECT_EQ(note.use_count(), 1);  // the handler's copy went with it
}

// An idle-priority thread stays in the normal class at the weakest
// niceness: in the idle class it gets almost no time while every core is
// busy, and the main thread waits as long for anything it holds.
TEST(UltraThread, TheIdlePriorityIsTheWeakestNicenessOfTheNormalClass) {
    struct Case {
        const char* name;
        bool setWhileRunning;
    } cases[] = {{"set before the start", false}, {"set while it runs", true}};
    // On Linux, getpriority with a thread id reads the niceness of that one thread. The value is
    // kept to show at the end that only the workers were changed.
    const int callerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    for (const Case& c : cases) {
        // Niceness runs from -20 to 19, so -100 cannot be mistaken for a value that was read.
        std::atomic<int> policy{-1}, nice{-100};
        QSemaphore set, checked;
        TUltraThread t;
        if (!c.setWhileRunning) t.SetPriority(QThread::IdlePriority);
        t.OnExecute = [&](TUltraThread*) {
            // Holds the body back until the priority has been set from outside; otherwise it could
            // read the old niceness.
            if (c.setWhileRunning) set.acquire();
            policy = sched_getscheduler(0);
            errno = 0;
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
            checked.release();
        };
        t.Resume();
        if (c.setWhileRunning) {
            // Wait until the body runs, so the priority is set from outside.
            while (!t.isRunning()) QThread::yieldCurrentThread();
            // isRunning() can turn true before the body is entered, so the pause gives the body
            // time to reach the semaphore. The order of setting and reading rests on the
            // semaphore, not on this delay.
            QThread::msleep(20);
            t.SetPriority(QThread::IdlePriority);
            set.release();
        }
        ASSERT_TRUE(checked.tryAcquire(1, 10000)) << c.name;
        t.WaitFor();
        EXPECT_EQ(policy.load(), SCHED_OTHER) << c.name;
        // 19 is the largest niceness Linux accepts. Priority() must still answer IdlePriority,
        // although the system sees the normal class.
        EXPECT_EQ(nice.load(), 19) << c.name;
        EXPECT_EQ(t.Priority(), QThread::IdlePriority) << c.name;
    }
    // The caller keeps its own priority.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), callerNice);
}

TEST(UltraThread, NeverResumedOrEmptyThreadsStopAtOnce) {
    {
        // Without a Resume no body ever starts, so WaitFor must return at once, and the thread
        // still counts as suspended afterwards.
        TUltraThread t;
        t.Terminate();
        t.WaitFor();
        EXPECT_TRUE(t.Suspended());
    }
    {
        // The usual stop sequence on a never-resumed thread.
        bool ran = false;
        TUltraThread t;
        t.OnExecute = [&](TUltraThread* self) { ran = !self->Terminated(); };
        if (t.Suspended()) t.Resume();
        t.Terminate();
        t.WaitFor();
        // Terminate follows Resume directly, so the body may or may not get to run; either way the
        // thread must no longer be running.
        EXPECT_TRUE(t.isFinished() || !t.isRunning());
        (void)ran;
    }
    {
        TUltraThread t;  // no OnExecute
        t.Resume();
        t.WaitFor();
        EXPECT_TRUE(t.isFinished());
    }
    {
        // No method: nothing to run, on either side.
        TUltraThread t;
        EXPECT_FALSE(t.Synchronize(nullptr));
        // Starts as true, so the check passes only if the worker really received false.
        bool workerSide = true;
        t.OnExecute = [&](TUltraThread* self) { workerSide = self->Synchronize(nullptr); };
        t.Resume();
        t.WaitFor();
        EXPECT_FALSE(workerSide);
    }
}

// Names are compared without regard to case, and registered numbers start at 0xC000, as on
// Windows. Both windows below have an empty name and receive the same number, so only the window a
// message was posted to decides which vector it reaches.
TEST(MessageWindow, SameNameSameNumberEachWindowItsOwnMessages) {
    const unsigned a = RegisterWindowMessage(QStringLiteral("Test_NotifyDone"));
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("Test_NotifyDone")), a);
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("test_notifydone")), a);
    EXPECT_NE(RegisterWindowMessage(QStringLiteral("Test_Other")), a);
    EXPECT_GE(a, 0xC000u);

    std::vector<quintptr> first, second;
    TUltraMessageWindow w1(QString(), [&](TMessage& m) {
        if (m.Msg == a) first.push_back(m.WParam);
    });
    TUltraMessageWindow w2(QString(), [&](TMessage& m) {
        if (m.Msg == a) second.push_back(m.WParam);
    });
    for (quintptr i = 1; i <= 5; ++i) w1.PostMessage(a, i);
    w2.PostMessage(a, 99);
    EXPECT_TRUE(first.empty());  // posted: handled later
    ASSERT_TRUE(zyntest::WaitFor([&] { return first.size() == 5 && second.size() == 1; }, 60000));
    EXPECT_EQ(first, (std::vector<quintptr>{1, 2, 3, 4, 5}));
    EXPECT_EQ(second, std::vector<quintptr>{99});
}

// The message is still queued when its window is destroyed. Events are pumped twice, so a delivery
// that needs a second pass would be noticed too. The pointer must not be used after
// DestroyMessageWindow.
TEST(MessageWindow, MessagePostedBeforeDestructionIsNeverHandled) {
    const unsigned msg = RegisterWindowMessage(QStringLiteral("Test_Late"));
    int handled = 0;
    auto* w = CreateMessageWindow(QStringLiteral("TestWindow"), [&](TMessage&) { ++handled; });
    w->PostMessage(msg);
    DestroyMessageWindow(w);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST(MessageWindow, SendFromAWorkerWaitsForTheResultAndIsCancelledByStop) {
    const unsigned msg = RegisterWindowMessage(QStringLiteral("Test_FindFile"));
    // Declared before both threads and so destroyed after them, which keeps the window alive for
    // as long as a worker may send to it.
    TUltraMessageWindow w(QString(), [&](TMessage& m) { m.Result = static_cast<qintptr>(m.WParam) * 2; });
    qintptr answer = 0;
    TUltraThread t;
    // SendMessage returns the Result set by the handler, here 21 * 2 = 42. The plain variable is
    // read only after the thread has finished.
    t.OnExecute = [&](TUltraThread*) { answer = w.SendMessage(msg, 21); };
    t.Resume();
    ASSERT_TRUE(zyntest::WaitFor([&] { return t.isFinished(); }, 60000));
    EXPECT_EQ(answer, 42);

    // A worker that keeps sending is stopped while nobody serves it.
    std::atomic<int> sent{0};
    TUltraThread u;
    u.OnExecute = [&](TUltraThread* self) {
        while (!self->Terminated()) {
            w.SendMessage(msg, 1);
            ++sent;
        }
    };
    u.Resume();
    // Three completed sends show that the worker is cycling, so the stop is likely to meet it
    // inside a send.
    ASSERT_TRUE(zyntest::WaitFor([&] { return sent.load() >= 3; }, 60000));
    u.Terminate();
    u.WaitFor();
    EXPECT_TRUE(u.isFinished());
}

}  // namespace
