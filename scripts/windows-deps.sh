#!/usr/bin/env bash
# Installs what the Windows cross-builds, Wine runs and the 32-bit Linux build need (Debian, as
# root or through sudo). Safe to run again: it installs only what is missing.
set -euo pipefail
source "$(dirname "$0")/packages.sh"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
install_missing \
  cmake ninja-build pkg-config python3 python3-olefile \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev \
  wine wine32:i386 wine64 \
  g++-multilib zlib1g-dev:i386 libgtest-dev:i386 libbenchmark-dev:i386 libc6-dbg:i386 \
  libgtest-dev libbenchmark-dev zlib1g-dev
