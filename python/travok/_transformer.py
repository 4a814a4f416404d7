"""travok.Transformer: the conversions in pyproj's manner.

A Transformer goes one way between NAD 27 and NAD 83. Made from a direction,
it takes and gives latitudes and longitudes in degrees; made with from_crs,
it takes any coordinate system on NAD 27 or NAD 83 that pyproj knows,
projected ones included (UTM zones, State Plane zones in metres or feet):
pyproj's inverse projection of the source to its latitudes and longitudes,
the module's datum step, pyproj's projection of the target. pyproj does no
datum step of its own here.

The order of the coordinates is the coordinate systems' own, as in pyproj:
latitude first for EPSG:4267 and EPSG:4269, unless always_xy=True, which takes
and gives longitude (or easting) first.
"""

import functools

import numpy as np

from ._arrays import _Input, _wrap

_NAD27, _NAD83 = "North American Datum 1927", "North American Datum 1983"
_GEOGRAPHIC = {"to_nad83": ("EPSG:4267", "EPSG:4269"), "to_nad27": ("EPSG:4269", "EPSG:4267")}
_DATUM_WORDS = {"to_nad83": "NAD 83", "to_nad27": "NAD 27"}


def _pyproj(what):
    try:
        import pyproj
    except ImportError:
        raise ImportError(
            f"travok.Transformer needs pyproj for {what} (Debian: python3-pyproj); "
            "without it, latitudes and longitudes go through Transformer(grids, direction=...)"
        ) from None
    return pyproj


def _datum_of(crs):
    datum = crs.datum
    return datum.name if datum is not None else "none"


def _lat_first(crs):
    """Whether a system's own order puts the northing or latitude first."""
    axes = crs.axis_info
    return bool(axes) and axes[0].direction in ("north", "south")


def _unit_of(crs):
    for axis in crs.axis_info:
        if axis.direction in ("east", "west", "north", "south"):
            return axis.unit_name, axis.unit_conversion_factor
    return None, None


def _zone_of(name):
    for unit in (" (ftUS)", " (ft)", " (m)"):
        if name.endswith(unit):
            return name[: -len(unit)]
    return name


@functools.lru_cache(maxsize=1)
def _projected_systems():
    pyproj = _pyproj("the counterpart of a zone")
    from pyproj.database import query_crs_info
    from pyproj.enums import PJType

    return tuple(
        info for info in query_crs_info(auth_name="EPSG", pj_types=[PJType.PROJECTED_CRS]) if not info.deprecated
    )


def _described(crs_list):
    return ", ".join(f'{code} "{crs.name}" ({_unit_of(crs)[0]})' for code, crs in crs_list)


def counterpart(source, direction):
    """The system of the other datum with the zone name and the linear unit of
    a projected system, from PROJ's database; ValueError when there is none
    or more than one, listing the candidates with their codes and units."""
    pyproj = _pyproj("projected coordinate systems")
    name = source.name
    epsg = source.to_epsg()
    if epsg is None:
        match = source.to_authority(min_confidence=70)
        if match:
            name = pyproj.CRS.from_authority(*match).name
    unit, factor = _unit_of(source)
    asked = f"{source.name} ({unit}): "
    name_it = "; name the target system with crs_to"
    words = _DATUM_WORDS[direction]
    slash = name.find(" / ")
    if slash < 0:
        raise ValueError(asked + "its name names no zone of PROJ's database" + name_it)
    zone = _zone_of(name[slash + 3 :])
    prefix = "NAD83 / " if direction == "to_nad83" else "NAD27 / "
    same, other = [], []
    for info in _projected_systems():
        if not info.name.startswith(prefix) or _zone_of(info.name[len(prefix) :]) != zone:
            continue
        code = f"{info.auth_name}:{info.code}"
        crs = pyproj.CRS.from_user_input(code)
        candidate_factor = _unit_of(crs)[1]
        close = candidate_factor is not None and abs(candidate_factor - factor) <= 1e-12 * factor
        (same if close else other).append((code, crs))
    if len(same) == 1:
        return same[0][1]
    of_zone = f' system of the zone "{zone}" in that unit'
    if same:
        raise ValueError(asked + f"PROJ's database holds more than one {words}{of_zone}: {_described(same)}{name_it}")
    only = f", only {_described(other)}" if other else ""
    raise ValueError(asked + f"PROJ's database holds no {words}{of_zone}{only}{name_it}")


