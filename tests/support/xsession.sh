#!/usr/bin/env bash
# Runs a test program in an X session of its own, as a user's desktop has
# it: an Xvfb server on a display no other run holds, the openbox window
# manager, a session bus of its own, and the program on the xcb platform.
#
#   xsession.sh PROGRAM [ARGUMENTS...]
#
# Each run takes its own display atomically (Xvfb -displayfd picks the first
# free number and locks it itself), so any number of runs may start at once.
# The server, the window manager, the bus and the program go when this script
# ends, however it ends: each is told to die with it (the kernel's
# parent-death signal), so even a run killed outright by the test driver
# leaves nothing behind. The script's status is the program's.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
for tool in Xvfb openbox dbus-daemon setpriv mkfifo; do
  if ! command -v "$tool" >/dev/null; then
    echo "xsession: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zyn-xsession.XXXXXX")
children=()
finish() {
  local code=$?
  trap - EXIT TERM INT
  local pid
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$code"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Each helper is started as `setpriv --pdeathsig KILL ... &` (it dies with
# this script) and its pid put first in children.
# The display number comes back through a pipe once the server listens.
mkfifo "$work/display"
setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
children=("$!" "${children[@]}")
number=""
read -r -t 30 number <"$work/display" || true
if [[ -z "$number" ]]; then
  echo "xsession: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"

# The window manager keeps its files out of the user's home; it touches a
# file once it manages the screen.
mkdir -p "$work/wm"
HOME="$work/wm" XDG_CONFIG_HOME="$work/wm" XDG_CACHE_HOME="$work/wm" \
  setpriv --pdeathsig KILL openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
children=("$!" "${children[@]}")
for ((i = 0; i < 300; ++i)); do
  [[ -e "$work/wm-ready" ]] && break
  kill -0 "${children[0]}" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -e "$work/wm-ready" ]]; then
  echo "xsession: openbox did not start:" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

# A session bus, as a desktop has (the tray and the desktop's services are
# asked for on it).
mkfifo "$work/bus"
setpriv --pdeathsig KILL dbus-daemon --session --nofork --nopidfile --print-address=3 \
  3>"$work/bus" >"$work/dbus.log" 2>&1 &
children=("$!" "${children[@]}")
address=""
read -r -t 30 address <"$work/bus" || true
if [[ -z "$address" ]]; then
  echo "xsession: the session bus did not start:" >&2
  cat "$work/dbus.log" >&2
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS="$address"

export QT_QPA_PLATFORM=xcb
# In the background, so a signal to this script is acted on at once.
setpriv --pdeathsig KILL "$@" &
children=("$!" "${children[@]}")
status=0
wait "${children[0]}" || status=$?
exit "$status"
