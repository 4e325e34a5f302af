// Test entry: a QApplication on the offscreen platform, so tests of windows
// and of code that needs an event loop run without a display.
#include "platform/webenginemodule.h"
#include "support/childentry.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// A test that hangs is killed by CTest without a word of where it stood. This
// watch prints every thread's stack (through gdb, when there) a while before
// CTest's limit and then aborts, so a rare hang leaves its cause in the log.
class HangWatch : public ::testing::EmptyTestEventListener {
public:
    explicit HangWatch(int Seconds) : FLimit(Seconds) {
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        FThread = std::thread([this] { Run(); });
    }
    ~HangWatch() override {
        {
            std::lock_guard lock(FMutex);
            FDone = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    void OnTestStart(const ::testing::TestInfo& Info) override {
        std::lock_guard lock(FMutex);
        FName = std::string(Info.test_suite_name()) + "." + Info.name();
        FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(FLimit);
        FWake.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(FMutex);
        FDeadline.reset();
    }

private:
    void Run() {
        std::unique_lock lock(FMutex);
        while (!FDone) {
            if (!FDeadline) {
                FWake.wait(lock);
                continue;
            }
            if (FWake.wait_until(lock, *FDeadline) != std::cv_status::timeout || !FDeadline ||
                std::chrono::steady_clock::now() < *FDeadline)
                continue;
            std::fprintf(stderr, "\n*** %s still runs after %d s: the stacks of its threads ***\n",
                         FName.c_str(), FLimit);
            std::fflush(stderr);
            const std::string command = "gdb -nx -batch -p " + std::to_string(getpid()) +
                                        " -ex 'thread apply all bt' 1>&2 2>/dev/null";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(gdb could not show them)\n");
            std::abort();
        }
    }
    const int FLimit;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::optional<std::chrono::steady_clock::time_point> FDeadline;
    std::string FName;
    bool FDone = false;
    std::thread FThread;
};

}  // namespace

int main(int argc, char** argv) {
    // A child run of this program runs its entry instead of the tests.
    if (int code = 0; zyntest::RunChildEntryIfAsked(argc, argv, code)) return code;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "disk");
    if (qEnvironmentVariableIsEmpty("SDL_DISKAUDIOFILE")) qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    // Tests run as root, where the web engine's sandbox cannot start.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    // CTest stops a test after 300 s; the stacks are printed before that.
    const int hangSeconds = qEnvironmentVariableIsSet("ZYN_TEST_HANG_SECONDS")
                                ? qEnvironmentVariableIntValue("ZYN_TEST_HANG_SECONDS")
                                : 240;
    if (hangSeconds > 0) ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatch(hangSeconds));
    // The web engine shares its GL contexts; it must be told before the app exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The browser engine module is built into the program folder.
    WebEngineModule::SetFolder(QStringLiteral(ZYN_PROGRAM_DIR));
    return RUN_ALL_TESTS();
}
