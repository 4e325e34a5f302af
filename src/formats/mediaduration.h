#pragma once
// The play length of an audio file of any kind FFmpeg knows (APE, FLAC, WAV
// and the others the tag readers do not cover), from its container header.
#include <QString>
#include <cstdint>

class TKvoMediaDuration {
public:
    // Milliseconds; 0 when the file cannot be opened or gives no length.
    static uint32_t ProbeMs(const QString& fileName);
};
