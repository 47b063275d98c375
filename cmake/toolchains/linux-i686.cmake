# 32-bit Linux build on a 64-bit Debian host with the multilib compilers and the i386 packages
# (zlib1g-dev:i386, libgtest-dev:i386, libbenchmark-dev:i386):
#   cmake -S . -B build-linux32 --toolchain cmake/toolchains/linux-i686.cmake
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Find the i386 multiarch packages (/usr/lib/i386-linux-gnu), never the host's 64-bit ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
