// Work shared with waiting threads: every slice runs once, helpers take
// slices while the owner is busy, a slice's exception reaches the owner only
// after every slice has ended, and lists checked in parallel are still
// checked before the lists that hold them.
#include "foundation/testkeyitem.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraitemobject.h"
#include "foundation/ultralinkmodule.h"
#include "foundation/ultralinkobject.h"
#include "foundation/ultrasharedwork.h"
#include "foundation/ultrastream.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Threads that help with Work until told to stop.
class THelpers {
public:
    THelpers(TUltraSharedWork& Work, int Count) : FWork(Work) {
        for (int i = 0; i < Count; ++i)
            FThreads.emplace_back([this] { FWork.HelpUntil([this] { return FStop.load(); }); });
    }
    ~THelpers() {
        FStop = true;
        FWork.Changed();
        for (std::thread& t : FThreads) t.join();
    }

private:
    TUltraSharedWork& FWork;
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

// Waits up to ten seconds for Ready; false when it never came.
template <class F>
bool WaitUntil(F Ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(SharedWork, EverySliceRunsOnceAndHelpersTakeSlicesWhileTheOwnerIsBusy) {
    TUltraSharedWork work;
    THelpers helpers(work, 3);
    constexpr std::size_t kCount = 1000, kGrain = 7;
    std::vector<std::atomic<int>> runs(kCount);
    std::mutex lock;
    std::set<std::thread::id> threads;
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<bool> helped{false};
    bool helperSeen = true;
    work.Run(kCount, kGrain, [&](std::size_t Begin, std::size_t End) {
        ASSERT_LE(End - Begin, kGrain);
        for (std::size_t i = Begin; i < End; ++i) ++runs[i];
        {
            std::lock_guard<std::mutex> g(lock);
            threads.insert(std::this_thread::get_id());
        }
        if (std::this_thread::get_id() != owner) helped = true;
        // The owner's first slice holds on until a helper has run one: the
        // rest cannot all be the owner's.
        if (Begin == 0) helperSeen = WaitUntil([&] { return helped.load(); });
    });
    EXPECT_TRUE(helperSeen);
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    EXPECT_GE(threads.size(), 2u);
}

TEST(SharedWork, WithNoHelperTheOwnerRunsEverySliceInOrder) {
    TUltraSharedWork work;
    std::vector<std::size_t> begins;
    work.Run(10, 3, [&](std::size_t Begin, std::size_t End) {
        begins.push_back(Begin);
        EXPECT_EQ(End, std::min<std::size_t>(Begin + 3, 10));
    });
    EXPECT_EQ(begins, (std::vector<std::size_t>{0, 3, 6, 9}));
    bool called = false;
    work.Run(0, 3, [&](std::size_t, std::size_t) { called = true; });
    EXPECT_FALSE(called);
    // An empty For runs the whole range at once, here.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    UltraRunSlices({}, 5, 2, [&](std::size_t Begin, std::size_t End) { ranges.emplace_back(Begin, End); });
    EXPECT_EQ(ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}}));
}

TEST(SharedWork, ASliceFailingOnAHelperIsRaisedToTheOwnerAfterEverySliceEnded) {
    TUltraSharedWork work;
    THelpers helpers(work, 2);
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> running{0}, ended{0};
    std::atomic<bool> failed{false};
    try {
        work.Run(200, 1, [&](std::size_t Begin, std::size_t) {
            ++running;
            // The first slice a helper takes fails; the owner's first slice
            // waits for that, so the failure comes while slices still run.
            if (Begin == 0) WaitUntil([&] { return failed.load(); });
            if (std::this_thread::get_id() != owner && !failed.exchange(true)) {
                --running;
                throw std::runtime_error("slice failed");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            --running;
            ++ended;
        });
        ADD_FAILURE() << "the failure was not raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "slice failed");
    }
    EXPECT_TRUE(failed.load());
    EXPECT_EQ(running.load(), 0);
    EXPECT_EQ(ended.load(), 199);
}

TEST(SharedWork, AHelperWithNothingToDoReturnsOnceItsConditionHolds) {
    TUltraSharedWork work;
    std::atomic<bool> done{false};
    std::thread helper([&] { work.HelpUntil([&] { return done.load(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    work.Changed();
    helper.join();
    SUCCEED();
}

// A node whose order among its siblings is its first child's key: it can be
// put in order only once its own children are.
class TSharedWorkOrderItem : public TTestKeyItem {
public:
    explicit TSharedWorkOrderItem(TUltraComponent* Owner = nullptr, int Key = 0) : TTestKeyItem(Owner, Key) {
        Sorted = true;
    }
    int OrderKey() const { return GetCount() ? static_cast<const TSharedWorkOrderItem*>(GetItem(0))->Key : Key; }
    int Compare(const TUltraLinkObject* Other) const override {
        auto* o = dynamic_cast<const TSharedWorkOrderItem*>(Other);
        if (!o) return UltraNotComparable;
        const int a = OrderKey(), b = o->OrderKey();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
};
ULTRA_REGISTER_CLASS(TSharedWorkOrderItem);

TEST(SharedWork, DeferredListsCheckedOnSeveralThreadsAreCheckedBeforeTheListsHoldingThem) {
    // 300 holders of five children each, stored in reverse. Holder h holds
    // h*10 to h*10+3 and 100000-h, stored largest first: by the child it
    // stores first the holders would go in reverse, by their smallest child
    // they go forwards. The holders' list ends right only when every
    // holder's own list was put in order first.
    constexpr int kHolders = 300, kChildren = 5;
    TUltraItemObject stored;
    stored.Sorted = false;
    for (int h = kHolders - 1; h >= 0; --h) {
        auto* holder = new TSharedWorkOrderItem(&stored, h);
        holder->Sorted = false;
        stored.Add(holder);
        holder->Add(new TSharedWorkOrderItem(holder, 100000 - h));
        for (int c = 3; c >= 0; --c) holder->Add(new TSharedWorkOrderItem(holder, h * 10 + c));
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lists.dat"));
    stored.SaveToFile(file);

    TUltraSharedWork work;
    THelpers helpers(work, 3);
    const TUltraParallelFor shared = [&work](std::size_t Count, std::size_t Grain,
                                             const std::function<void(std::size_t, std::size_t)>& Body) {
        work.Run(Count, Grain, Body);
    };
    TUltraLinkModule read;
    read.Sorted = true;
    {
        TUltraDeferredOrder order;
        read.LoadFromFile(file);
        order.Apply(shared);
    }
    ASSERT_EQ(read.GetCount(), kHolders);
    for (int h = 0; h < kHolders; ++h) {
        const auto* holder = static_cast<const TSharedWorkOrderItem*>(read.GetItem(h));
        ASSERT_EQ(holder->Key, h) << "the holders were put in order before their lists";
        ASSERT_EQ(holder->GetCount(), kChildren);
        for (int c = 0; c < kChildren; ++c)
            ASSERT_EQ(static_cast<const TSharedWorkOrderItem*>(holder->GetItem(c))->Key,
                      c < kChildren - 1 ? h * 10 + c : 100000 - h);
    }
}
