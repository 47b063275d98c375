# Cross-build for 32-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-win32 --toolchain cmake/toolchains/mingw-i686.cmake
set(MORVANITE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
