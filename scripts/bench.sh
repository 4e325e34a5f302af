#!/usr/bin/env bash
# Builds the benchmarks and runs them: all of bench/, or those named.
#
#   scripts/bench.sh [name ...]          e.g. scripts/bench.sh linkcheck_bench import_bench
#
# Each benchmark's output goes to the terminal and to build/bench-results/<name>.txt;
# at the end every figure is listed beside its peer's, with the ratio (above 1: ours is
# better). Arguments for one benchmark: BENCH_ARGS_<name>="...", e.g.
# BENCH_ARGS_import_bench="2000 100 5". Build jobs: BUILD_JOBS (default 2); a core list
# for the runs: BENCH_CPUS (e.g. 2-7, given to taskset).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="${BUILD_DIR:-build}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

if (($#)); then
  names=("$@")
else
  names=()
  for f in bench/*_bench.cpp; do names+=("$(basename "$f" .cpp)"); done
fi
for n in "${names[@]}"; do
  if [[ ! -f "bench/$n.cpp" ]]; then
    echo "no benchmark bench/$n.cpp" >&2
    exit 2
  fi
done

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
targets=("${names[@]}")
# The start-up benchmarks run the program itself.
for n in "${names[@]}"; do
  case "$n" in startup_bench | mainwindow_bench | idle_memory_bench) targets+=(ZynPlayer) ;; esac
done
cmake --build "$BUILD_DIR" --target "${targets[@]}" -- -j"${BUILD_JOBS:-2}" || exit 1

run=()
[[ -n "${BENCH_CPUS:-}" ]] && run=(taskset -c "$BENCH_CPUS")
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-disk}" SDL_DISKAUDIOFILE="${SDL_DISKAUDIOFILE:-/dev/null}"
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

results="$BUILD_DIR/bench-results"
mkdir -p "$results"
failed=()
for n in "${names[@]}"; do
  echo "=== $n"
  argsvar="BENCH_ARGS_$n"
  read -r -a args <<<"${!argsvar:-}"
  (cd "$BUILD_DIR" && "${run[@]}" "./$n" "${args[@]}") 2>&1 | tee "$results/$n.txt"
  status=${PIPESTATUS[0]}
  ((status == 0)) || failed+=("$n ($status)")
done

echo
echo "=== figures beside their peers (medians; ratio above 1: ours is better)"
for n in "${names[@]}"; do
  lines=$(grep '^= ' "$results/$n.txt" 2>/dev/null)
  if [[ -n "$lines" ]]; then
    echo "$n"
    sed 's/^= /  /' <<<"$lines"
  else
    echo "$n: no figure beside a peer (see $results/$n.txt)"
  fi
done
if ((${#failed[@]})); then
  echo "ended with an error: ${failed[*]}"
  exit 1
fi
