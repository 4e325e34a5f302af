#!/usr/bin/env bash
# Checks the X session the window tests of the xcb lane run in
# (xsession.sh): each run has a display of its own even when runs start
# together, the program finds the xcb platform and a session bus there, and a
# run killed outright leaves neither its server nor its window manager.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/zyn-xsession-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# Four runs at once, each reporting what its program was given.
for i in 1 2 3 4; do
  TMPDIR="$work" bash "$here/xsession.sh" sh -c \
    'echo "$DISPLAY $QT_QPA_PLATFORM ${DBUS_SESSION_BUS_ADDRESS:+bus}"; test -S "/tmp/.X11-unix/X${DISPLAY#:}"' \
    >"$work/run$i" 2>"$work/err$i" &
done
wait
displays=()
for i in 1 2 3 4; do
  read -r display platform bus <"$work/run$i" || true
  [[ "$display" == :* ]] || fail "run $i had no display: $(cat "$work/err$i")"
  [[ "$platform" == xcb ]] || fail "run $i was not on the xcb platform"
  [[ "$bus" == bus ]] || fail "run $i had no session bus"
  displays+=("$display")
done
if (($(printf '%s\n' "${displays[@]}" | sort -u | wc -l) != 4)); then
  fail "runs shared a display: ${displays[*]}"
fi

# A run killed outright (as a test driver does at its time limit).
TMPDIR="$work" bash "$here/xsession.sh" sh -c 'echo "$DISPLAY"; sleep 60' >"$work/killed" 2>/dev/null &
wrapper=$!
for ((i = 0; i < 300; ++i)); do
  [[ -s "$work/killed" ]] && break
  sleep 0.1
done
children=$(ps -o pid= --ppid "$wrapper" | tr -d ' ' | tr '\n' ' ')
[[ -n "$children" ]] || fail "the killed run had no server or window manager"
kill -KILL "$wrapper"
wait "$wrapper" 2>/dev/null || true
for ((i = 0; i < 100; ++i)); do
  alive=""
  for pid in $children; do
    if kill -0 "$pid" 2>/dev/null; then alive+=" $pid"; fi
  done
  [[ -z "$alive" ]] && break
  sleep 0.1
done
[[ -z "$alive" ]] || fail "a killed run left processes behind:$(for pid in $alive; do ps -o comm= -p "$pid"; done | tr '\n' ' ')"

if ((failed)); then exit 1; fi
echo "xsession: 4 runs on displays ${displays[*]}; a killed run left nothing"
