#!/bin/bash
# Runs PROGRAM [ARGS...] on an X server of its own: an Xvfb on the first free
# display, gone when the program ends. Qt draws through the X server (the
# xcb platform), so window tests see a real server's windows and pictures.
# Exits with the program's status; 77 (a skip for ctest) when Xvfb is not
# installed.
set -eu

if [ "$#" -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "$0: Xvfb is not installed (Debian: apt-get install xvfb); the tests on a real X server are skipped" >&2
  exit 77
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/tessa-xvfb.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Xvfb picks a free display itself and writes its number to the descriptor
# once it accepts clients: waiting for that line is waiting for readiness.
mkfifo "$workdir/display"
exec 3<>"$workdir/display"
# Should this script be killed outright (a test timeout), the trap does not
# run: the server is then told to end with its parent.
orphan_guard=""
if command -v setpriv >/dev/null 2>&1; then
  orphan_guard="setpriv --pdeathsig TERM --"
fi
$orphan_guard Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!

display=""
if ! read -r -t 30 display <&3 || [ -z "$display" ]; then
  echo "$0: Xvfb did not start within 30 s:" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
exec 3<&-

DISPLAY=":$display"
QT_QPA_PLATFORM=xcb
export DISPLAY QT_QPA_PLATFORM

status=0
"$@" || status=$?
exit "$status"
