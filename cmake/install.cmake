# What `cmake --install` puts under the prefix for other projects: the libraries with their public
# headers (below include/morvanite, by the paths the sources use), a CMake package giving them as
# morvanite::codec, morvanite::storage, morvanite::platform, ..., and a pkg-config file. The
# programs, the component server and its registration are installed beside their targets.
include(CMakePackageConfigHelpers)

set(MORVANITE_INSTALLED_LIBRARIES morvanite_api morvanite_frame morvanite_codec morvanite_storage
  morvanite_platform)
if(NOT WIN32)
  # Our own platform: the structured-storage objects, the engine, COM and the host layer.
  list(APPEND MORVANITE_INSTALLED_LIBRARIES morvanite_objects morvanite_cfb morvanite_com
    morvanite_os)
endif()
foreach(library ${MORVANITE_INSTALLED_LIBRARIES})
  string(REPLACE "morvanite_" "" name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${name})
endforeach()
install(TARGETS ${MORVANITE_INSTALLED_LIBRARIES} EXPORT morvanite-targets)

set(MORVANITE_HEADERS_DIR ${CMAKE_INSTALL_INCLUDEDIR}/morvanite)
install(DIRECTORY codec frame storage DESTINATION ${MORVANITE_HEADERS_DIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES platform/com.h DESTINATION ${MORVANITE_HEADERS_DIR}/platform)
if(NOT WIN32)
  install(DIRECTORY platform/own/api DESTINATION ${MORVANITE_HEADERS_DIR}/platform/own
    FILES_MATCHING PATTERN "*.h")
endif()

set(MORVANITE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvanite)
install(EXPORT morvanite-targets NAMESPACE morvanite:: DESTINATION ${MORVANITE_PACKAGE_DIR})
configure_package_config_file(cmake/morvanite-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/morvanite-config.cmake INSTALL_DESTINATION ${MORVANITE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/morvanite-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/morvanite-config.cmake
  ${PROJECT_BINARY_DIR}/package/morvanite-config-version.cmake DESTINATION ${MORVANITE_PACKAGE_DIR})

# pkg-config: static libraries, so every one the storage wrapper and the codec need is listed, in
# link order, with what the platform needs of the system. The file finds the prefix from its own
# place, as the package does, so the prefix may be chosen at install time.
if(WIN32)
  set(MORVANITE_PC_LIBS "-lmorvanite_storage -lmorvanite_codec -lole32 -loleaut32 -luuid")
else()
  set(MORVANITE_PC_LIBS "-lmorvanite_storage -lmorvanite_codec -lmorvanite_objects -lmorvanite_cfb")
  string(APPEND MORVANITE_PC_LIBS " -lmorvanite_com -lmorvanite_os")
  foreach(library ${CMAKE_DL_LIBS})
    string(APPEND MORVANITE_PC_LIBS " -l${library}")
  endforeach()
  set(MORVANITE_PC_CFLAGS "-D_FILE_OFFSET_BITS=64")
endif()
file(RELATIVE_PATH MORVANITE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" MORVANITE_PC_TO_PREFIX ${MORVANITE_PC_TO_PREFIX})
configure_file(cmake/morvanite.pc.in ${PROJECT_BINARY_DIR}/package/morvanite.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/morvanite.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
