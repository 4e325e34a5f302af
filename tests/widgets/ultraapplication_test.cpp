// Exceptions that reach the event loop: this test program runs itself again
// with the program's application object.
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "support/childentry.h"
#include "widgets/ultraapplication.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Flushed line by line because stdout is a pipe here and would otherwise be buffered; lines
// already said survive if the child dies abnormally.
void Say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A box that was closed but not yet deleted is still a top-level widget, hence the visibility
// check beside the name.
bool MessageBoxShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ExceptionMessageBox" && w->isVisible()) return true;
    return false;
}

[[noreturn]] void ThrowFromASlot(const char* what) { throw std::runtime_error(what); }

// Throws from two slots, before and after the program's handler is
// installed, and says what happened after each.
int ThrowingSlots(int argc, char** argv) {
    TUltraApplication app(argc, argv);
    SetApplicationFile(qEnvironmentVariable("ZYN_APP_FILE"));
    CreateUltraGlobalRes();
    fmUltraGlobalRes->InstallExceptionWatcher();
    app.OnExceptionHandled = [](const QString& m) { Say("handled " + m); };
    // The throw is queued ahead of the slot that looks for the box, so that slot sees what the
    // first exception left behind.
    QTimer::singleShot(0, [] { ThrowFromASlot("first boom"); });
    QTimer::singleShot(0, [] {
        Say(MessageBoxShown() ? "box shown" : "no box");
        fmUltraGlobalRes->InstallExceptionHandler();
        // Closes the first exception's box; left open, it would make the second answer "box shown"
        // as well.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        // Queued rather than thrown here, so this slot finishes and the exception comes from a
        // later turn of the loop, with the handler installed.
        QTimer::singleShot(0, [] { ThrowFromASlot("second boom"); });
        QTimer::singleShot(0, [] {
            Say(MessageBoxShown() ? "box shown" : "no box");
            Say("loop went on");
            QCoreApplication::quit();
        });
    });
    return app.exec();
}
// The name must match the ZYN_TEST_CHILD value that the test below sets.
ZYN_CHILD_ENTRY(throwing_slots, ThrowingSlots);

TEST(UltraApplication, AThrowingSlotIsLoggedAndTheLoopGoesOn) {
    QTemporaryDir program;
    QDir().mkpath(program.filePath("Languages"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZYN_TEST_CHILD", "throwing_slots");
    env.insert("ZYN_APP_FILE", program.filePath("ZynPlayer"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Turns the category's messages on, since the checks on stderr below read them.
    env.insert("QT_LOGGING_RULES", "zyn.exceptions*=true");
    p.setProcessEnvironment(env);
    p.start(zyntest::SelfPath(), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    // The callback reports both exceptions, but a box appears only for the first, before
    // InstallExceptionHandler has run. "loop went on" comes last, showing that slots still run
    // after the second throw.
    EXPECT_EQ(out, (QStringList{"handled first boom", "box shown", "handled second boom", "no box", "loop went on"}))
        << out.join('|').toStdString();
    EXPECT_TRUE(err.contains("Exception reached the event loop: first boom"));
    EXPECT_TRUE(err.contains("Exception reached the event loop: second boom"));
}

}  // namespace
