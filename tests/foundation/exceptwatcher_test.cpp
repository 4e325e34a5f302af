/*
 * Checks that a watcher reports a C++ throw to its handler before the matching catch block runs,
 * and leaves the normal handling alone. The handler receives the thrown object, a tracer and a
 * description, whose context and address the tracer turns into stack frames. Reports cover just
 * the thread that made the watcher, and only while it is active. The last test covers fatal
 * signals, which end the process after the stack is written.
 */
#include "foundation/clexceptwatcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

// Holds the values of the latest report, while count runs on over all of them. firstModule keeps
// its old value when a report has no frames.
struct WatcherSeen {
    int count = 0;
    void* object = nullptr;
    uint32_t code = 0;
    QString type, message;
    int frames = 0;
    QString firstModule;
};

void Watch(TclExceptWatcher& w, WatcherSeen& seen) {
    // seen is captured by reference, so it must stay alive as long as throws are reported to it.
    w.OnLanguageException = [&seen](TclExceptWatcher*, void* object, TclStackTracer* tracer,
                                    const TclExceptionInformation* info) {
        ++seen.count;
        seen.object = object;
        seen.code = info->ExceptionCode;
        seen.type = info->TypeName;
        seen.message = info->Message;
        const TclStackFrames& f = tracer->BuildFrameList(&info->Context, info->ExceptionAddress);
        seen.frames = f.Count();
        if (f.Count() > 0) seen.firstModule = f.Item(0)->ModuleName;
    };
}

// Kept out of line so that the throw has a stack frame of its own below the test's.
[[gnu::noinline]] void ThrowRuntimeError() { throw std::runtime_error("disk full"); }

}  // namespace

TEST(ExceptWatcher, ReportsThrowsOfTheWatchedThreadWithTheirStack) {
    TclExceptWatcher w;
    WatcherSeen seen;
    Watch(w, seen);
    try {
        ThrowRuntimeError();
    } catch (const std::runtime_error& e) {
        // The report came first, and the normal handling still happened.
        EXPECT_EQ(seen.count, 1);
        // Catching by reference matters: a catch by value would bind a copy at another address,
        // and the comparison would fail.
        EXPECT_EQ(seen.object, static_cast<const void*>(&e));
    }
    EXPECT_EQ(seen.code, kLanguageExceptionCode);
    EXPECT_EQ(seen.type, "std::runtime_error");
    EXPECT_EQ(seen.message, "disk full");
    EXPECT_GT(seen.frames, 1);
    // The innermost frame lies in this test program.
    EXPECT_EQ(QFileInfo(seen.firstModule).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    ASSERT_NE(w.Information(), nullptr);
    ASSERT_EQ(w.Information()->Parameters.size(), 2u);
    // The second parameter is the thrown object, the first where it was thrown.
    EXPECT_EQ(w.Information()->Parameters[0], w.Information()->ExceptionAddress);
    EXPECT_NE(w.Information()->Parameters[1], 0u);
    // Frames show the call instruction: 5 bytes before each return address.
    const TclExceptionInformation* info = w.Information();
    ASSERT_FALSE(info->Context.empty());
    TclStackTracer tracer;
    const TclStackFrames& frames = tracer.BuildFrameList(&info->Context, info->ExceptionAddress);
    // The list has one frame for each context entry up to a limit of 100, so a context of 150
    // entries would give 100 frames.
    ASSERT_EQ(size_t(frames.Count()), std::min<size_t>(info->Context.size(), 100));
    EXPECT_EQ(frames.Item(0)->Address, info->Context[0] - 5);

    // A re-raise is reported without an object.
    try {
        try {
            ThrowRuntimeError();
        } catch (...) {
            throw;
        }
    } catch (...) {
    }
    // One report from the first throw, one from the second, and one from the re-raise make three.
    EXPECT_EQ(seen.count, 3);
    EXPECT_EQ(seen.code, kReRaisedExceptionCode);
    EXPECT_EQ(seen.object, nullptr);
}

TEST(ExceptWatcher, OnlyActiveWatchersOfTheThrowingThreadReport) {
    TclExceptWatcher w;
    WatcherSeen seen;
    Watch(w, seen);
    std::thread t([] {
        // An exception leaving a thread's function would terminate the process, so it is caught in
        // here.
        try {
            ThrowRuntimeError();
        } catch (...) {
        }
    });
    t.join();
    EXPECT_EQ(seen.count, 0);

    w.SetActive(false);
    try {
        ThrowRuntimeError();
    } catch (...) {
    }
    EXPECT_EQ(seen.count, 0);
    w.SetActive(true);
    try {
        throw 42;
    } catch (int v) {
        EXPECT_EQ(v, 42);
    }
    // Only the throw after reactivation counts; the one made while inactive is not delivered late.
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.type, "int");
    EXPECT_TRUE(seen.message.isEmpty());
}

TEST(ExceptWatcher, AThrowInsideTheHandlerDoesNotDisturbTheOriginal) {
    TclExceptWatcher w;
    int calls = 0;
    w.OnLanguageException = [&calls](TclExceptWatcher*, void*, TclStackTracer*, const TclExceptionInformation*) {
        ++calls;
        // The handler's own throw is neither reported, or calls would pass 1, nor allowed to
        // replace the runtime_error on its way to the catch below.
        throw std::logic_error("from the handler");
    };
    try {
        ThrowRuntimeError();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(calls, 1);
}

TEST(ExceptWatcher, NoContextGivesTheExceptionAddressAlone) {
    TclStackTracer tracer;
    // A null context gives no frames even with an address, whereas an empty one below falls back
    // to the address as its single frame.
    EXPECT_EQ(tracer.BuildFrameList(nullptr, 0x1234).Count(), 0);
    std::vector<uintptr_t> empty;
    const TclStackFrames& f = tracer.BuildFrameList(&empty, reinterpret_cast<uintptr_t>(&ThrowRuntimeError));
    ASSERT_EQ(f.Count(), 1);
    EXPECT_FALSE(f.Item(0)->ModuleName.isEmpty());
    EXPECT_EQ(f.Item(0)->Line, 0);
}

TEST(ExceptWatcherDeathTest, AFaultOfAWatchedThreadWritesItsStack) {
    // This style runs the test program afresh for the child instead of continuing from a plain
    // fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallExceptionWatcher();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "Fatal signal 11 in a watched thread; stack:");
}
