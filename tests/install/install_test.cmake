# Installs the build tree under a fresh prefix and uses it as other projects do: checks the layout,
# runs the installed program with its installed registration, and builds a consumer against the
# tree, once through the CMake package and once through pkg-config, each compressing a buffer into
# a compound file and reading it back.
# -D: BUILD (the build tree), CONFIG, LIBDIR (the libraries' place under the prefix), SERVER (the
# component server's file name), WORK (a directory of its own), SOURCE (the consumer's), CXX and
# CXX_FLAGS (the compiler the tree was built with), TOOLCHAIN (or empty), PKG_CONFIG (or empty).

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
set(libdir ${LIBDIR})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --config ${CONFIG})

set(server ${prefix}/${libdir}/morvanite/${SERVER})
foreach(file bin/morvanite bin/morvanite-stg ${libdir}/morvanite/${SERVER}
    var/lib/morvanite/classes share/man/man1/morvanite-stg.1
    include/morvanite/platform/com.h include/morvanite/platform/own/api/interfaces.h
    include/morvanite/codec/deflate_write_stream.h include/morvanite/storage/storage_file.h
    include/morvanite/frame/interface_ref.h ${libdir}/libmorvanite_codec.a
    ${libdir}/cmake/morvanite/morvanite-config.cmake ${libdir}/pkgconfig/morvanite.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The registration names the installed server, and the installed program, run without
# MORVANITE_PREFIX, finds it in the installed prefix beside its directory: both round trips print
# the sample text, and its file is written there (a fresh install holds none), not in the build
# tree's prefix.
file(READ ${prefix}/var/lib/morvanite/classes classes)
string(REGEX MATCHALL "{[-0-9A-F]+} [^\n]*" entries "${classes}")
list(FILTER entries INCLUDE REGEX " ${server}$")
list(LENGTH entries classes_registered)
if(NOT classes_registered EQUAL 2)
  message(FATAL_ERROR "the installed registration does not name ${server}:\n${classes}")
endif()
set(program_file ${prefix}/var/lib/morvanite/drive_c/work/source/quelvarn/test.stg)
if(EXISTS ${program_file})
  message(FATAL_ERROR "a fresh install holds the program's file: ${program_file}")
endif()
run(${CMAKE_COMMAND} -E env --unset=MORVANITE_PREFIX ${prefix}/bin/morvanite)
string(REGEX MATCHALL "Hello there!" greetings "${out}")
list(LENGTH greetings round_trips)
if(NOT round_trips EQUAL 2)
  message(FATAL_ERROR "the installed program did not do both round trips:\n${out}")
endif()
if(NOT EXISTS ${program_file})
  message(FATAL_ERROR "the installed program did not keep its file in the installed prefix")
endif()
run(${prefix}/bin/morvanite-stg list ${program_file})
if(NOT out MATCHES "kelpdata" OR NOT out MATCHES "com_stream")
  message(FATAL_ERROR "the installed tool does not list the program's streams:\n${out}")
endif()

# The consumer through the CMake package, with the compiler and flags of the installed tree.
set(toolchain)
if(TOOLCHAIN)
  set(toolchain --toolchain ${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/consumer ${toolchain} -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=${CONFIG})
run(${CMAKE_COMMAND} --build ${WORK}/consumer --config ${CONFIG})
run(${WORK}/consumer/consumer ${WORK}/package.stg)

# The same program through pkg-config, with nothing of CMake's.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs morvanite)
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  run(${CXX} -std=c++20 ${cxx_flags} ${SOURCE}/consumer.cpp -o ${WORK}/pkg-config-consumer ${flags})
  run(${WORK}/pkg-config-consumer ${WORK}/pkg-config.stg)
endif()
