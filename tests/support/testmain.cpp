// Test entry: a QApplication on the offscreen platform, so tests of windows
// and of code that needs an event loop run without a display.
#include "platform/webenginemodule.h"
#include "support/childentry.h"

#include <QApplication>
#include <gtest/gtest.h>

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
    // The web engine shares its GL contexts; it must be told before the app exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The browser engine module is built into the program folder.
    WebEngineModule::SetFolder(QStringLiteral(ZYN_PROGRAM_DIR));
    return RUN_ALL_TESTS();
}
