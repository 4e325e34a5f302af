#include "support/eventwait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace zyntest {

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(static_cast<int>(std::min<qint64>(10, std::max<qint64>(1, deadline.remainingTime()))));
        loop.exec();
    }
    return true;
}

bool WaitForPosted(int rounds, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (int i = 0; i < rounds; ++i) {
        // Posted events of one thread are delivered in the order posted,
        // whatever object they go to.
        QObject marker;
        bool seen = false;
        QMetaObject::invokeMethod(
            &marker, [&seen] { seen = true; }, Qt::QueuedConnection);
        if (!WaitFor([&seen] { return seen; }, static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))))
            return false;
    }
    return true;
}

void Pump(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(static_cast<int>(std::max<qint64>(1, std::min<qint64>(10, deadline.remainingTime()))));
        loop.exec();
    }
    // A starved process can see the time run out between a posted step and
    // the step it posts in turn: a short chain of posted steps always
    // completes, however the time went.
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents();
}

}  // namespace zyntest
