# The Debian package: `cpack -G DEB` in the build folder writes
# travok_VERSION_ARCH.deb with both programs and their manual pages.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME travok)
set(CPACK_PACKAGE_VENDOR "TRAVOK maintainers")
set(CPACK_PACKAGE_CONTACT "TRAVOK maintainers <maintainers@travok.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert survey stations between the NAD 27 and NAD 83 datums")
set(CPACK_PACKAGE_INSTALL_DIRECTORY travok)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION
    "TRAVOK converts the latitudes and longitudes of survey stations between the
NAD 27 and NAD 83 datums by bilinear interpolation in pairs of shift grids.
Stations are typed at the keyboard or read from station files in three
formats; results go to a paged report or to a data file in the input's own
layout, with a summary of the shifts.

travok-grid inspects grid pairs, writes synthetic ones and converts grids
from and to the NTv2 grid-shift format.")

# The shared libraries the programs need, as dpkg finds them; a fixed list
# where dpkg-dev is not installed.
find_program(TRAVOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TRAVOK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# Debian keeps manual pages compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-man-pages.cmake)

# The Python module has its own package (component python); this one keeps
# the programs alone until the packages are split by component.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
