"""Fixtures of the module's tests: the built programs and small grid pairs
written into a temporary folder."""

import os
import struct
import subprocess
from pathlib import Path

import pytest


def built(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} must name the built program (ctest sets it)")
    return path


@pytest.fixture(scope="session")
def travok_bin():
    return built("TRAVOK_BIN")


@pytest.fixture(scope="session")
def grid_bin():
    return built("TRAVOK_GRID_BIN")


def write_pair(base, ncol, nrow, xorig, xspace, yorig, yspace, las, los):
    """A pair BASE.las / BASE.los: las(i, j) and los(i, j) give the shifts in
    arc-seconds at column i, row j (1-based; los positive west)."""
    record = 4 * (ncol + 1)
    for ending, value in (("las", las), ("los", los)):
        header = struct.pack("<56s8s3i5f", b"test grid".ljust(56), b"TEST".ljust(8), ncol, nrow, 0,
                             xorig, xspace, yorig, yspace, 0.0)
        rows = [struct.pack(f"<i{ncol}f", 0, *(value(i, j) for i in range(1, ncol + 1)))
                for j in range(1, nrow + 1)]
        Path(f"{base}.{ending}").write_bytes(header.ljust(record, b" ") + b"".join(rows))


@pytest.fixture(scope="session")
def grids_dir(tmp_path_factory, grid_bin):
    """syn: a smooth synthetic area from 131 W to 63 W, 20 N to 50 N, and its
    NTv2 copy syn.gsb; steep: 100 W to 78 W, 30 N to 31 N, whose longitude
    shift grows by half a degree per degree eastward, so that the iteration to
    NAD 27 only halves its miss on each pass and cannot settle."""
    folder = tmp_path_factory.mktemp("grids")
    subprocess.run([grid_bin, "synth", str(folder / "syn")], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([grid_bin, "to-ntv2", str(folder / "syn"), str(folder / "syn.gsb")], check=True,
                   stdout=subprocess.DEVNULL)
    write_pair(folder / "steep", 23, 2, -100.0, 1.0, 30.0, 1.0,
               las=lambda i, j: 0.0, los=lambda i, j: 1800.0 * (i - 12))
    return folder
