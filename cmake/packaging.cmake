# The Debian packages: `cpack -G DEB` in the build folder writes one package
# for each component that the build installs anything into:
#   travok          (program)      travok, travok-grid and their manual pages
#   libtravokN      (runtime)      libtravok.so.N, the conversion core (N: the SONAME's version)
#   libtravok-dev   (development)  headers, libtravok.so, libtravok.a, CMake package, travok.pc
#   python3-travok  (python)       the Python module
#   travok-vector   (vector)       travok-vector and its manual page
# each named NAME_VERSION_ARCH.deb.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME travok)
set(CPACK_PACKAGE_VENDOR "TRAVOK maintainers")
set(CPACK_PACKAGE_CONTACT "TRAVOK maintainers <maintainers@travok.invalid>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY travok)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The shared libraries each package needs, as dpkg finds them; a fixed list
# where dpkg-dev is not installed.
find_program(TRAVOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TRAVOK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(travok_libc_depends "")
else()
  set(travok_libc_depends "libc6, libstdc++6, libgcc-s1")
endif()
# The core loads libtiff when it first reads a GeoTIFF grid: recommended
# beside the library; travok-grid, which writes such grids, links it.
set(travok_tiff_package "")
if(TRAVOK_GEOTIFF)
  string(REGEX REPLACE "^(lib[^.]*)\\.so\\.([0-9]+)$" "\\1\\2" travok_tiff_package "${TRAVOK_TIFF_SONAME}")
  if(travok_tiff_package STREQUAL TRAVOK_TIFF_SONAME)
    set(travok_tiff_package libtiff6)
  endif()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS ${travok_tiff_package})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS ${travok_tiff_package})
  if(NOT TRAVOK_DPKG_SHLIBDEPS)
    set(travok_program_tiff ${travok_tiff_package})
  endif()
endif()
# One version of the library and of what is built on it.
set(travok_runtime_depends "libtravok${TRAVOK_SOVERSION} (= ${PROJECT_VERSION})")
function(travok_depends var)
  string(JOIN ", " joined ${ARGN})
  set(${var} "${joined}" PARENT_SCOPE)
endfunction()

# program: linked statically to the core, it needs only the standard library
# (and libtiff, which travok-grid links and the core loads for GeoTIFF grids).
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME travok)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION science)
travok_depends(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS ${travok_libc_depends} ${travok_program_tiff})
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "convert survey stations between the NAD 27 and NAD 83 datums
TRAVOK converts the latitudes and longitudes of survey stations between the
NAD 27 and NAD 83 datums by bilinear interpolation in pairs of shift grids.
Stations are typed at the keyboard or read from station files in three
formats; results go to a paged report or to a data file in the input's own
layout, with a summary of the shifts.

travok-grid inspects grid pairs, writes synthetic ones and converts grids
from and to the NTv2 grid-shift format.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtravok${TRAVOK_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
travok_depends(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ${travok_libc_depends})
# The shlibs file, so that packages built against the library depend on it,
# and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "NAD 27 / NAD 83 datum conversion library
The conversion core of TRAVOK: grid areas opened from shift-grid pairs, NTv2
files or area lists, and points converted between the NAD 27 and NAD 83
datums, one at a time or in arrays on any number of threads, through a C++
and a C interface.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtravok-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${travok_runtime_depends}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "NAD 27 / NAD 83 datum conversion library (development files)
The headers of TRAVOK's conversion core for C++ (travok/travok.hpp) and C
(travok/travok.h), the static library, a CMake package (find_package(travok))
and travok.pc for pkg-config.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-travok)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "NAD 27 / NAD 83 datum conversion for Python
TRAVOK's conversion core as a Python module: arrays of points converted
between the NAD 27 and NAD 83 datums with shift grids.")

set(CPACK_DEBIAN_VECTOR_PACKAGE_NAME travok-vector)
set(CPACK_DEBIAN_VECTOR_PACKAGE_SECTION science)
set(CPACK_COMPONENT_VECTOR_DESCRIPTION
    "NAD 27 / NAD 83 datum conversion of GIS layers
travok-vector converts the coordinates of GIS layers between the NAD 27 and
NAD 83 datums with TRAVOK's shift grids.")

# The first line of each description is the package's summary: no summary
# of the whole project goes above it.

# Debian keeps manual pages compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-man-pages.cmake)

include(CPack)
