#pragma once
// The program's application object. Every event the loop delivers passes
// through notify(); an exception escaping a slot, timer or posted call is
// caught there, logged with the exception watcher's stack, and the loop goes
// on. Until the main window installs the program's handler
// (TfmUltraGlobalRes::InstallExceptionHandler) it is also shown in a message
// box, which never blocks the loop.
#include <QApplication>
#include <QString>
#include <functional>

class TUltraApplication : public QApplication {
public:
    TUltraApplication(int& argc, char** argv);
    ~TUltraApplication() override;

    bool notify(QObject* Receiver, QEvent* Event) override;

    // Logs (and, before the handler is installed, shows) one exception that
    // reached the loop. Message: its text.
    void HandleException(const QString& Message);
    // Raised after each handled exception with its text (tests listen).
    std::function<void(const QString& Message)> OnExceptionHandled;
};
