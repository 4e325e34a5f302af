#!/usr/bin/env bash
# Configures and builds into ./build (Ninja, ccache when present): every
# default target, or those in BUILD_TARGETS.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Without these ccache refuses every source compiled with the precompiled header.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
BUILD_DIR="${BUILD_DIR:-build}"
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZYN_WERROR="${ZYN_WERROR:-OFF}" "$@"
fi
# BUILD_TARGETS (space-separated) builds only those, e.g. BUILD_TARGETS=benches.
read -r -a targets <<<"${BUILD_TARGETS:-}"
args=()
((${#targets[@]})) && args=(--target "${targets[@]}")
cmake --build "$BUILD_DIR" "${args[@]}" -- -j"${BUILD_JOBS:-$(nproc)}"
