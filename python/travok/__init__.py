"""TRAVOK for Python: points converted between the NAD 27 and NAD 83 datums.

Positions are decimal degrees, latitude positive north, longitude positive
east (negative west). Shifts are NAD 83 minus NAD 27 at the point, in
arc-seconds and metres, positive north and east. The arithmetic is that of
the travok program, bit for bit:

    import travok
    g = travok.Grids("conus")            # the pair conus.las / conus.los
    lat83, lon83 = g.to_nad83(lat27, lon27)
    lat27, lon27 = g.to_nad27(lat83, lon83)

travok.Transformer takes them in pyproj's manner, projected systems included
where pyproj is installed; convert_geodataframe converts a GeoDataFrame's
geometries, convert_dask_frame the coordinate columns of a dask DataFrame on
a cluster.
"""

import enum

from . import _arrays
from ._errors import Error, GridIsADirectoryError, GridNotFoundError, GridPermissionError
from ._travok import Details, Grids, __version__, outcome_text

Grids.to_nad83 = _arrays.method(Grids.to_nad83, "to_nad83")
Grids.to_nad27 = _arrays.method(Grids.to_nad27, "to_nad27")

from ._frames import LATITUDE_NAMES, LONGITUDE_NAMES, convert_dask_frame, convert_geodataframe, find_column  # noqa: E402
from ._transformer import Transformer  # noqa: E402


class Outcome(enum.IntEnum):
    """What became of one point (Details.outcome holds these values)."""

    CONVERTED = 0
    OUT_OF_BOUNDS = 1  # no open area holds the point (or a trial point of the iteration)
    NOT_SETTLED = 2  # the iteration to NAD 27 did not settle within its passes
    NOT_A_NUMBER = 3  # the latitude or the longitude is NaN or infinite


__all__ = [
    "Details",
    "Error",
    "GridIsADirectoryError",
    "GridNotFoundError",
    "GridPermissionError",
    "LATITUDE_NAMES",
    "LONGITUDE_NAMES",
    "Grids",
    "Outcome",
    "Transformer",
    "__version__",
    "convert_dask_frame",
    "convert_geodataframe",
    "find_column",
    "outcome_text",
]
