#!/bin/sh
# Builds the libFuzzer targets with clang and AddressSanitizer /
# UndefinedBehaviorSanitizer (build-fuzz/) and runs each one for a fixed
# number of inputs, seeded from ../shared beside the repository when it is
# there. Any crash, leak, sanitizer report or hang fails the script; the
# input that caused it is kept in build-fuzz/fuzz-artifacts/.
#
#   scripts/fuzz.sh            the short run of the test command
#   FUZZ_SCALE=20 scripts/fuzz.sh   twenty times as many inputs per target
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "Fuzz stage skipped: clang is not installed (scripts/install-deps.sh installs it)."
  exit 0
fi
jobs=$(nproc)
scale=${FUZZ_SCALE:-1}
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSA_FUZZ=ON \
  -DTESSA_BUILD_TESTS=OFF -DTESSA_BUILD_BENCH=OFF -DTESSA_BUILD_CONSOLE=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target tessa_fuzz

shared="$root/../shared"
if [ -d "$shared" ]; then
  echo "Fuzz seeds: $(cd "$shared" && pwd)"
else
  echo "Fuzz seeds: ../shared is absent; the targets start from the small seeds made in code only."
fi
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Small well-formed inputs made in code seed every target as well.
"$build/fuzz-bin/make_fuzz_seeds" "$work/seeds"

# run_target NAME RUNS MAX_LEN [SEED_DIR...]: RUNS counts every input
# executed, the seeds included. New inputs go into a scratch folder; the
# seed folders are only read.
run_target() {
  name=$1 runs=$(($2 * scale)) maxlen=$3
  shift 3
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="" seedcount=0
  for dir in "$@"; do
    if [ -d "$dir" ]; then
      seeds="$seeds $dir"
      seedcount=$((seedcount + $(find "$dir" -type f | wc -l)))
    fi
  done
  [ -n "$seeds" ] || echo "fuzz $name: no seed folder found, starting from an empty corpus"
  start=$(date +%s)
  # shellcheck disable=SC2086
  if "$build/fuzz-bin/$name" -runs="$runs" -max_len="$maxlen" -timeout=60 -rss_limit_mb=4096 \
      -seed=1 -artifact_prefix="$artifacts/$name-" "$corpus" $seeds >"$work/$name.log" 2>&1; then
    echo "fuzz $name: passed, $runs runs from $seedcount seed files in $(($(date +%s) - start)) s"
  else
    echo "fuzz $name: FAILED after $(($(date +%s) - start)) s; the end of its output:"
    tail -n 60 "$work/$name.log"
    echo "The failing input is in $artifacts/ (run $build/fuzz-bin/$name on it to reproduce)."
    exit 1
  fi
}

run_target replay_load_fuzz 600 2097152 "$work/seeds/replay_load_fuzz" "$shared/replays"
run_target blp_fuzz 10000 1048576 "$work/seeds/blp_fuzz" "$shared/data/blp"
run_target map_tables_fuzz 6000 65536 "$work/seeds/map_tables_fuzz" "$shared/data/slk"
run_target item_lists_fuzz 2000 16384 "$work/seeds/item_lists_fuzz" "$root/data/map"
run_target action_definitions_fuzz 2000 65536 "$root/data/ini"
run_target simple_xml_fuzz 10000 16384 "$work/seeds/simple_xml_fuzz" "$root/data/map"
run_target ccap_fuzz 10000 262144 "$work/seeds/ccap_fuzz"
run_target capture_chain_fuzz 3000 400000 "$shared/data/pcap"
run_target decoders_fuzz 20000 400000 "$work/seeds/decoders_fuzz"
run_target bnet_decoders_fuzz 20000 8192
echo "Fuzz stage passed."
