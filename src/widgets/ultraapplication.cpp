/*
 * Wraps event delivery in a try block: notify passes the text of whatever escapes a receiver to
 * HandleException, which logs it, may show a box and last calls OnExceptionHandled.
 */
#include "widgets/ultraapplication.h"

#include "foundation/clexceptwatcher.h"
#include "foundation/fmultraglobalres.h"
#include "widgets/ultramessagebox.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <exception>
#include <typeinfo>

namespace {
Q_LOGGING_CATEGORY(lcLoopExceptions, "zyn.exceptions.loop")
}  // namespace

TUltraApplication::TUltraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TUltraApplication::~TUltraApplication() = default;

bool TUltraApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& e) {
        HandleException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        HandleException(QStringLiteral("unknown exception"));
    }
    // The event counts as not handled, since its receiver did not finish.
    return false;
}

void TUltraApplication::HandleException(const QString& Message) {
    QString stack;
    // Without a watcher or a recorded exception the stack stays empty, and the message is still
    // logged.
    if (TclExceptWatcher* w = ExceptWatcher(); w && w->Information()) {
        const TclExceptionInformation* info = w->Information();
        stack = w->Tracer()->BuildFrameList(&info->Context, info->ExceptionAddress).ToText();
    }
    qCWarning(lcLoopExceptions).noquote()
        << QStringLiteral("Exception reached the event loop: %1\n%2").arg(Message, stack);
    const bool quiet = fmUltraGlobalRes && fmUltraGlobalRes->ExceptionHandlerInstalled();
    if (!quiet) {
        auto* box = new TUltraMessageBox(QMessageBox::Critical, applicationName(), Message, QMessageBox::Ok);
        // show() returns at once, so the box must outlive this call; it is made on the heap and
        // deletes itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("ExceptionMessageBox"));
        box->show();
    }
    if (OnExceptionHandled) OnExceptionHandled(Message);
}
