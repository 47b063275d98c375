#!/usr/bin/env bash
# fuzz-campaign.sh [SECONDS [TARGET...]]: builds the fuzz targets with clang and libFuzzer and
# runs each named one (default: all) for SECONDS (default 1800) from the seeds the build makes
# and the corpus earlier runs gathered. Inputs found gather in <build>/fuzz/corpus/NAME, failing
# inputs in <build>/fuzz/artifacts/NAME/. Memory is capped well below libFuzzer's default, so an
# input that makes the code allocate by a size field counts as a failure. Exits non-zero when a
# target failed. Build tree: $MORVANITE_FUZZ_BUILD (default: $MORVANITE_TEST_BUILD/fuzz, or
# build/fuzz); JOBS=n.
set -euo pipefail

seconds=${1:-1800}
shift || true
# name, seed directory, longest input
targets=(
  "storage_fuzzer storage 131072"
  "codec_reader_fuzz reader 65536"
  "codec_round_trip_fuzz round_trip 65536"
)

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${MORVANITE_FUZZ_BUILD:-${MORVANITE_TEST_BUILD:-$root/build}/fuzz}
jobs=${JOBS:-$(nproc)}
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)

selected=()
for entry in "${targets[@]}"; do
  read -r name _ _ <<<"$entry"
  if [[ $# -eq 0 ]] || [[ " $* " == *" $name "* ]]; then selected+=("$entry"); fi
done
if [[ ${#selected[@]} -eq 0 ]]; then
  echo "fuzz-campaign: no such target among: storage_fuzzer codec_reader_fuzz codec_round_trip_fuzz" >&2
  exit 2
fi

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DMORVANITE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
for entry in "${selected[@]}"; do
  read -r name _ _ <<<"$entry"
  cmake --build "$dir" -j "$jobs" --target "$name"
done

failed=()
for entry in "${selected[@]}"; do
  read -r name seeds max_len <<<"$entry"
  corpus=$dir/fuzz/corpus/$seeds
  artifacts=$dir/fuzz/artifacts/$seeds/
  mkdir -p "$corpus" "$artifacts"
  echo "== $name: ${seconds}s"
  if ! "$dir/fuzz/$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
    -rss_limit_mb=1024 -malloc_limit_mb=256 -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" "$dir/fuzz/seeds/$seeds" 2>"$dir/fuzz/$name.log"; then
    tail -n 60 "$dir/fuzz/$name.log" >&2
    failed+=("$name")
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$dir/fuzz/$name.log" || true
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz-campaign: failures in ${failed[*]}; inputs in $dir/fuzz/artifacts/" >&2
  exit 1
fi
