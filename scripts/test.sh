#!/bin/sh
# Builds Tessaly and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; the watcher's threaded core
# under ThreadSanitizer (scripts/test-tsan.sh); then a short libFuzzer run
# of every reader of outside input (scripts/fuzz.sh, clang builds).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTESSA_SANITIZE=ON -DTESSA_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs")

"$root/scripts/test-tsan.sh"
"$root/scripts/fuzz.sh"
echo "All tests passed (normal, address/undefined and thread sanitizer builds, fuzz targets)."
