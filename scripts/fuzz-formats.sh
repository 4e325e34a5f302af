#!/usr/bin/env bash
# Builds a fuzz target with clang and libFuzzer and runs it for a while
# (default 60 seconds; pass another number of seconds). The second argument
# names the target: formats (default), download, foundation, platform, search.
# The targets run under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
TARGET="${2:-formats}"
BUILD_DIR="${BUILD_DIR:-build-fuzz}"
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZYN_FUZZ=ON -DZYN_BUILD_TESTS=OFF
fi
cmake --build "$BUILD_DIR" --target "${TARGET}_fuzzer" -- -j4
mkdir -p "$BUILD_DIR/fuzz-corpus-$TARGET"
# New finds go to the build folder's corpus; the checked-in seeds of
# fuzz/corpus/<target> (scripts/make-fuzz-corpus.sh) start the run.
SEEDS=()
[[ -d "fuzz/corpus/$TARGET" ]] && SEEDS=("fuzz/corpus/$TARGET")
"$BUILD_DIR/${TARGET}_fuzzer" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 \
  "$BUILD_DIR/fuzz-corpus-$TARGET" "${SEEDS[@]}"
