#pragma once
// One fuzz input for the platform layer's readers of outside data: the first
// byte picks the reader (INI file, HTML tag reporter, page decoder), the rest
// is the input. Shared by the libFuzzer target and the smoke test.
#include <cstddef>
#include <cstdint>

void PlatformFuzzOne(const uint8_t* data, size_t size);
