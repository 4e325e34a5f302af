#pragma once
// The idle registry, used on the main thread only. TUltraIdleMan runs its
// handlers whenever the main thread's event loop is about to wait for more
// events (the dispatcher's aboutToBlock), in the order of their slots, with
// the manager as Sender. A handler that raises is logged and the others
// still run; a handler added while a dispatch runs is first called by the
// next one; a loop run inside a handler does not dispatch again.
#include "foundation/ultracomponent.h"

#include <QMetaObject>
#include <functional>
#include <memory>
#include <vector>

class TUltraIdleMan;
using TUltraIdleHandler = std::function<void(TUltraIdleMan* Sender)>;

class TUltraIdleMan : public TUltraComponent {
public:
    // Listens to the main thread's event dispatcher; made after the
    // application object (without one there is no loop to listen to and the
    // handlers only run through DispatchIdle).
    explicit TUltraIdleMan(TUltraComponent* Owner = nullptr);
    ~TUltraIdleMan() override;

    // A new empty slot, owned by the manager; the caller writes its handler
    // into it. An empty slot is skipped.
    TUltraIdleHandler* AddHandler();
    // Frees every slot, the last first. Pointers AddHandler gave are dead.
    void ClearHandlers();
    int HandlerCount() const { return int(FHandlers.size()); }

    // The idle event.
    void DispatchIdle();

private:
    std::vector<std::unique_ptr<TUltraIdleHandler>> FHandlers;
    QMetaObject::Connection FIdleConnection;
    bool FDispatching = false;
};
