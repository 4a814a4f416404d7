"""The module as NumPy, pandas and pyproj users call it: broadcasting, out=,
masked arrays and Series; the errors of opening grids and of bad arguments;
travok.Transformer, geographic and projected, against PROJ's own pipeline;
the counterpart of a zone; GeoDataFrames."""

import errno
import os
import pickle
import shutil
import sqlite3
import subprocess
import sys
import warnings

import numpy as np
import pytest

import travok


@pytest.fixture(scope="module")
def syn(grids_dir):
    return travok.Grids(grids_dir / "syn")


def same(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


LAT = np.array([34.5, 35.25, 10.0, 40.125])
LON = np.array([-98.5, -97.75, -98.0, -120.5])


@pytest.mark.parametrize("direction", ["to_nad83", "to_nad27"])
def test_broadcasting_and_out(syn, direction):
    convert = getattr(syn, direction)
    want = convert(np.full(4, 34.5), LON)
    assert all(same(a, b) for a, b in zip(convert(34.5, LON), want))
    grid = convert(LAT[:, None], LON[None, :])
    assert grid[0].shape == (4, 4) and same(grid[1][:, 1], convert(LAT, np.full(4, LON[1]))[1])

    out = (np.empty(4), np.empty(4))
    assert convert(34.5, LON, out=out) is not None and all(same(a, b) for a, b in zip(out, want))
    # The outputs may be the inputs.
    la, lo = np.full(4, 34.5), LON.copy()
    assert convert(la, lo, out=(la, lo))[0] is la and same(la, want[0]) and same(lo, want[1])
    for bad, kind in [((np.empty(3), np.empty(4)), ValueError), ((np.empty(4, np.float32), np.empty(4)), TypeError),
                      (np.empty(4), TypeError)]:
        with pytest.raises(kind, match="out"):
            convert(34.5, LON, out=bad)


def test_masked_points_keep_their_mask_and_are_not_converted(syn):
    lat = np.ma.masked_array(LAT, mask=[False, True, False, False])
    got_lat, got_lon = syn.to_nad83(lat, LON)
    assert list(got_lat.mask) == [False, True, False, False] and list(got_lon.mask) == list(got_lat.mask)
    want = syn.to_nad83(LAT, LON)
    keep = ~lat.mask
    assert same(got_lat.data[keep], want[0][keep]) and np.isnan(got_lat.data[1])
    d = syn.to_nad83(lat, LON, details=True)
    assert list(d.outcome.mask) == list(lat.mask) and d.outcome.data[1] == travok.Outcome.NOT_A_NUMBER


def test_pandas_series_and_nullable_floats(syn):
    pd = pytest.importorskip("pandas")
    index = pd.Index(["a", "b", "c", "d"], name="station")
    lat = pd.Series([34.5, None, 10.0, 40.125], index=index, dtype="Float64", name="lat")
    lon = pd.Series(LON, index=index, name="lon")
    got_lat, got_lon = syn.to_nad83(lat, lon)
    assert isinstance(got_lat, pd.Series) and got_lat.index.equals(index) and got_lat.name == "lat"
    want = syn.to_nad83(np.array([34.5, np.nan, 10.0, 40.125]), LON)
    assert same(got_lat.to_numpy(), want[0]) and same(got_lon.to_numpy(), want[1])
    d = syn.to_nad83(lat, lon, details=True)
    assert list(d.outcome) == [0, 3, 1, 0] and d.area.index.equals(index)
    with pytest.raises(TypeError, match="real numbers"):
        syn.to_nad83(pd.Series([True, False]), lon[:2])
    with pytest.raises(ValueError, match="different indexes"):
        syn.to_nad83(lat, lon.reset_index(drop=True))


def test_a_grid_that_does_not_open(grids_dir, tmp_path):
    missing = tmp_path / "nothere"
    # One path, str or PathLike, as well as a list.
    assert travok.Grids(str(grids_dir / "syn")).names == travok.Grids(grids_dir / "syn").names == ["syn"]
    with pytest.raises(FileNotFoundError) as raised:
        travok.Grids([grids_dir / "syn", missing])
    e = raised.value
    assert isinstance(e, travok.Error) and (e.errno, e.strerror) == (errno.ENOENT, os.strerror(errno.ENOENT))
    assert e.filename == str(missing) and str(e).startswith("The grid files '")
    back = pickle.loads(pickle.dumps(e))
    assert (type(back), str(back), back.errno, back.strerror, back.filename) == (
        type(e), str(e), e.errno, e.strerror, e.filename)

    (tmp_path / "short.las").write_bytes(b"x")
    (tmp_path / "short.los").write_bytes(b"x")
    with pytest.raises(travok.Error) as raised:
        travok.Grids(tmp_path / "short")
    assert not isinstance(raised.value, FileNotFoundError) and raised.value.errno == errno.EIO
    with pytest.raises(FileNotFoundError) as raised:
        travok.Grids.from_area_list(tmp_path / "AREA.PAR")
    assert raised.value.filename == str(tmp_path / "AREA.PAR")
    with pytest.raises(ValueError, match="NUL"):
        travok.Grids(str(grids_dir / "syn") + "\0.las")


@pytest.mark.parametrize("threads, kind", [
    (-1, ValueError), (2.0, TypeError), ("4", TypeError), (True, TypeError), (np.int64(-3), ValueError),
])
def test_bad_threads_are_named(syn, threads, kind):
    with pytest.raises(kind, match=f"threads must .*not {threads!r}"):
        syn.to_nad83(34.5, -98.5, threads=threads)
    assert same(syn.to_nad83(LAT, LON, threads=np.int32(2))[0], syn.to_nad83(LAT, LON)[0])
    assert same(syn.to_nad83(LAT, LON, threads=10**30)[0], syn.to_nad83(LAT, LON)[0])


@pytest.mark.parametrize("call", [
    lambda g: g.names, lambda g: len(g), lambda g: g.to_nad83(34.5, -98.5), lambda g: pickle.dumps(g),
    lambda g: g.bounds(0),
])
def test_grids_made_by_new_alone_raise(call):
    empty = travok.Grids.__new__(travok.Grids)
    with pytest.raises(TypeError, match="holds no grids"):
        call(empty)
    assert "no grids" in repr(empty)


@pytest.mark.parametrize("direction", ["to_nad83", "to_nad27"])
def test_the_transformer_takes_pyproj_s_order(syn, direction):
    want_lat, want_lon = getattr(syn, direction)(LAT, LON)
    lat, lon = travok.Transformer(syn, direction=direction).transform(LAT, LON)
    assert same(lat, want_lat) and same(lon, want_lon)
    lon, lat = travok.Transformer(syn, direction=direction, always_xy=True).transform(LON, LAT)
    assert same(lat, want_lat) and same(lon, want_lon)
    with pytest.raises(ValueError, match="direction"):
        travok.Transformer(syn, direction="north")


pyproj = pytest.importorskip("pyproj")


def proj_pipeline(source, target, gsb, inverse_shift):
    """PROJ's own pipeline for the job: the inverse projection of the source,
    hgridshift on the NTv2 copy of the grid, the projection of the target."""
    def bare(code):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # what a PROJ string leaves out is not needed here
            words = pyproj.CRS.from_epsg(code).to_proj4().split()
        words = [{"+datum=NAD27": "+ellps=clrk66", "+datum=NAD83": "+ellps=GRS80"}.get(w, w) for w in words]
        return " ".join(w for w in words if w not in ("+no_defs", "+type=crs"))
    shift = f"+step {'+inv ' if inverse_shift else ''}+proj=hgridshift +grids={gsb}"
    return pyproj.Transformer.from_pipeline(f"+proj=pipeline +step +inv {bare(source)} {shift} +step {bare(target)}")


@pytest.mark.parametrize("source, target", [(26714, 26914), (26914, 26714), (32040, 2278), (2278, 32040)])
def test_projected_systems_within_a_millimetre_of_proj_s_pipeline(syn, grids_dir, source, target):
    # Points of the zones in Texas, in the source's own coordinates.
    to_source = pyproj.Transformer.from_crs(pyproj.CRS.from_epsg(source).geodetic_crs, f"EPSG:{source}", always_xy=True)
    x, y = to_source.transform(np.array([-99.0, -98.0, -97.25, -96.5]), np.array([28.5, 29.25, 30.0, 30.5]))
    t = travok.Transformer.from_crs(syn, f"EPSG:{source}", always_xy=True)
    assert t.target_crs.to_epsg() == target
    got_x, got_y = t.transform(x, y)
    want_x, want_y = proj_pipeline(source, target, grids_dir / "syn.gsb", source in (26914, 2278)).transform(x, y)
    unit = pyproj.CRS.from_epsg(target).axis_info[0].unit_conversion_factor
    assert np.abs(np.concatenate([got_x - want_x, got_y - want_y])).max() * unit < 0.001
    # Authority order where not always_xy: both systems give easting first here.
    assert same(travok.Transformer.from_crs(syn, f"EPSG:{source}").transform(x, y)[0], got_x)
    # A point outside the grids (10 N) is NaN, not a rough value.
    assert np.isnan(t.transform(*to_source.transform(np.array([-98.0]), np.array([10.0])))).all()


@pytest.mark.parametrize("source, target, words", [
    ("EPSG:26715", "EPSG:26915", None),
    ("EPSG:26915", "EPSG:26715", None),
    ("EPSG:32040", "EPSG:2278", None),
    ("EPSG:2278", "EPSG:32040", None),
    ("EPSG:4267", "EPSG:4269", None),
    ("EPSG:32140", None, 'NAD83 / Texas South Central (metre): PROJ\'s database holds no NAD 27 system of the zone '
                         '"Texas South Central" in that unit, only EPSG:32040 "NAD27 / Texas South Central" '
                         '(US survey foot); name the target system with crs_to'),
    ("EPSG:4326", None, "WGS 84 is on the datum World Geodetic System 1984 ensemble, neither NAD 27 nor NAD 83"),
])
def test_the_counterpart_of_a_zone(syn, source, target, words):
    if words is None:
        assert pyproj.CRS(travok.Transformer.from_crs(syn, source).target_crs) == pyproj.CRS(target)
    else:
        with pytest.raises(ValueError) as raised:
            travok.Transformer.from_crs(syn, source)
        assert str(raised.value).startswith(words)
    with pytest.raises(ValueError, match="crs_to NAD27 / UTM zone 15N is on the datum North American Datum 1927, not NAD 83"):
        travok.Transformer.from_crs(syn, "EPSG:26715", "EPSG:26715")


def test_two_candidates_are_refused_both_listed(grids_dir, tmp_path):
    # PROJ's database with a twin of EPSG:26915 under another code.
    db = tmp_path / "proj.db"
    shutil.copyfile(os.path.join(pyproj.datadir.get_data_dir(), "proj.db"), db)
    with sqlite3.connect(db) as c:
        c.execute("INSERT INTO projected_crs SELECT auth_name, '990915', name, description, coordinate_system_auth_name, "
                  "coordinate_system_code, geodetic_crs_auth_name, geodetic_crs_code, conversion_auth_name, "
                  "conversion_code, text_definition, deprecated FROM projected_crs "
                  "WHERE auth_name = 'EPSG' AND code = '26915'")
    code = ("import travok\ntry:\n    travok.Transformer.from_crs(travok.Grids(%r), 'EPSG:26715')\n"
            "except ValueError as e:\n    print(e)\n" % str(grids_dir / "syn"))
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PROJ_DATA": str(tmp_path), "PROJ_LIB": str(tmp_path)})
    assert run.stdout == ('NAD27 / UTM zone 15N (metre): PROJ\'s database holds more than one NAD 83 system of the zone '
                          '"UTM zone 15N" in that unit: EPSG:26915 "NAD83 / UTM zone 15N" (metre), EPSG:990915 '
                          '"NAD83 / UTM zone 15N" (metre); name the target system with crs_to\n'), run.stderr


def test_without_pyproj_the_module_imports_and_says_what_is_missing(grids_dir):
    code = ("import sys\nsys.modules['pyproj'] = None\nimport travok\ng = travok.Grids(%r)\n"
            "print(travok.Transformer(g).transform(34.5, -98.5) == g.to_nad83(34.5, -98.5))\n"
            "try:\n    travok.Transformer.from_crs(g, 'EPSG:26715')\nexcept ImportError as e:\n    print(e)\n"
            % str(grids_dir / "syn"))
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.stdout.splitlines() == [
        "True", "travok.Transformer needs pyproj for coordinate systems (Debian: python3-pyproj); without it, "
        "latitudes and longitudes go through Transformer(grids, direction=...)"], run.stderr


def test_a_geodataframe_has_every_vertex_converted_and_its_system_set(syn):
    geopandas = pytest.importorskip("geopandas")
    from shapely.geometry import LineString, MultiPolygon, Point, Polygon

    ring = [(-98.5, 34.5), (-98.0, 34.5), (-98.0, 35.0), (-98.5, 34.5)]
    hole = [(-98.3, 34.6), (-98.2, 34.6), (-98.2, 34.7), (-98.3, 34.6)]
    shapes = [Point(-98.5, 34.5), LineString([(-99.0, 30.0), (-97.0, 31.5, )]), Polygon(ring, [hole]),
              MultiPolygon([Polygon(ring), Polygon([(x - 5, y) for x, y in ring])]), Point(-98.5, 34.5, 123.25), None]
    frame = geopandas.GeoDataFrame({"id": range(6)}, geometry=shapes, crs="EPSG:4267")
    out = travok.convert_geodataframe(frame, syn)
    assert out.crs.to_epsg() == 4269 and frame.crs.to_epsg() == 4267 and list(out["id"]) == list(range(6))
    for before, after in zip(frame.geometry[:5], out.geometry[:5]):
        for a, b in zip(coordinates(before), coordinates(after)):
            lat, lon = syn.to_nad83(a[:, 1], a[:, 0])
            assert same(b[:, 0], lon) and same(b[:, 1], lat)
            assert a.shape[1] == 2 or same(a[:, 2], b[:, 2])  # heights as they were
    assert out.geometry[5] is None

    # Projected, to the zone's counterpart; and back.
    utm = frame.iloc[:3].to_crs("EPSG:26714")
    there = travok.convert_geodataframe(utm, syn)
    assert there.crs.to_epsg() == 26914
    back = travok.convert_geodataframe(there, syn)
    assert back.crs.to_epsg() == 26714
    assert max(abs(a - b).max() for g, h in zip(utm.geometry, back.geometry)
               for a, b in zip(coordinates(g), coordinates(h))) < 0.001

    outside = geopandas.GeoDataFrame({"id": [7, 8]}, geometry=[Point(-98.5, 34.5), Point(10.0, 10.0)], crs="EPSG:4267")
    with pytest.raises(ValueError, match="1 row of the frame has vertices outside every area of the grids.*: 1"):
        travok.convert_geodataframe(outside, syn)


def coordinates(geometry):
    """The coordinate arrays of a geometry's rings and lines."""
    if hasattr(geometry, "geoms"):
        return [c for g in geometry.geoms for c in coordinates(g)]
    if geometry.geom_type == "Polygon":
        return [np.array(geometry.exterior.coords)] + [np.array(r.coords) for r in geometry.interiors]
    return [np.array(geometry.coords)]


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 3, reason="too few processors to leave some out")
def test_threads_are_capped_at_the_processors_the_process_may_use(grids_dir):
    # Two processors allowed: every-processor means two threads, the calling one and one more,
    # while a watcher counts the process's threads as the points are converted.
    code = """
import os, threading, numpy as np
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
import travok
g = travok.Grids(%r)
lat, lon = np.full(3_000_000, 34.5), np.full(3_000_000, -98.5)
most, done = 0, threading.Event()
def watch():
    global most
    while not done.is_set():
        most = max(most, len(os.listdir("/proc/self/task")))
w = threading.Thread(target=watch)
w.start()
for threads in (None, 0, 50_000):
    g.to_nad27(lat, lon, threads=threads)
done.set()
w.join()
print(most)
""" % str(grids_dir / "syn")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    # The interpreter, the watcher and one worker; never one per processor of the machine.
    assert 2 <= int(run.stdout) <= 3
