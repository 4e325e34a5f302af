#pragma once
// Counts of a play core's events, bound by Wire; `closes` is left to the
// feeding helpers that count the core's closes of its stream.
#include "playback/playcore.h"

#include <atomic>

struct PlayCoreEvents {
    std::atomic<int> complete{0}, after{0}, failed{0}, seek{0}, closes{0}, isProtected{0};
    void Wire(TKvoPlayCore& core) {
        core.OnPlayComplete = [this](TKvoPlayCore*, int) { ++complete; };
        core.OnAfterPlay = [this](TKvoPlayCore*, int) { ++after; };
        core.OnPlayFailed = [this](TKvoPlayCore*, int) { ++failed; };
        core.OnSeekChange = [this](TKvoPlayCore*, int) { ++seek; };
        core.OnProtectedContent = [this](TKvoPlayCore*) { ++isProtected; };
    }
};
