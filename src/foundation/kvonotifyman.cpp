#include "foundation/kvonotifyman.h"

#include <QtGlobal>
#include <exception>

namespace {

// Runs one handler; what it raises is logged, so the next handler still runs
// and nothing escapes into the event loop.
template <class Call>
void RunGuarded(const char* what, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        qWarning("%s handler raised: %s", what, e.what());
    } catch (...) {
        qWarning("%s handler raised", what);
    }
}

}  // namespace

void TKvoLocalEvent::Fire() {
    TKvoEventObj::Fire();
    if (Handler) Handler(Sender);
}

void TKvoNotifyMan::AddFileChangeHandler(void* Sender, TKvoLocalEventHandler Handler) {
    auto event = std::make_unique<TKvoLocalEvent>();
    event->Sender = Sender;
    event->Handler = std::move(Handler);
    FileChanges.push_back(std::move(event));
}

void TKvoNotifyMan::NotifyFileChanges() {
    // Only the events present now: one added by a handler waits for the next
    // notification. Indexes stay valid while the vector grows.
    const size_t count = FileChanges.size();
    for (size_t i = 0; i < count && i < FileChanges.size(); ++i) {
        TKvoLocalEvent* event = FileChanges[i].get();
        RunGuarded("File change", [event] { event->Fire(); });
    }
}
