#pragma once
// One fuzz input for the readers of untrusted media data: the first byte
// picks the reader (ID3v2, ASF, RealMedia, CUE, M3U, PLS), the rest is the
// data. Shared by the libFuzzer target and the smoke test.
#include <cstddef>
#include <cstdint>

void FormatsFuzzOne(const uint8_t* data, size_t size);
