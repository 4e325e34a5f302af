#include "foundation/soundhooks.h"

#include <atomic>

namespace {
// Read by the sound entry, which any thread may call.
std::atomic<bool> gInstalled{false};
}  // namespace

bool InstallSystemSoundHooks() {
    bool expected = false;
    return gInstalled.compare_exchange_strong(expected, true);
}

bool RemoveSystemSoundHooks() {
    bool expected = true;
    return gInstalled.compare_exchange_strong(expected, false);
}

bool SoundHooksInstalled() { return gInstalled.load(); }