class Transformer:
    """Converts coordinates one way between NAD 27 and NAD 83 through travok.Grids.

    Transformer(grids, direction="to_nad83", always_xy=False): latitudes and
    longitudes in degrees (longitude east-positive), from NAD 27 to NAD 83
    ("to_nad83") or back ("to_nad27"); transform(lat, lon), or with
    always_xy=True transform(lon, lat), as pyproj's Transformer between
    EPSG:4267 and EPSG:4269 takes them.

    Transformer.from_crs(grids, crs_from, crs_to=None, always_xy=False): any
    system pyproj knows whose datum is NAD 27 or NAD 83, projected ones
    included. Without crs_to, a projected system goes to the system of the
    other datum with the same zone name and linear unit in PROJ's database
    (EPSG:26715 to EPSG:26915, EPSG:32040 to EPSG:2278), a geographic one to
    EPSG:4269 (EPSG:4267 from NAD 83).

    transform(xx, yy) returns the converted pair in the same order, float64,
    NaN where a point is not converted, with the conventions of Grids.to_nad83
    (broadcasting, masked arrays, pandas Series). Heights are not converted.
    """

    def __init__(self, grids, direction="to_nad83", always_xy=False, *, threads=None):
        if direction not in _GEOGRAPHIC:
            raise ValueError(f"direction must be 'to_nad83' or 'to_nad27', not {direction!r}")
        self._setup(grids, direction, always_xy, threads)
        self._inverse = self._forward = None
        self._swap_in = self._swap_out = not always_xy
        self.source_crs, self.target_crs = _GEOGRAPHIC[direction]

    def _setup(self, grids, direction, always_xy, threads):
        self.grids = grids
        self.direction = direction
        self.always_xy = bool(always_xy)
        self.threads = threads
        self._step = grids.to_nad83 if direction == "to_nad83" else grids.to_nad27

    @classmethod
    def from_crs(cls, grids, crs_from, crs_to=None, *, always_xy=False, threads=None):
        pyproj = _pyproj("coordinate systems")
        source = pyproj.CRS.from_user_input(crs_from)
        if source.is_compound:
            source = source.sub_crs_list[0]
        datum = _datum_of(source)
        if datum == _NAD27:
            direction = "to_nad83"
        elif datum == _NAD83:
            direction = "to_nad27"
        else:
            raise ValueError(f"{source.name} is on the datum {datum}, neither NAD 27 nor NAD 83: travok converts between them")
        words = _DATUM_WORDS[direction]
        if crs_to is None:
            target = counterpart(source, direction) if source.is_projected else pyproj.CRS(_GEOGRAPHIC[direction][1])
        else:
            target = pyproj.CRS.from_user_input(crs_to)
            if target.is_compound:
                target = target.sub_crs_list[0]
            if _datum_of(target) != (_NAD83 if direction == "to_nad83" else _NAD27):
                raise ValueError(
                    f"crs_to {target.name} is on the datum {_datum_of(target)}, not {words}: "
                    f"{source.name} is converted to {words}"
                )
        self = cls.__new__(cls)
        self._setup(grids, direction, always_xy, threads)
        self.source_crs, self.target_crs = source, target
        # pyproj's steps in longitude-first order, between each system and its own latitudes and longitudes.
        self._inverse = None if source.is_geographic else pyproj.Transformer.from_crs(
            source, source.geodetic_crs, always_xy=True)
        self._forward = None if target.is_geographic else pyproj.Transformer.from_crs(
            target.geodetic_crs, target, always_xy=True)
        self._swap_in = not always_xy and _lat_first(source)
        self._swap_out = not always_xy and _lat_first(target)
        return self

    def transform(self, xx, yy):
        """The pair (xx, yy) converted, in the order the Transformer takes and gives."""
        x, y = (yy, xx) if self._swap_in else (xx, yy)  # now longitude (easting) first
        if self._inverse is None and self._forward is None:
            lat, lon = self._step(y, x, threads=self.threads)
            return (lat, lon) if self._swap_out else (lon, lat)
        # Around pyproj's steps the values go bare; masks and indexes are put back after.
        a, b = _Input(x, "xx"), _Input(y, "yy")
        x, y = np.broadcast_arrays(np.asarray(a.values, dtype=np.float64), np.asarray(b.values, dtype=np.float64))
        mask = _joined_mask(a.mask, b.mask, x.shape)
        if mask is not None:
            x = np.where(mask, np.nan, x)
        scalar = x.ndim == 0
        if self._inverse is not None:
            x, y = self._inverse.transform(x, y, errcheck=False)
        lat, lon = self._step(_refused(y), _refused(x), threads=self.threads)
        x, y = lon, lat
        if self._forward is not None:
            x, y = self._forward.transform(np.asarray(x), np.asarray(y), errcheck=False)
        x, y = _refused(x), _refused(y)
        if scalar:
            x, y = float(x), float(y)
        index = a.index if a.index is not None else b.index
        first, second = (y, x) if self._swap_out else (x, y)
        names = (a.name, b.name) if self._swap_in == self._swap_out else (b.name, a.name)
        return _wrap(first, mask, index, names[0]), _wrap(second, mask, index, names[1])

    def __repr__(self):
        name = lambda crs: crs if isinstance(crs, str) else crs.name
        return f"<travok.Transformer {name(self.source_crs)} -> {name(self.target_crs)} over {self.grids!r}>"


def _refused(values):
    """pyproj gives inf for a point it cannot project: NaN here, as the module's own refusals."""
    values = np.asarray(values, dtype=np.float64)
    return np.where(np.isinf(values), np.nan, values)


def _joined_mask(a, b, shape):
    if a is None and b is None:
        return None
    mask = np.zeros(shape, dtype=bool)
    for m in (a, b):
        if m is not None:
            mask |= np.broadcast_to(m, shape)
    return mask
