#!/usr/bin/env bash
# Builds the media-reader fuzz target with clang and libFuzzer and runs it
# for a while (default 60 seconds; pass another number of seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
BUILD_DIR="${BUILD_DIR:-build-fuzz}"
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZYN_FUZZ=ON -DZYN_BUILD_TESTS=OFF
fi
cmake --build "$BUILD_DIR" --target formats_fuzzer -- -j4
mkdir -p "$BUILD_DIR/fuzz-corpus"
"$BUILD_DIR/formats_fuzzer" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 "$BUILD_DIR/fuzz-corpus"
