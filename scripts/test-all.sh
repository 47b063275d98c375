#!/usr/bin/env bash
# Builds and runs every test: the normal build with warnings as errors, clang-format and clang-tidy
# over the sources (scripts/lint.sh), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing run of every fuzz target, and, where their tools are
# installed, the 32-bit Linux build and the Windows builds under Wine.
# Build trees go under build/ (build/main, build/asan, ...); pass JOBS=n to change parallelism.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
out=${MORVANITE_TEST_BUILD:-$root/build}

stage() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

build_and_test() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DMORVANITE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # The longest tests take minutes of one core, several times that on a loaded machine.
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 1800 \
    ${MORVANITE_CTEST_EXCLUDE:+-E "$MORVANITE_CTEST_EXCLUDE"}
}

stage "build and test"
build_and_test "$out/main" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The builds after the first run every test but gsf's read of the 100,000-stream sample: gsf reads
# the same bytes there, and its open alone takes minutes of one core in each build.
export MORVANITE_CTEST_EXCLUDE='^interop_gsf_many$'

stage "clang-format and clang-tidy"
"$root/scripts/lint.sh"

stage "build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build_and_test "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DMORVANITE_SANITIZE=address,undefined

for script in "$root"/scripts/fuzz-smoke.sh "$root"/scripts/linux32-test.sh; do
  if [[ -x $script ]]; then
    stage "$(basename "$script" .sh)"
    "$script"
  fi
done

if [[ -x $root/scripts/windows-test.sh ]]; then
  for arch in i686 x86_64; do
    stage "windows-test $arch"
    "$root/scripts/windows-test.sh" "$arch"
  done
fi

stage "all tests passed"
