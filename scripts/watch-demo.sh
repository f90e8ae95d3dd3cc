#!/bin/sh
# Builds what the watcher's demo needs - the watcher, the library, the data
# folders and the demo capture's builder; no tests, no benchmarks - writes
# the demo capture (a Battle.net channel, then a 2v2 joined from it and
# played for a few minutes) and starts tessawatch on it: the window, which
# plays the file as if it were being captured, or with --offline (or when
# there is no display) the text report of the headless watcher. Ends with
# tessawatch's exit status.
set -eu
usage() {
  echo "usage: $0 [--offline]" >&2
  exit 2
}
offline=0
case "$#:${1:-}" in
  0:) ;;
  1:--offline) offline=1 ;;
  *) usage ;;
esac
if [ "$offline" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "$0: no display for the window: the text report instead" >&2
  offline=1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSA_BUILD_TESTS=OFF -DTESSA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tessawatch tessacore tessa_data make_demo_capture
bin="$build/bin"
mkdir -p "$bin/demo"
"$build/tests-bin/make_demo_capture" "$bin/demo/demo.pcap" >/dev/null
# The demo's Battle.net server is a made-up private address: no realm name
# to look up.
if [ "$offline" -eq 1 ]; then
  exec "$bin/tessawatch" --offline "$bin/demo/demo.pcap" --no-dns
fi
exec "$bin/tessawatch" --no-dns "$bin/demo/demo.pcap"
