/*
 * Carries numbered messages to a handler over Qt's event loop. PostMessage queues a message and
 * returns at once, SendMessage waits for the handler's result, and both end in Dispatch, which
 * stops exceptions there. RegisterWindowMessage gives names their numbers, the same for the whole
 * process.
 */
#include "foundation/messagewindow.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QtDebug>

#include "foundation/ultrathread.h"

unsigned RegisterWindowMessage(const QString& name) {
    static QMutex mutex;
    static QHash<QString, unsigned> numbers;
    QMutexLocker lock(&mutex);
    // Registered names compare without regard to case.
    const QString key = name.toCaseFolded();
    auto it = numbers.constFind(key);
    if (it != numbers.constEnd()) return it.value();
    // The first name gets 0xC000, the next 0xC001. The lock covers lookup and insertion, so two
    // threads cannot take the same number.
    const unsigned n = 0xC000u + static_cast<unsigned>(numbers.size());
    numbers.insert(key, n);
    return n;
}

TUltraMessageWindow::TUltraMessageWindow(const QString& className, TMessageHandler handler)
    : Handler(std::move(handler)), FClassName(className) {
    QCoreApplication* app = QCoreApplication::instance();
    // Queued calls run in the thread the object belongs to, so a window created on a worker is
    // handed to the application's thread.
    if (app && thread() != app->thread()) moveToThread(app->thread());
}

TUltraMessageWindow::~TUltraMessageWindow() = default;

qintptr TUltraMessageWindow::Dispatch(unsigned msg, quintptr wParam, qintptr lParam) {
    TMessage m{msg, wParam, lParam, 0};
    // A missing handler, or one that raises, yields 0, which the sender cannot tell from a
    // handler's own 0.
    if (!Handler) return 0;
    try {
        Handler(m);
    } catch (const std::exception& e) {
        qWarning("Message window %s: handler of %u raised: %s", qPrintable(FClassName), msg, e.what());
        return 0;
    } catch (...) {
        qWarning("Message window %s: handler of %u raised", qPrintable(FClassName), msg);
        return 0;
    }
    return m.Result;
}

bool TUltraMessageWindow::PostMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    // True means queued, not handled. Anything lParam points to must live until the handler runs.
    return QMetaObject::invokeMethod(
        this, [this, msg, wParam, lParam] { Dispatch(msg, wParam, lParam); }, Qt::QueuedConnection);
}

qintptr TUltraMessageWindow::SendMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    // A blocking queued call to the own thread would deadlock, hence the direct call.
    if (QThread::currentThread() == thread()) return Dispatch(msg, wParam, lParam);
    qintptr result = 0;
    if (TUltraThread* worker = TUltraThread::Current()) {
        // The window may be gone by the time the call runs; the result then stays 0.
        QPointer<TUltraMessageWindow> self(this);
        worker->Synchronize([&] {
            if (self) result = self->Dispatch(msg, wParam, lParam);
        });
        return result;
    }
    QMetaObject::invokeMethod(
        this, [&] { result = Dispatch(msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
    return result;
}

TUltraMessageWindow* CreateMessageWindow(const QString& className, TMessageHandler handler) {
    return new TUltraMessageWindow(className, std::move(handler));
}

// Posted messages still waiting are dropped with the window.
void DestroyMessageWindow(TUltraMessageWindow* window) { delete window; }

#include "moc_messagewindow.cpp"
