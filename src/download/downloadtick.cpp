/*
 * Adds an atomic, process-wide millisecond offset to the steady clock, so Now and Advance may run
 * on different threads.
 */
#include "download/downloadtick.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<qint64> gOffset{0};
}

qint64 TDownloadTick::Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + gOffset.load();
}

void TDownloadTick::Advance(qint64 Ms) { gOffset += Ms; }
