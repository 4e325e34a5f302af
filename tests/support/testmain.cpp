// Test entry: a QApplication on the offscreen platform, so tests of windows
// and of code that needs an event loop run without a display.
#include "platform/webenginemodule.h"
#include "support/childentry.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

// A test that hangs is killed by CTest without a word of where it stood. This
// watch prints every thread's stack (through gdb, when there) a while before
// CTest's limit and then aborts, so a rare hang leaves its cause in the log.
class HangWatch : public ::testing::EmptyTestEventListener {
public:
    explicit HangWatch(int Seconds) : FPid(getpid()), F(new State) {
        F->Limit = Seconds;
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        FThread = std::thread([s = F] { Run(s); });
    }
    ~HangWatch() override {
        // A forked child (a death test) has no watch thread: its copy of the
        // thread and of the state it waits on is let go untouched, since
        // destroying a condition another thread waited on never returns.
        if (getpid() != FPid) {
            [[maybe_unused]] static State* keptInChild;
            keptInChild = F;
            FThread.detach();
            return;
        }
        {
            std::lock_guard lock(F->Mutex);
            F->Done = true;
        }
        F->Wake.notify_all();
        FThread.join();
        delete F;
    }
    void OnTestStart(const ::testing::TestInfo& Info) override {
        std::lock_guard lock(F->Mutex);
        F->Name = std::string(Info.test_suite_name()) + "." + Info.name();
        F->Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(F->Limit);
        F->Wake.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(F->Mutex);
        F->Deadline.reset();
    }

private:
    struct State {
        int Limit = 0;
        std::mutex Mutex;
        std::condition_variable Wake;
        std::optional<std::chrono::steady_clock::time_point> Deadline;
        std::string Name;
        bool Done = false;
    };
    static void Run(State* s) {
        std::unique_lock lock(s->Mutex);
        while (!s->Done) {
            if (!s->Deadline) {
                s->Wake.wait(lock);
                continue;
            }
            if (s->Wake.wait_until(lock, *s->Deadline) != std::cv_status::timeout || !s->Deadline ||
                std::chrono::steady_clock::now() < *s->Deadline)
                continue;
            std::fprintf(stderr, "\n*** %s still runs after %d s: the stacks of its threads ***\n", s->Name.c_str(),
                         s->Limit);
            std::fflush(stderr);
            const std::string command =
                "gdb -nx -batch -p " + std::to_string(getpid()) + " -ex 'thread apply all bt' 1>&2 2>/dev/null";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(gdb could not show them)\n");
            std::abort();
        }
    }
    const pid_t FPid;
    State* const F;
    std::thread FThread;
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer checks that a sized delete gives the size the object was
// made with. Chromium inside QtWebEngine, built without the sanitizers, frees
// some of its objects with a size that does not match their new, which the
// check reports from inside libQt6WebEngineCore; the sanitizer's suppression
// file reaches only its interceptors and leaks, not this check. So the sized
// deletes of a test program come here first: a mismatched one called from
// that library frees its block through the unsized delete, which checks
// everything but the size; every other, ours included, goes on to the
// sanitizer's own and is checked as before.
#include <cstring>
#include <dlfcn.h>

// Of the sanitizer's allocator interface, whose header GCC does not ship.
extern "C" int __sanitizer_get_ownership(const volatile void* Block);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* Block);

namespace {

bool ForeignMismatch(void* Block, std::size_t Size, const void* Caller) {
    if (!Block || !__sanitizer_get_ownership(Block) || __sanitizer_get_allocated_size(Block) == Size) return false;
    Dl_info info{};
    return dladdr(Caller, &info) && info.dli_fname && std::strstr(info.dli_fname, "/libQt6WebEngineCore.so");
}

template <typename Delete>
Delete SanitizerDelete(const char* Name) {
    return reinterpret_cast<Delete>(dlsym(RTLD_NEXT, Name));
}

}  // namespace

