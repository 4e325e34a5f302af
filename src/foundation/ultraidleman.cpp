#include "foundation/ultraidleman.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QtGlobal>
#include <exception>

TUltraIdleMan::TUltraIdleMan(TUltraComponent* Owner) : TUltraComponent(Owner) {
    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    if (!dispatcher) {
        qWarning("Idle manager made without an event loop: idle handlers will not run");
        return;
    }
    // Direct: aboutToBlock is emitted on the main thread, just before the wait.
    FIdleConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { DispatchIdle(); });
}

TUltraIdleMan::~TUltraIdleMan() {
    QObject::disconnect(FIdleConnection);
    ClearHandlers();
}

TUltraIdleHandler* TUltraIdleMan::AddHandler() {
    FHandlers.push_back(std::make_unique<TUltraIdleHandler>());
    return FHandlers.back().get();
}

void TUltraIdleMan::ClearHandlers() {
    while (!FHandlers.empty()) FHandlers.pop_back();
}

void TUltraIdleMan::DispatchIdle() {
    // A handler that runs a local event loop (a modal dialog) makes the loop
    // go idle inside the dispatch; the handlers are not run again inside
    // themselves.
    if (FDispatching) return;
    FDispatching = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FDispatching};
    const size_t count = FHandlers.size();
    for (size_t i = 0; i < count && i < FHandlers.size(); ++i) {
        if (!*FHandlers[i]) continue;
        // A copy, so a handler that clears the slots does not free the code
        // it is running.
        TUltraIdleHandler handler = *FHandlers[i];
        // What a handler raises is logged, so the next one still runs and
        // nothing escapes into the event loop.
        try {
            handler(this);
        } catch (const std::exception& e) {
            qWarning("Idle handler raised: %s", e.what());
        } catch (...) {
            qWarning("Idle handler raised");
        }
    }
}
