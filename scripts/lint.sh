#!/usr/bin/env bash
# lint.sh: clang-format and clang-tidy over the project's own C++ sources, with the repository's
# .clang-format and .clang-tidy. Any change clang-format would make, and any clang-tidy warning,
# fails. clang-tidy reads the compile commands of a tree configured for clang (never built: the
# GCC trees' commands hold options clang does not know), which also takes in the fuzz targets.
# Build tree: $MORVANITE_TEST_BUILD/tidy (default build/); JOBS=n.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
builds=${MORVANITE_TEST_BUILD:-$root/build}
jobs=${JOBS:-$(nproc)}
dir=$builds/tidy
format=$(command -v clang-format-14 || command -v clang-format)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)

started=$SECONDS
cd "$root"
# What git tracks, and new files it does not ignore; a file deleted but not yet staged drops out.
sources=()
while IFS= read -r -d '' file; do
  if [[ -f $file ]]; then sources+=("$file"); fi
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -zu)

if ! "$format" --dry-run -Werror "${sources[@]}"; then
  echo "lint: clang-format would change the files above (clang-format -i FILE...)" >&2
  exit 1
fi
echo "lint: clang-format: ${#sources[@]} files as formatted"

cmake -S "$root" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DMORVANITE_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The translation units of our own sources, each once (the fuzz targets compile the engine's
# sources again: the same code); files only a Windows build compiles have none here.
declare -A ours
for file in "${sources[@]}"; do ours[$root/$file]=1; done
mkdir -p "$dir/units"
units=()
while IFS= read -r -d '' file; do
  if [[ -n ${ours[$file]:-} ]]; then units+=("$file"); fi
done < <(/usr/bin/python3 -c '
import json, sys
first = {}
for entry in json.load(open(sys.argv[1])):
    first.setdefault(entry["file"], entry)
json.dump(list(first.values()), open(sys.argv[2], "w"), indent=1)
sys.stdout.write("".join(name + "\0" for name in sorted(first)))' \
  "$dir/compile_commands.json" "$dir/units/compile_commands.json")

# One unit per run, its output shown only when it warns, so parallel runs do not interleave.
tidy_one() {
  local out
  if ! out=$("$tidy" -p "$dir/units" --quiet --warnings-as-errors='*' "$1" 2>&1); then
    printf '%s\n' "$out"
    return 1
  fi
}
export -f tidy_one
export tidy dir
if ! printf '%s\0' "${units[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$1"' _; then
  echo "lint: clang-tidy warns about the code above" >&2
  exit 1
fi
echo "lint: clang-tidy: ${#units[@]} units quiet; both checks took $((SECONDS - started))s"
