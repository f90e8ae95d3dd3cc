#!/bin/sh
# Builds Tessaly and analyses one replay with tessacmd: the replay named as
# the first argument, or the bundled demo replay.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DTESSA_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-release" -j"$(nproc)"
bin="$root/build-release/bin"
if [ "$#" -ge 1 ]; then
  replay=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  shift
else
  replay="$bin/demo/demo.w3g"
  mkdir -p "$bin/demo"
  "$root/build-release/tests-bin/make_demo_replay" "$replay"
fi
exec "$bin/tessacmd" "$@" "$replay"
