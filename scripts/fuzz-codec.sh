#!/usr/bin/env bash
# fuzz-codec.sh NAME SECONDS: builds the codec fuzz target NAME (reader or round_trip) with clang
# and libFuzzer and runs it for SECONDS from the seeds the build makes. Inputs it finds gather in
# <build>/fuzz/corpus/NAME, failing inputs in <build>/fuzz/artifacts/NAME/. Build tree:
# $MORVANITE_FUZZ_BUILD (default: $MORVANITE_TEST_BUILD/fuzz, or build/fuzz); JOBS=n.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 reader|round_trip SECONDS" >&2
  exit 2
fi
name=$1
seconds=$2
case $name in
  reader | round_trip) ;;
  *)
    echo "fuzz-codec: no target '$name' (reader, round_trip)" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${MORVANITE_FUZZ_BUILD:-${MORVANITE_TEST_BUILD:-$root/build}/fuzz}
jobs=${JOBS:-$(nproc)}
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
target=codec_${name}_fuzz

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DMORVANITE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target "$target"

corpus=$dir/fuzz/corpus/$name
artifacts=$dir/fuzz/artifacts/$name/
mkdir -p "$corpus" "$artifacts"
"$dir/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" "$dir/fuzz/seeds/$name"
