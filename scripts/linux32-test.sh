#!/usr/bin/env bash
# linux32-test.sh: builds the whole test suite for 32-bit x86 Linux (-m32, Debian's multilib
# compilers and i386 packages, as scripts/windows-deps.sh installs them) and runs it with ctest.
# The system's original target is 32-bit: here every pointer and `long` is 4 bytes, 8-byte members
# are only 4-aligned, and off_t needs large-file support, so width faults show. Build tree:
# $MORVANITE_TEST_BUILD/linux32 (default build/); JOBS=n.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
builds=${MORVANITE_TEST_BUILD:-$root/build}
jobs=${JOBS:-$(nproc)}
dir=$builds/linux32
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

started=$SECONDS
cmake -S "$root" -B "$dir" "${generator[@]}" --toolchain "$root/cmake/toolchains/linux-i686.cmake" \
  -DMORVANITE_WERROR=ON >/dev/null
cmake --build "$dir" -j "$jobs"
# The ELF class byte: 1 for a 32-bit executable.
if [[ $(od -An -tx1 -j4 -N1 "$dir/app/morvanite") != " 01" ]]; then
  echo "linux32: the program is not a 32-bit executable" >&2
  exit 1
fi
# MORVANITE_CTEST_EXCLUDE: a regular expression of tests to leave out (scripts/test-all.sh).
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 1800 \
  ${MORVANITE_CTEST_EXCLUDE:+-E "$MORVANITE_CTEST_EXCLUDE"}
echo "linux32: built and tested in $((SECONDS - started))s"
