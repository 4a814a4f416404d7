"""Tables of points: a GeoDataFrame's geometries, and the coordinate columns
of a dask DataFrame converted on whatever cluster its client names."""

import os
import threading

import numpy as np

# The names the travok program's CSV run finds its columns by, in this order
# (any case), unless told which columns to take.
LATITUDE_NAMES = ("lat", "latitude", "y")
LONGITUDE_NAMES = ("lon", "long", "lng", "longitude", "x")

_DETAILS = (("dlat_seconds", np.float64), ("dlon_seconds", np.float64), ("dlat_metres", np.float64),
            ("dlon_metres", np.float64), ("area", np.int32), ("outcome", np.uint8))


def convert_geodataframe(frame, grids, crs_to=None, *, crs_from=None, threads=None):
    """A copy of a GeoDataFrame with every vertex of its geometry column
    converted through the module, in the coordinate system it is converted
    to, which the copy carries.

    The source system is crs_from, else the frame's own, else NAD 27
    latitudes and longitudes (EPSG:4267), as travok-vector takes a layer
    without one. Any system on NAD 27 or NAD 83 that pyproj knows is taken,
    projected ones included, as by Transformer.from_crs: without crs_to, a
    NAD 27 frame goes to NAD 83 (the counterpart of its zone when projected)
    and a NAD 83 frame to NAD 27. Heights are kept as they are. Raises
    ValueError, naming the rows, when a vertex is not converted (outside
    every area); the frame itself is never changed.
    """
    import geopandas
    from shapely.ops import transform as each_vertex

    from ._transformer import Transformer

    source = crs_from if crs_from is not None else (frame.crs if frame.crs is not None else "EPSG:4267")
    t = Transformer.from_crs(grids, source, crs_to, always_xy=True, threads=threads)
    refused = []

    def vertices(x, y, z=None):
        xx, yy = t.transform(np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64))
        if np.isnan(xx).any() or np.isnan(yy).any():
            refused.append(row)
        return (xx, yy) if z is None else (xx, yy, z)

    converted = []
    for row, geometry in zip(frame.index, frame.geometry):
        if geometry is None or geometry.is_empty:
            converted.append(geometry)
        else:
            converted.append(each_vertex(vertices, geometry))
    if refused:
        rows = list(dict.fromkeys(refused))
        shown = ", ".join(repr(r) for r in rows[:5]) + (", ..." if len(rows) > 5 else "")
        raise ValueError(f"{len(rows)} row{'s' if len(rows) != 1 else ''} of the frame {'have' if len(rows) != 1 else 'has'} "
                         f"vertices outside every area of the grids, which are not converted: {shown}")
    name = frame.geometry.name
    out = frame.copy()
    out[name] = geopandas.GeoSeries(converted, index=frame.index, crs=t.target_crs)
    return out.set_geometry(name, crs=t.target_crs)


def find_column(columns, kind, name=None):
    """The column of a table that holds the latitudes (kind "latitude") or
    the longitudes ("longitude"): the one named, else the first of the names
    the travok program's CSV run takes (LATITUDE_NAMES, LONGITUDE_NAMES) in
    any case. KeyError when there is none, ValueError when the name found is
    that of more than one column."""
    names, option = (LATITUDE_NAMES, "lat") if kind == "latitude" else (LONGITUDE_NAMES, "lon")
    columns = list(columns)
    if name is not None:
        if name not in columns:
            raise KeyError(f"the table has no column {name!r}")
        return name
    for candidate in names:
        found = [c for c in columns if isinstance(c, str) and c.lower() == candidate]
        if len(found) > 1:
            raise ValueError(f"the table has more than one {kind} column {found}: name the one to convert with {option}=")
        if found:
            return found[0]
    raise KeyError(f"the table names no {kind} column ({', '.join(names)}, in any case; or name it with {option}=)")


def _state_of(grids):
    """What a worker opens the grids again from: (area list?, sources)."""
    from ._travok import Grids

    if isinstance(grids, Grids):
        area_list, sources = grids.__getstate__()
        return bool(area_list), tuple(sources)
    if isinstance(grids, (str, os.PathLike)):
        grids = [grids]
    return False, tuple(os.path.abspath(os.fspath(g)) for g in grids)


# The grids each process has opened, by what they were opened from: a worker
# opens them once and converts every partition it is given with them.
_opened = {}
_opens = 0
_lock = threading.Lock()


def _worker_grids(state):
    global _opens
    with _lock:
        grids = _opened.get(state)
        if grids is None:
            from ._travok import Grids

            area_list, sources = state
            grids = Grids.from_area_list(sources[0]) if area_list else Grids(list(sources))
            _opened[state] = grids
            _opens += 1
        return grids


def _convert_partition(part, state, reverse, details, lat, lon, threads):
    grids = _worker_grids(state)
    convert = grids.to_nad27 if reverse else grids.to_nad83
    la = part[lat].to_numpy(dtype=np.float64, na_value=np.nan)
    lo = part[lon].to_numpy(dtype=np.float64, na_value=np.nan)
    datum = "nad27" if reverse else "nad83"
    if not details:
        lat_out, lon_out = convert(la, lo, threads=threads)
        return part.assign(**{f"{lat}_{datum}": lat_out, f"{lon}_{datum}": lon_out})
    r = convert(la, lo, details=True, threads=threads)
    converted = r.outcome == 0
    # A point that did not settle keeps its last trial position in the details; not in a table of results.
    columns = {f"{lat}_{datum}": np.where(converted, r.lat, np.nan), f"{lon}_{datum}": np.where(converted, r.lon, np.nan)}
    columns.update({name: getattr(r, name) for name, _ in _DETAILS})
    return part.assign(**columns)


def convert_dask_frame(frame, grids, *, reverse=False, details=False, lat=None, lon=None, threads=1):
    """The frame with the converted positions of its coordinate columns beside
    them: a lazy dask DataFrame for a dask one (converted where its client's
    cluster runs it, partition by partition), a pandas DataFrame for a pandas
    one.

    grids: a travok.Grids, or its sources (a path or a list of them). Each
    worker process opens the grids once, from their absolute paths (so they
    must be reachable there under the same names), and keeps them for every
    partition it converts. The columns are found by the names the travok
    program's CSV run takes (lat, latitude or y; lon, long, lng, longitude or
    x; in any case), or named with lat= and lon=. The results are the columns
    LAT_nad83 and LON_nad83 (LAT_nad27, LON_nad27 with reverse=True), NaN
    where a point is not converted; details=True adds the shifts, the area
    and the outcome of each point (dlat_seconds, dlon_seconds, dlat_metres,
    dlon_metres, area, outcome), at some more cost. threads: per partition
    (1: the workers are the parallelism).
    """
    state = _state_of(grids)
    lat = find_column(frame.columns, "latitude", lat)
    lon = find_column(frame.columns, "longitude", lon)
    if lat == lon:
        raise ValueError(f"the latitude and the longitude are the same column {lat!r}")
    args = (state, bool(reverse), bool(details), lat, lon, threads)
    if not hasattr(frame, "map_partitions"):
        return _convert_partition(frame, *args)
    # The grids are opened here too: a source that does not open stops the call before any task runs.
    _worker_grids(state)
    datum = "nad27" if reverse else "nad83"
    kinds = {f"{lat}_{datum}": np.float64(), f"{lon}_{datum}": np.float64()}
    if details:
        kinds.update({name: kind() for name, kind in _DETAILS})
    return frame.map_partitions(_convert_partition, *args, meta=frame._meta.assign(**kinds))
