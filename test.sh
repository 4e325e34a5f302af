#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
# The tests run the tools of the system packages (python3 with mutagen,
# ffmpeg, lame...): a per-user shim earlier in PATH, such as pyenv's,
# starts slowly under load and lacks those modules.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export QTWEBENGINE_DISABLE_SANDBOX=1
cd build
# Each test runs once: a test that fails fails the run. Many tests spend
# their time waiting (songs played in real time, rate-limited servers), so
# a machine with few cores runs at least four at once.
jobs=$(nproc)
if ((jobs < 4)); then jobs=4; fi
ctest --output-on-failure -j"$jobs" "$@"