// The unsized deletes go straight on to the sanitizer's, replaced only
// because a program that replaces the sized ones should replace them too.
void operator delete(void* Block) noexcept {
    static const auto next = SanitizerDelete<void (*)(void*)>("_ZdlPv");
    next(Block);
}

void operator delete[](void* Block) noexcept {
    static const auto next = SanitizerDelete<void (*)(void*)>("_ZdaPv");
    next(Block);
}

void operator delete(void* Block, std::size_t Size) noexcept {
    static const auto checked = SanitizerDelete<void (*)(void*, std::size_t)>("_ZdlPvm");
    if (ForeignMismatch(Block, Size, __builtin_return_address(0))) ::operator delete(Block);
    else checked(Block, Size);
}

void operator delete[](void* Block, std::size_t Size) noexcept {
    static const auto checked = SanitizerDelete<void (*)(void*, std::size_t)>("_ZdaPvm");
    if (ForeignMismatch(Block, Size, __builtin_return_address(0))) ::operator delete[](Block);
    else checked(Block, Size);
}

#include <link.h>

namespace {

// Mesa's GL driver (in the X session's tests, where the web engine draws with
// GL) and the LLVM it compiles shaders with hold blocks from their globals
// for the life of the process. The driver is unloaded when the GL display
// closes, before the leak check: its globals are gone, so those blocks look
// leaked, from a library that no longer has a name. So after each test every
// driver library then loaded is kept loaded to the end, and what its
// globals hold is reachable, as in a process that does not unload it.
int KeepGlDriverLoaded(dl_phdr_info* Info, std::size_t, void*) {
    const char* name = Info->dlpi_name;
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "/libgallium") || std::strstr(name, "/libLLVM")))
        dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

class GlDriverKeeper : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { dl_iterate_phdr(KeepGlDriverLoaded, nullptr); }
};

}  // namespace
#endif

int main(int argc, char** argv) {
    // A child run of this program runs its entry instead of the tests.
    if (int code = 0; zyntest::RunChildEntryIfAsked(argc, argv, code)) return code;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The offscreen platform's own screen (800 x 600) is smaller than the
    // main window's first size, which a window fits into the screen: the
    // tests get a desktop's screen (1280 x 1024, as the X session's), where
    // the window starts at its first size. A test of a small screen names
    // its own. The file stays for this run and the children it starts.
    QTemporaryDir screens;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.isValid() && !screens.path().contains(':')) {
        QFile config(screens.filePath(QStringLiteral("screens.json")));
        if (config.open(QIODevice::WriteOnly) &&
            config.write(R"({"screens":[{"name":"desktop","x":0,"y":0,"width":1280,"height":1024,)"
                         R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})") > 0) {
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
        }
    }
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "disk");
    if (qEnvironmentVariableIsEmpty("SDL_DISKAUDIOFILE")) qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    // Tests run as root, where the web engine's sandbox cannot start.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    // CTest stops a test after 900 s; the stacks are printed before that. The
    // limit finds a hang, not a slow test: the largest libraries and trees
    // take minutes on two cores shared with a busy disk.
    const int hangSeconds = qEnvironmentVariableIsSet("ZYN_TEST_HANG_SECONDS")
                                ? qEnvironmentVariableIntValue("ZYN_TEST_HANG_SECONDS")
                                : 840;
    if (hangSeconds > 0) ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatch(hangSeconds));
#if defined(__SANITIZE_ADDRESS__)
    ::testing::UnitTest::GetInstance()->listeners().Append(new GlDriverKeeper);
#endif
    // As in the program, the GL context the web engine shares is made when
    // the engine is first needed, not with the application object.
    QApplication app(argc, argv);
    // The browser engine module is built into the program folder.
    WebEngineModule::SetFolder(QStringLiteral(ZYN_PROGRAM_DIR));
    return RUN_ALL_TESTS();
}
