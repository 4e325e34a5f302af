#pragma once
// The millisecond tick the download engine measures its times with: a
// steady clock (never jumps with the wall clock). Tests may move it forward
// to reach time limits without waiting.
#include <QtGlobal>

class TDownloadTick {
public:
    // Milliseconds since an arbitrary fixed point, plus the test offset.
    static qint64 Now();
    // Moves every later Now() forward by Ms (tests only).
    static void Advance(qint64 Ms);
};
