#!/bin/sh
# Builds what the main job needs - the library, the console, the data folders
# and the demo replay's builder; no tests, no benchmarks - and runs tessacmd:
# with the arguments given (a replay, options), or on the demo replay when
# there are none. Ends with tessacmd's exit status.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSA_BUILD_TESTS=OFF -DTESSA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tessacore tessacmd tessa_data make_demo_replay
bin="$build/bin"
if [ "$#" -eq 0 ]; then
  mkdir -p "$bin/demo"
  "$build/tests-bin/make_demo_replay" "$bin/demo/demo.w3g" >/dev/null
  set -- "$bin/demo/demo.w3g"
fi
# Relative replay names are taken from the caller's folder, as tessacmd
# itself does.
exec "$bin/tessacmd" "$@"
