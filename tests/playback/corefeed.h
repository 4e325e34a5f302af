#pragma once
// Wires a play core's stream events to a feeder, as the now-playing list
// wires them to the play cache; Closes counts the stream's close events.
#include "playback/playcore.h"
#include "support/throttledfeeder.h"

#include <atomic>

inline void FeedCore(TKvoPlayCore& core, audiotest::ThrottledFeeder& feeder, std::atomic<int>& Closes) {
    core.OnStreamCanCreate = [](TKvoPlayCore*) { return 1; };
    core.OnStreamLength = [&feeder](TKvoPlayCore*) { return feeder.Size(); };
    core.OnStreamClose = [&feeder, &Closes](TKvoPlayCore*) {
        ++Closes;
        feeder.Close();
    };
    core.OnStreamRead = [&feeder](TKvoPlayCore*, char* b, int n) { return int(feeder.Read(b, n)); };
    core.OnStreamQuery = [&feeder](TKvoPlayCore*, int n) { return int(feeder.Query(n)); };
    core.OnStreamSeek = [&feeder](TKvoPlayCore*, int64_t o) { return feeder.Seek(o); };
}
