#pragma once
// The registry of file-change handlers, used on the main thread only.
// TKvoNotifyMan gathers the handlers that want to hear when the library's
// local manager reports changed files; NotifyFileChanges calls them all, in
// the order they were added, each with the Sender it was registered with.
// A handler that raises is logged and the others still run; a handler added
// while a notification runs is first called by the next one.
#include "foundation/ultracomponent.h"

#include <functional>
#include <memory>
#include <vector>

// The base of the registry's event objects: it knows who sent it.
class TKvoEventObj {
public:
    TKvoEventObj() : Sender(this) {}
    virtual ~TKvoEventObj() = default;
    TKvoEventObj(const TKvoEventObj&) = delete;
    TKvoEventObj& operator=(const TKvoEventObj&) = delete;

    // Whoever the event speaks for; the event object itself at creation.
    void* Sender;
    virtual void Fire() {}
};

using TKvoLocalEventHandler = std::function<void(void* Sender)>;

class TKvoLocalEvent : public TKvoEventObj {
public:
    TKvoLocalEventHandler Handler;
    void Fire() override;
};

class TKvoNotifyMan : public TUltraComponent {
public:
    explicit TKvoNotifyMan(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}

    // Handlers are kept for the registry's life; there is no removal.
    void AddFileChangeHandler(void* Sender, TKvoLocalEventHandler Handler);
    void NotifyFileChanges();

    std::vector<std::unique_ptr<TKvoLocalEvent>> FileChanges;
};
