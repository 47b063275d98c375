# Shared part of the mingw-w64 cross toolchains; the including file sets MORVANITE_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model gives the full C++ thread library; everything links statically, so the
# programs, tests and the component server need no compiler runtime DLL beside them.
set(CMAKE_C_COMPILER ${MORVANITE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANITE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANITE_MINGW_TRIPLE}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Libraries and headers (zlib among them) come from the target's own tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MORVANITE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Link zlib into each binary instead of depending on zlib1.dll at run time.
set(ZLIB_USE_STATIC_LIBS ON)

# Test programs run under Wine, in the prefix named by WINEPREFIX when it is set.
find_program(MORVANITE_WINE NAMES wine)
if(MORVANITE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVANITE_WINE})
endif()
