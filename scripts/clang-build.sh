#!/usr/bin/env bash
# Builds every target with clang into ./build-clang (or BUILD_DIR): the
# program, its module, the tests and the benchmarks, warnings as errors as in
# CI. The normal build uses g++; this keeps the tree valid for both
# compilers (clang refuses things g++ lets pass, such as a lambda that
# captures a structured binding). BUILD_JOBS limits the compiler runs.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR="${BUILD_DIR:-build-clang}"
export BUILD_TARGETS="${BUILD_TARGETS:-all benches}"
export ZYN_WERROR="${ZYN_WERROR:-ON}"
exec ./scripts/build.sh -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
