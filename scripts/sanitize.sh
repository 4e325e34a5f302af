#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (LeakSanitizer with them) in their own folder, build-asan, and runs each
# test once. Any finding fails the test it shows up in.
#
#   scripts/sanitize.sh               the headless libraries and their tests
#   SANITIZE_SCOPE=all scripts/sanitize.sh     every test program
#   SANITIZE_BUILD_ONLY=1 scripts/sanitize.sh  builds, runs nothing
#
# The windowed libraries are left out by default: with the normal build
# they do not fit in the CI's time on two cores with a cold compiler cache,
# and they run mostly Qt and QtWebEngine code we do not build. Extra
# arguments go to ctest. Known noise from libraries we do not build is
# suppressed by tests/lsan.supp and tests/ubsan.supp (see the comments there),
# and Chromium's mismatched deletes by the test programs' entry
# (tests/support/testmain.cpp); nothing of our own code is.
set -euo pipefail
# The tests run the tools of the system packages (python3 with mutagen,
# ffmpeg, lame...): a per-user shim earlier in PATH, such as pyenv's,
# starts slowly under load and lacks those modules.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
BUILD_DIR="${BUILD_DIR:-build-asan}"
SCOPE="${SANITIZE_SCOPE:-headless}"
JOBS="${BUILD_JOBS:-$(nproc)}"
# Many tests spend their time waiting (songs played in real time,
# rate-limited servers), so at least four run at once.
TEST_JOBS=$JOBS
if ((TEST_JOBS < 4)); then TEST_JOBS=4; fi
HEADLESS=(platform foundation formats search download library playback shellcore)

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYN_ASAN=ON
fi
LABELS=()
if [[ "$SCOPE" == all ]]; then
  cmake --build "$BUILD_DIR" -- -j"$JOBS"
else
  TARGETS=(program_folder)
  for d in "${HEADLESS[@]}"; do
    if compgen -G "tests/$d/*_test.cpp" >/dev/null; then
      TARGETS+=("test_$d")
      LABELS+=("$d")
    fi
  done
  cmake --build "$BUILD_DIR" --target "${TARGETS[@]}" -- -j"$JOBS"
fi
if [[ -n "${SANITIZE_BUILD_ONLY:-}" ]]; then exit 0; fi

SUPP="$PWD/tests"
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export QTWEBENGINE_DISABLE_SANDBOX=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
# The library items' own pools are blocks reachable from a global, so the
# leak checker would count every item in them as reachable, a leaked one
# too: here items come from the ordinary heap, where each is checked alone.
export ZYN_SPEED_TRICKS_OFF=itempools
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp"

FILTER=()
if [[ ${#LABELS[@]} -gt 0 ]]; then
  FILTER=(-L "^($(IFS='|'; echo "${LABELS[*]}"))\$")
fi
# The death test of the exception watcher raises SIGSEGV on purpose: it runs
# apart, with AddressSanitizer's own fault handler off so the program's
# handler sees the signal, as it does without sanitizers.
DEATH=('ExceptWatcherDeathTest.*')
# The death test of the item pools checks what AddressSanitizer reports
# inside a pool block: it runs apart with the pools on.
POOLS=('ItemBlocksDeathTest.*')
# Chromium inside QtWebEngine frees some of its objects with a delete that
# does not match their new; the test programs let that pass for deletes
# called from libQt6WebEngineCore alone (tests/support/testmain.cpp), so the
# tests that load web pages run with every check on, as the others do.
# GoogleTest names (Suite.Name, * for any text) as a CTest pattern.
ctest_pattern() {
  local names=() n
  for n in "$@"; do
    n=${n//./\\.}
    names+=("${n//\*/.*}")
  done
  echo "^($(IFS='|'; echo "${names[*]}"))\$"
}
cd "$BUILD_DIR"
status=0
if [[ "$SCOPE" == all || $# -gt 0 ]]; then
  # One process per test, as the normal suite runs them.
  ctest --output-on-failure -j"$TEST_JOBS" "${FILTER[@]}" \
    -E "$(ctest_pattern "${DEATH[@]}" "${POOLS[@]}")" "$@" || status=1
else
  # A process started and ended under the sanitizers costs about a second
  # (loading the libraries, and the leak check at exit), more than most
  # tests take: so each test program runs its tests in a few processes of
  # about 25 tests each (every n-th test, named in the process's filter)
  # rather than one process per test. The normal suite still runs every
  # test in a process of its own. Death tests fork, which is safe only in a
  # process no earlier test has left threads in: they run one per process,
  # as do the tests apart and those that set what a process sets once (its
  # session bus connection, the allocator's settings).
  OWN_PROCESS=('*DeathTest.*' 'PrivateBus.*' 'HeapReserve.*')
  APART=("${DEATH[@]}" "${POOLS[@]}" "${OWN_PROCESS[@]}")
  mkdir -p shards
  {
    for d in "${LABELS[@]}"; do
      program="$PWD/test_$d"
      mapfile -t tests < <("$program" --gtest_list_tests --gtest_filter="-$(IFS=:; echo "${APART[*]}")" |
        awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}')
      if ((${#tests[@]} == 0)); then
        echo "test_$d lists no tests" >&2
        exit 1
      fi
      shards=$(((${#tests[@]} + 24) / 25))
      for ((i = 0; i < shards; ++i)); do
        filter=""
        for ((t = i; t < ${#tests[@]}; t += shards)); do filter+="${tests[t]}:"; done
        echo "add_test([=[$d/$i]=] [=[$program]=] [=[--gtest_filter=${filter%:}]=])"
        echo "set_tests_properties([=[$d/$i]=] PROPERTIES WORKING_DIRECTORY [=[$PWD]=] TIMEOUT 3600" \
             "LABELS [=[$d]=])"
      done
    done
  } >shards/CTestTestfile.cmake
  ctest --test-dir shards --output-on-failure -j"$TEST_JOBS" || status=1
  ctest --output-on-failure -j"$TEST_JOBS" "${FILTER[@]}" -R "$(ctest_pattern "${OWN_PROCESS[@]}")" \
    -E "$(ctest_pattern "${DEATH[@]}" "${POOLS[@]}")" || status=1
fi
env -u ZYN_SPEED_TRICKS_OFF ctest --output-on-failure "${FILTER[@]}" -R "$(ctest_pattern "${POOLS[@]}")" "$@" ||
  status=1
ASAN_OPTIONS="$ASAN_OPTIONS:handle_segv=0:handle_sigbus=0:handle_sigfpe=0" \
  ctest --output-on-failure "${FILTER[@]}" -R "$(ctest_pattern "${DEATH[@]}")" "$@" || status=1
exit $status
