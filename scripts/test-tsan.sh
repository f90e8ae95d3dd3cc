#!/bin/sh
# Builds the watcher tests under ThreadSanitizer and runs them: the capture
# thread and the owner thread share the watcher's state, and this stage shows
# that every access is guarded. Only the watcher's core and tests are built,
# then the window's tests (offscreen), whose log window and dispatcher take
# work from other threads.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSA_TSAN=ON \
  -DTESSA_BUILD_TESTS=ON -DTESSA_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" --target watcher_tests watcher_gui_tests
(cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 tests-bin/watcher_tests)
(cd "$root/build-tsan" && QT_QPA_PLATFORM=offscreen \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-qt.supp" \
  tests-bin/watcher_gui_tests)
echo "Watcher tests passed under ThreadSanitizer."
