#pragma once
// One fuzz input for the scan rules: a small fixed rule tree (looped rows,
// nested cells, tag clearing, skip-first, escapes) applied to the input as
// page text. Shared by the libFuzzer target and the smoke test.
#include <cstddef>
#include <cstdint>

void SearchFuzzOne(const uint8_t* data, size_t size);
