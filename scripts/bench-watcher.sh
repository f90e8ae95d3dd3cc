#!/usr/bin/env bash
# The watcher's benchmarks in a Release build: the capture chain, and the
# headless watcher end to end beside a bare libpcap read and tshark on the
# same large capture. Installs tshark when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v tshark >/dev/null 2>&1; then
  echo "Installing tshark for the comparison..."
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections || true
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends tshark
fi

BUILD_DIR="${BUILD_DIR:-build-release}"
JOBS="${JOBS:-2}"
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTESSA_BUILD_BENCH=ON "${LAUNCHER[@]}"
cmake --build "$BUILD_DIR" -j"$JOBS" --target tessa_bench tessacore tessa_data

"$BUILD_DIR/bench-bin/tessa_bench" \
  --benchmark_filter='BM_BareLibpcapRead|BM_OfflineSourceDecode|BM_CaptureChain|BM_OfflineWatch|BM_TsharkConvTcp' \
  "$@"
