#!/usr/bin/env bash
# setup.sh [--all]: everything a fresh machine needs, then the system run.
#   scripts/setup.sh        installs what the build needs when it is missing (a C++20 compiler,
#                           CMake, make, zlib), builds the program (build/main) and runs it;
#   scripts/setup.sh --all  installs what every test needs (the Windows and 32-bit builds' tools
#                           too, scripts/windows-deps.sh) and runs them all (scripts/test-all.sh).
# On Debian and Ubuntu it installs with apt-get, as root or through sudo; elsewhere it says what to
# install. JOBS=n sets the build's parallelism (default: every core).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/packages.sh"
all=false
case ${1:-} in
  "") ;;
  --all) all=true ;;
  *)
    echo "usage: $0 [--all]" >&2
    exit 2
    ;;
esac

build_packages=(cmake make g++ zlib1g-dev)
test_packages=(clang libclang-rt-14-dev clang-format clang-tidy libgtest-dev libgmock-dev googletest
  libbenchmark-dev valgrind python3 python3-olefile python3-jsonschema libgsf-bin chromium git pkg-config)

if command -v apt-get >/dev/null && command -v dpkg-query >/dev/null; then
  if $all; then
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    "$root/scripts/windows-deps.sh"
  else
    install_missing "${build_packages[@]}"
  fi
elif $all; then
  echo "setup: the tests' tools are set up on Debian or Ubuntu (apt-get); here install the" \
    "equivalents of: ${build_packages[*]} ${test_packages[*]}, and for the Windows and 32-bit" \
    "builds what scripts/windows-deps.sh names" >&2
  exit 1
else
  # Not a Debian system: name what is missing.
  missing=()
  command -v cmake >/dev/null || missing+=("CMake 3.25 or later")
  command -v make >/dev/null || command -v ninja >/dev/null || missing+=("make")
  if ! command -v c++ >/dev/null; then
    missing+=("a C++20 compiler (GCC 11, Clang 14 or later)")
  elif ! printf '#include <zlib.h>\nint main() { return zlibVersion() == 0; }\n' |
    c++ -x c++ - -o /dev/null -lz 2>/dev/null; then
    missing+=("zlib with its headers")
  fi
  if [[ ${#missing[@]} != 0 ]]; then
    printf 'setup: install first: %s\n' "${missing[@]}" >&2
    exit 1
  fi
fi

# The build needs CMake 3.25 (older distributions' is older: Kitware's packages or `pip install
# cmake` give a newer one).
version=$(cmake --version | sed -n '1s/[^0-9]*\([0-9][0-9.]*\).*/\1/p')
if [[ $(printf '%s\n' 3.25 "$version" | sort -V | head -n 1) != 3.25 ]]; then
  echo "setup: CMake 3.25 or later is needed, this one is $version" >&2
  exit 1
fi

if $all; then
  exec "$root/scripts/test-all.sh"
fi
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$root/build/main"
cmake --build "$root/build/main" -j "$jobs"
"$root/build/main/app/morvanite"
