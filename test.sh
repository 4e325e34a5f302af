#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export QTWEBENGINE_DISABLE_SANDBOX=1
cd build
# Each test runs once: a test that fails fails the run.
ctest --output-on-failure -j"$(nproc)" "$@"
