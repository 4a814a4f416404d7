"""The build of the Python package travok (see pyproject.toml): the
extension travok._travok from python/travok_module.cpp with the conversion
core's sources compiled in, as the CMake build links the core statically.
The version is the project's, read from CMakeLists.txt; the headers the
CMake build writes from it are written here the same way."""

import os
import re
import shutil
import subprocess

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def core_sources():
    """The conversion core's sources, from the one list the CMake build
    compiles into the library, so that the two builds cannot drift apart."""
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"set\(TRAVOK_LIB_SOURCES\s+([^)]*)\)", f.read())
    if not found:
        raise RuntimeError("CMakeLists.txt names no core sources")
    return [os.path.join("src", "core", name) for name in found.group(1).split()]


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(travok\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", f.read())
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.groups()


VERSION = project_version()


class BuildWithVersion(build_ext):
    """Writes the version headers into the build's own folder first."""

    def run(self):
        generated = os.path.join(self.build_temp, "generated")
        values = {"PROJECT_VERSION": ".".join(VERSION), "PROJECT_VERSION_MAJOR": VERSION[0],
                  "PROJECT_VERSION_MINOR": VERSION[1], "PROJECT_VERSION_PATCH": VERSION[2]}
        for template, target in (("src/common/version.hpp.in", "common/version.hpp"),
                                 ("cmake/version.h.in", "travok/version.h")):
            with open(os.path.join(HERE, template), encoding="utf-8") as f:
                text = re.sub(r"@(\w+)@", lambda m: values[m.group(1)], f.read())
            path = os.path.join(generated, target)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        for extension in self.extensions:
            extension.include_dirs.insert(0, generated)
        super().run()


def libtiff():
    """The compile flags for libtiff 4.5 or later, as the CMake build takes it
    for GeoTIFF grids: its header, and the name it is installed under, by
    which the core loads it when it first reads a GeoTIFF grid; none where it
    is missing (such grids are then refused with words that say why)."""
    if not shutil.which("pkg-config"):
        return []
    try:
        subprocess.run(["pkg-config", "--atleast-version=4.5", "libtiff-4"], check=True)
        cflags = subprocess.run(["pkg-config", "--cflags", "libtiff-4"], check=True, capture_output=True, text=True)
        libdir = subprocess.run(["pkg-config", "--variable=libdir", "libtiff-4"], check=True, capture_output=True,
                                text=True)
    except (OSError, subprocess.CalledProcessError):
        return []
    real = os.path.realpath(os.path.join(libdir.stdout.strip(), "libtiff.so"))
    name = re.match(r"lib[^/]*\.so\.[0-9]+", os.path.basename(real))
    soname = name.group(0) if name else real
    return ["-DTRAVOK_HAVE_TIFF=1", '-DTRAVOK_TIFF_SONAME="' + soname + '"'] + cflags.stdout.split()


TIFF_CFLAGS = libtiff()
extension = Pybind11Extension(
    "travok._travok",
    ["python/travok_module.cpp"] + core_sources(),
    include_dirs=["include", "src"],
    cxx_std=20,
    # The shift arithmetic comes out bit for bit as the program's: no fused
    # multiply-adds, no reassociation; the core's symbols stay inside.
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math", "-fvisibility=hidden"] + TIFF_CFLAGS,
)

setup(
    version=".".join(VERSION),
    ext_modules=[extension],
    cmdclass={"build_ext": BuildWithVersion},
    # Beside the CMake build's folders, not in them.
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
)
