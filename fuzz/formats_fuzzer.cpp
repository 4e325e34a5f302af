// libFuzzer target for the media readers. Build with
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DZYN_FUZZ=ON
//   cmake --build build-fuzz --target formats_fuzzer
// and run it with a time limit, e.g. ./build-fuzz/formats_fuzzer -max_total_time=60
// (scripts/fuzz-formats.sh does both).
#include "fuzzentry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FormatsFuzzOne(data, size);
    return 0;
}
