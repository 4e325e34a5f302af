// The change-notification and idle registries: who is called, in which
// order, with which Sender, and when the idle handlers run.
#include "foundation/kvonotifyman.h"
#include "foundation/ultraexception.h"
#include "foundation/ultraidleman.h"
#include "support/eventwait.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Call {
    std::string who;
    void* sender;
};

TEST(NotifyMan, CallsEveryHandlerOnceInOrderWithItsOwnSender) {
    TKvoNotifyMan man;
    int first = 0, second = 0;
    std::vector<Call> calls;
    man.AddFileChangeHandler(&first, [&](void* s) { calls.push_back({"first", s}); });
    man.AddFileChangeHandler(&second, [&](void* s) { calls.push_back({"second", s}); });

    man.NotifyFileChanges();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].who, "first");
    EXPECT_EQ(calls[0].sender, &first);
    EXPECT_EQ(calls[1].who, "second");
    EXPECT_EQ(calls[1].sender, &second);

    man.NotifyFileChanges();
    EXPECT_EQ(calls.size(), 4u);
}

TEST(NotifyMan, EmptyRegistryAndEmptyHandlerDoNothing) {
    TKvoNotifyMan man;
    man.NotifyFileChanges();
    man.AddFileChangeHandler(nullptr, nullptr);
    man.NotifyFileChanges();
    EXPECT_EQ(man.FileChanges.size(), 1u);
    // A fresh event object speaks for itself until told otherwise.
    TKvoLocalEvent event;
    EXPECT_EQ(event.Sender, &event);
}

TEST(NotifyMan, RaisingHandlerDoesNotStopTheOthers) {
    TKvoNotifyMan man;
    int after = 0;
    man.AddFileChangeHandler(nullptr, [](void*) { throw EUltraException("broken"); });
    man.AddFileChangeHandler(nullptr, [](void*) { throw 42; });
    man.AddFileChangeHandler(nullptr, [&](void*) { ++after; });
    EXPECT_NO_THROW(man.NotifyFileChanges());
    EXPECT_EQ(after, 1);
}

TEST(NotifyMan, HandlerAddedDuringNotificationRunsFromTheNextOne) {
    TKvoNotifyMan man;
    int added = 0;
    man.AddFileChangeHandler(nullptr, [&](void*) {
        // Many, so the list has to grow while the notification walks it.
        for (int i = 0; i < 20; ++i) man.AddFileChangeHandler(nullptr, [&](void*) { ++added; });
    });
    man.NotifyFileChanges();
    EXPECT_EQ(added, 0);
    man.NotifyFileChanges();
    EXPECT_EQ(added, 20);
}

TEST(IdleMan, DispatchSkipsEmptySlotsAndPassesTheManager) {
    TUltraIdleMan man;
    std::vector<int> order;
    TUltraIdleMan* seen = nullptr;
    *man.AddHandler() = [&](TUltraIdleMan* s) {
        order.push_back(1);
        seen = s;
    };
    man.AddHandler();  // left empty by its caller
    *man.AddHandler() = [&](TUltraIdleMan*) { order.push_back(3); };

    man.DispatchIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_EQ(seen, &man);
    EXPECT_EQ(man.HandlerCount(), 3);

    man.ClearHandlers();
    EXPECT_EQ(man.HandlerCount(), 0);
    order.clear();
    man.DispatchIdle();
    EXPECT_TRUE(order.empty());
}

TEST(IdleMan, RaisingHandlerIsLoggedAndOthersRun) {
    TUltraIdleMan man;
    int ran = 0;
    *man.AddHandler() = [](TUltraIdleMan*) { throw EUltraException("broken"); };
    *man.AddHandler() = [&](TUltraIdleMan*) { ++ran; };
    EXPECT_NO_THROW(man.DispatchIdle());
    EXPECT_EQ(ran, 1);
}

TEST(IdleMan, HandlerAddedOrClearedDuringDispatch) {
    TUltraIdleMan man;
    int late = 0;
    *man.AddHandler() = [&](TUltraIdleMan* m) {
        for (int i = 0; i < 20; ++i) *m->AddHandler() = [&](TUltraIdleMan*) { ++late; };
    };
    man.DispatchIdle();
    EXPECT_EQ(late, 0);

    // A handler that clears every slot, its own included, finishes safely
    // and the rest of this dispatch is dropped with the slots.
    TUltraIdleMan clearing;
    int after = 0;
    *clearing.AddHandler() = [&](TUltraIdleMan* m) {
        m->ClearHandlers();
        ++after;
    };
    *clearing.AddHandler() = [&](TUltraIdleMan*) { ++after; };
    clearing.DispatchIdle();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(clearing.HandlerCount(), 0);
}

TEST(IdleMan, LoopRunInsideAHandlerDoesNotDispatchAgain) {
    TUltraIdleMan man;
    int depth = 0, deepest = 0, runs = 0;
    *man.AddHandler() = [&](TUltraIdleMan*) {
        ++runs;
        deepest = std::max(deepest, ++depth);
        if (runs == 1) zyntest::Pump(30);  // a local loop, as a modal dialog runs
        --depth;
    };
    EXPECT_TRUE(zyntest::WaitFor([&] { return runs >= 2; }, 60000));
    EXPECT_EQ(deepest, 1);
}

TEST(IdleMan, RunsWhenTheLoopGoesIdleAndNotWhileBusy) {
    TUltraIdleMan man;
    int idle = 0;
    *man.AddHandler() = [&](TUltraIdleMan*) { ++idle; };

    // Busy: a slot that works for a while, and event processing that never
    // waits, give no idle call.
    int idleDuringWork = -1;
    bool worked = false;
    QTimer::singleShot(0, [&] {
        const int before = idle;
        for (int i = 0; i < 200; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);  // never waits
        idleDuringWork = idle - before;
        worked = true;
    });
    ASSERT_TRUE(zyntest::WaitFor([&] { return worked; }, 60000));
    EXPECT_EQ(idleDuringWork, 0);

    // Idle: once the loop has nothing to do it calls the handler.
    idle = 0;
    EXPECT_TRUE(zyntest::WaitFor([&] { return idle > 0; }, 60000));

    // A destroyed manager is no longer called.
    auto gone = std::make_unique<TUltraIdleMan>();
    int goneCalls = 0;
    *gone->AddHandler() = [&](TUltraIdleMan*) { ++goneCalls; };
    EXPECT_TRUE(zyntest::WaitFor([&] { return goneCalls > 0; }, 60000));
    gone.reset();
    goneCalls = 0;
    idle = 0;
    EXPECT_TRUE(zyntest::WaitFor([&] { return idle > 2; }, 60000));
    EXPECT_EQ(goneCalls, 0);
}

}  // namespace
