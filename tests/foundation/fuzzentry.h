#pragma once
// One fuzz input for the framework's readers of outside text: the first byte
// picks the reader (settings INI file, URL splitting, dates, HTML entity
// decoding, link collection), the rest is the input. Shared by the libFuzzer
// target and the smoke test.
#include <cstddef>
#include <cstdint>

void FoundationFuzzOne(const uint8_t* data, size_t size);
