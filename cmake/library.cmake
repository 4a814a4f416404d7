# The conversion core installed as a library: the public headers, the shared
# library with its SONAME and link name, the static one, a CMake package
# (find_package(travok): travok::travok, the shared library, and
# travok::travok_static) and travok.pc for pkg-config.
#
# Components: `runtime` holds only libtravok.so.MAJOR and what it points to,
# so that programs built on it need nothing else; `development` holds all a
# build needs (headers, libtravok.so, libtravok.a, the package files).
#
# The versioning rule. The project's version MAJOR.MINOR.PATCH is the
# library's: MAJOR changes when a program built against the library may no
# longer run with it or build against it (a call or type removed or changed),
# MINOR when calls are added, PATCH for everything else. From it alone follow
#   the file      libtravok.so.MAJOR.MINOR.PATCH
#   the SONAME    libtravok.so.MAJOR
#   the packages  libtravokMAJOR and libtravok-dev, of version MAJOR.MINOR.PATCH
#   the symbols   tagged TRAVOK_MAJOR.MINOR for the minor version that added them
#   the headers   TRAVOK_VERSION_MAJOR, _MINOR, _PATCH in travok/version.h,
#                 which travok_version() gives at run time
# and find_package(travok X.Y) accepts any X.Z with Z >= Y.

include(CMakePackageConfigHelpers)

set(TRAVOK_SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(travok_shared PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${TRAVOK_SOVERSION})

# Only the public API leaves the shared library: every symbol hidden unless
# its declaration carries TRAVOK_API (inline functions too), and the version
# script tagging what is left and hiding the standard library's code the core
# instantiates. The static library is built alike, so that both hold the
# same code.
foreach(target travok_shared travok_core)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/travok.map.in ${PROJECT_BINARY_DIR}/travok.map @ONLY)
target_link_options(travok_shared PRIVATE "LINKER:--version-script=${PROJECT_BINARY_DIR}/travok.map")
# Every symbol the library needs is resolved when it is linked; a sanitizer's
# runtime is the program's, so a sanitizer build leaves its symbols open.
if(NOT TRAVOK_SANITIZE AND NOT TRAVOK_TSAN)
  target_link_options(travok_shared PRIVATE "LINKER:--no-undefined")
endif()
set_property(TARGET travok_shared APPEND PROPERTY LINK_DEPENDS ${PROJECT_BINARY_DIR}/travok.map)

set(TRAVOK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/travok)

# Callers compile against the headers' std::span and friends.
target_compile_features(travok_shared PUBLIC cxx_std_20)
target_compile_features(travok_core PUBLIC cxx_std_20)
set_target_properties(travok_shared PROPERTIES EXPORT_NAME travok)
set_target_properties(travok_core PROPERTIES EXPORT_NAME travok_static)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/travok
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/travok/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/travok
        COMPONENT development)

install(TARGETS travok_shared EXPORT travok-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT runtime
                NAMELINK_COMPONENT development)
install(TARGETS travok_core EXPORT travok-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT development)
install(EXPORT travok-targets
        NAMESPACE travok::
        DESTINATION ${TRAVOK_CMAKE_DIR}
        COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/travok-config.cmake.in
                              ${PROJECT_BINARY_DIR}/travok-config.cmake
                              INSTALL_DESTINATION ${TRAVOK_CMAKE_DIR})
# Any X.Z is good for a caller that asked for X.Y with Y at most Z; a new
# major version is a new SONAME and may break them.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/travok-config-version.cmake
                                 VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/travok-config.cmake
              ${PROJECT_BINARY_DIR}/travok-config-version.cmake
        DESTINATION ${TRAVOK_CMAKE_DIR}
        COMPONENT development)

# travok.pc names its folders from the prefix the files are installed under,
# which `cmake --install --prefix` and CPack choose only then: the file is
# written at install time from a template configured here, whose prefix
# stays a mark until then.
set(TRAVOK_PC_PREFIX "@TRAVOK_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/travok.pc.in ${PROJECT_BINARY_DIR}/travok.pc.in @ONLY)
install(CODE "
  file(READ \"${PROJECT_BINARY_DIR}/travok.pc.in\" pc)
  string(REPLACE \"@TRAVOK_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/pkgconfig/travok.pc\" \"\${pc}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig/travok.pc\")
" COMPONENT development)
