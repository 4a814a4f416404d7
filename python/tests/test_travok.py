"""The module travok on small grid pairs: inputs of every kind, points that do
not convert, errors opening areas, and the bits of the travok program."""

import math
import pickle
import shutil
import subprocess

import numpy as np
import pytest

import travok


def lattice_points(n, seed, west=-130.9, east=-63.1, south=20.1, north=49.9):
    """Points strictly inside the synthetic area on a lattice of 1/1024 degree,
    whose decimals a station file writes exactly."""
    rng = np.random.default_rng(seed)
    lat = np.round(rng.uniform(south, north, n) * 1024) / 1024
    lon = np.round(rng.uniform(west, east, n) * 1024) / 1024
    return lat, lon


@pytest.fixture(scope="module")
def syn(grids_dir):
    return travok.Grids([grids_dir / "syn"])


@pytest.fixture(scope="module")
def points():
    return lattice_points(500, seed=22)


def bits(*arrays):
    return [np.asarray(a, dtype=np.float64).tobytes() for a in arrays]


@pytest.mark.parametrize("direction", ["to_nad83", "to_nad27"])
def test_every_kind_of_input_gives_the_bits_of_float64(syn, direction):
    convert = getattr(syn, direction)
    # Values that float16 holds exactly, so that every dtype carries the same points.
    lat = np.array([34.5, 40.25, 45.125, 30.0, 48.75])
    lon = np.array([-98.5, -100.25, -75.0, -110.5, -120.0])
    want_lat, want_lon = convert(lat, lon, threads=1)
    assert want_lat.dtype == np.float64 and not np.isnan(want_lat).any()

    for dtype in (np.float16, np.float32, np.float64, np.longdouble, np.int64):
        if dtype is np.int64:
            lat_in, lon_in = np.array([34, 40]), np.array([-98, -100])
            want = bits(*convert(lat_in.astype(np.float64), lon_in.astype(np.float64)))
        else:
            lat_in, lon_in = lat.astype(dtype), lon.astype(dtype)
            want = bits(want_lat, want_lon)
        got = convert(lat_in, lon_in)
        assert all(a.dtype == np.float64 for a in got), dtype
        assert bits(*got) == want, dtype

    # Lists give arrays; numbers, NumPy scalars included, give floats.
    assert bits(*convert(list(lat), list(lon))) == bits(want_lat, want_lon)
    for one_lat, one_lon in ((34.5, -98.5), (np.float32(34.5), np.float32(-98.5)), (np.array(34.5), -98.5)):
        got = convert(one_lat, one_lon)
        assert type(got[0]) is float and type(got[1]) is float
        assert bits(*got) == bits(want_lat[0], want_lon[0])

    # The shape of the input comes back; the points are those of the flat array.
    grid_lat, grid_lon = convert(lat[:4].reshape(2, 2), lon[:4].reshape(2, 2))
    assert grid_lat.shape == (2, 2)
    assert bits(grid_lat.ravel(), grid_lon.ravel()) == bits(want_lat[:4], want_lon[:4])
    # A strided view is read as the points it shows.
    assert bits(*convert(lat[::2], lon[::2])) == bits(want_lat[::2], want_lon[::2])


def test_empty_arrays(syn):
    for convert in (syn.to_nad83, syn.to_nad27):
        lat, lon = convert(np.array([]), [])
        assert lat.shape == lon.shape == (0,) and lat.dtype == np.float64
        assert convert(np.array([]), np.array([]), details=True).outcome.shape == (0,)


@pytest.mark.parametrize("lat, lon, words", [
    (np.zeros(3), np.zeros(2), "lat is shape (3,), lon is shape (2,)"),
    (np.zeros((2, 2)), np.zeros(4), "lat is shape (2, 2), lon is shape (4,)"),
])
def test_shapes_that_do_not_broadcast_are_refused(syn, lat, lon, words):
    with pytest.raises(ValueError, match=r"lat and lon cannot be broadcast to one shape") as raised:
        syn.to_nad83(lat, lon)
    assert words in str(raised.value)


@pytest.mark.parametrize("lat, lon", [
    (["34.5"], [-98.5]),            # text
    ([True], [False]),              # booleans
    ([34.5 + 1j], [-98.5]),         # complex numbers
    ([34.5, None], [-98.5, -98.0]),  # a hole in a list
])
def test_values_that_are_not_real_numbers_are_refused(syn, lat, lon):
    with pytest.raises(TypeError, match="must hold real numbers"):
        syn.to_nad83(lat, lon)


@pytest.mark.parametrize("direction", ["to_nad83", "to_nad27"])
def test_nan_infinite_and_outside_points_give_nan_and_their_outcome(syn, direction):
    convert = getattr(syn, direction)
    inf, nan = math.inf, math.nan
    lat = np.array([34.5, nan, 34.5, inf, -inf, 34.5, 10.0, 34.5, 50.0])
    lon = np.array([-98.5, -98.5, nan, -98.5, -98.5, inf, -98.5, -140.0, -98.5])
    good = np.array([True] + [False] * 8)
    got_lat, got_lon = convert(lat, lon)
    assert not np.isnan(got_lat[good]).any() and not np.isnan(got_lon[good]).any()
    assert np.isnan(got_lat[~good]).all() and np.isnan(got_lon[~good]).all()

    r = convert(lat, lon, details=True)
    assert r.outcome.dtype == np.uint8 and r.area.dtype == np.int32
    no_number, out = travok.Outcome.NOT_A_NUMBER, travok.Outcome.OUT_OF_BOUNDS
    assert list(r.outcome) == [travok.Outcome.CONVERTED] + [no_number] * 5 + [out] * 3
    assert travok.outcome_text(int(r.outcome[1])) == "not a number"
    assert list(r.area) == [0] + [-1] * 8
    assert np.isnan(r.dlat_seconds[1:]).all() and np.isnan(r.dlon_metres[1:]).all()
    assert bits(r.lat, r.lon) == bits(got_lat, got_lon)
    # The point on the northern edge is outside: only the inside of an area converts.
    assert travok.outcome_text(int(r.outcome[-1])) == "out of bounds"


def test_details_of_a_converted_point(syn):
    r = syn.to_nad83(34.5, -98.5, details=True)
    assert r.outcome == travok.Outcome.CONVERTED and r.area == 0 and syn.names[r.area] == "syn"
    lat, lon = syn.to_nad83(34.5, -98.5)
    assert (r.lat, r.lon) == (lat, lon)
    # The shifts belong to the point: NAD 83 minus NAD 27, seconds and metres of the same sign.
    assert r.dlat_seconds != 0 and math.copysign(1, r.dlat_seconds) == math.copysign(1, r.dlat_metres)
    assert math.copysign(1, r.dlon_seconds) == math.copysign(1, r.dlon_metres)
    assert math.copysign(1, lon - -98.5) == math.copysign(1, r.dlon_seconds)


def test_an_iteration_that_does_not_settle(grids_dir):
    steep = travok.Grids([grids_dir / "steep"])
    lat, lon = steep.to_nad27([30.5, 30.5], [-88.5, -89.0])
    # The first point misses by half as much on each pass; at the centre the shift is nil.
    assert math.isnan(lat[0]) and math.isnan(lon[0])
    assert (lat[1], lon[1]) == (30.5, -89.0)
    r = steep.to_nad27(30.5, -88.5, details=True)
    assert r.outcome == travok.Outcome.NOT_SETTLED and travok.outcome_text(r.outcome) == "not settled"
    assert r.area == 0
    # The last trial point lies between the first trial point and the true answer, -88.
    assert r.lat == 30.5 and -88.75 < r.lon < -88.0
    assert math.isnan(r.dlon_seconds)
    # Forward there is nothing to settle.
    assert steep.to_nad83(30.5, -88.0) == (30.5, -88.5)


def test_both_directions_undo_each_other(syn, points):
    lat27, lon27 = points
    lat83, lon83 = syn.to_nad83(lat27, lon27)
    assert not np.array_equal(lat83, lat27) and not np.array_equal(lon83, lon27)
    back_lat, back_lon = syn.to_nad27(lat83, lon83)
    assert np.abs(back_lat - lat27).max() < 2e-9 and np.abs(back_lon - lon27).max() < 2e-9


@pytest.mark.parametrize("reverse", [False, True])
def test_the_bits_of_the_command_line(syn, points, grids_dir, travok_bin, tmp_path, reverse):
    """travok -f 2 writes decimal degrees to 9 decimals, longitude positive west."""
    lat, lon = points
    stations = tmp_path / "stations.txt"
    stations.write_text("".join(f"{a:<20}{-b:<20}P{k}\n" for k, (a, b) in enumerate(zip(lat, lon))))
    run = subprocess.run([travok_bin, "-q", "-f", "2", *(["-r"] if reverse else []), "-g", str(grids_dir / "syn"),
                          str(stations)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    records = run.stdout.splitlines()[1:]
    assert len(records) == len(lat)
    got_lat, got_lon = (syn.to_nad27 if reverse else syn.to_nad83)(lat, lon)
    for record, a, b in zip(records, got_lat, got_lon):
        assert (record[0:14].strip(), record[16:30].strip()) == (f"{a:.9f}", f"{-b:.9f}"), record


@pytest.mark.parametrize("direction", ["to_nad83", "to_nad27"])
def test_threads_give_the_same_bits(syn, direction):
    convert = getattr(syn, direction)
    lat, lon = lattice_points(200_000, seed=7, west=-132.0, east=-62.0)  # some points outside
    one = convert(lat, lon, threads=1)
    assert np.isnan(one[0]).any() and not np.isnan(one[0]).all()
    for threads in (None, 0, 2, 7):
        assert bits(*convert(lat, lon, threads=threads)) == bits(*one), threads
    many = convert(lat, lon, details=True, threads=4)
    single = convert(lat, lon, details=True, threads=1)
    for name in ("lat", "lon", "dlat_seconds", "dlon_seconds", "dlat_metres", "dlon_metres", "area", "outcome"):
        assert getattr(many, name).tobytes() == getattr(single, name).tobytes(), name


def test_errors_opening_areas_carry_the_program_s_words(grids_dir, tmp_path, travok_bin):
    missing = tmp_path / "nothere"
    with pytest.raises(travok.Error) as raised:
        travok.Grids([grids_dir / "syn", missing])
    assert isinstance(raised.value, OSError)
    assert "nothere" in str(raised.value) and raised.value.errno is not None
    (tmp_path / "empty.las").write_bytes(b"")
    (tmp_path / "empty.los").write_bytes(b"")
    with pytest.raises(travok.Error, match="empty") as raised:
        travok.Grids([tmp_path / "empty.las"])
    assert raised.value.errno == 5
    with pytest.raises(ValueError):
        travok.Grids([])


def test_area_list_pickle_and_the_areas_opened(grids_dir, tmp_path, syn):
    # Base names are taken relative to the list's folder; a pair that does not open is skipped.
    (tmp_path / "syn.las").symlink_to(grids_dir / "syn.las")
    (tmp_path / "syn.los").symlink_to(grids_dir / "syn.los")
    (tmp_path / "AREA.PAR").write_text("* two areas, one missing\nSynthetic      syn\nGone           gone\n")
    listed = travok.Grids.from_area_list(tmp_path / "AREA.PAR")
    assert listed.names == ["Synthetic"] and len(listed.warnings) == 1 and "gone" in listed.warnings[0]
    with pytest.raises(travok.Error):
        travok.Grids.from_area_list(tmp_path / "NONE.PAR")

    assert syn.bounds(0) == {"south": 20.0, "north": 50.0, "west": -131.0, "east": -63.0,
                             "lat_spacing": 0.25, "lon_spacing": 0.25, "rows": 121, "columns": 273}
    with pytest.raises(IndexError):
        syn.bounds(1)

    lat, lon = lattice_points(100, seed=3)
    for g in (syn, listed):
        copy = pickle.loads(pickle.dumps(g))
        assert copy.names == g.names and copy.sources == g.sources
        assert bits(*copy.to_nad27(lat, lon)) == bits(*g.to_nad27(lat, lon))


def test_an_ntv2_copy_converts_as_its_pair(syn, grids_dir, points):
    try:
        ntv2 = travok.Grids([str(grids_dir / "syn.gsb")])
    except travok.Error as e:
        if "cannot be read yet" in str(e):
            pytest.skip("this core reads no NTv2 file yet")
        raise
    lat, lon = points
    assert bits(*ntv2.to_nad83(lat, lon)) == bits(*syn.to_nad83(lat, lon))


@pytest.mark.parametrize("direction", ["to_nad83", "to_nad27"])
def test_longitudes_past_180_convert_as_their_meridian_in_their_own_range(syn, direction):
    convert = getattr(syn, direction)
    lat = np.array([34.5, 34.5, 34.5])
    lon = np.array([-98.5, -98.5, -98.5])
    want_lat, want_lon = convert(lat, lon)
    got_lat, got_lon = convert(lat, lon + np.array([360.0, 0.0, 720.0]))
    assert bits(got_lat[:2]) == bits(want_lat[:2])
    assert got_lon[0] == want_lon[0] + 360.0 and got_lon[1] == want_lon[1]
    # Beyond 360 degrees a longitude is refused as before.
    assert np.isnan(got_lon[2]) and convert(34.5, 621.5, details=True).outcome == travok.Outcome.OUT_OF_BOUNDS


@pytest.mark.skipif(shutil.which("cct") is None, reason="needs cct (Debian package proj-bin)")
def test_an_ntv2_file_holds_its_edges_as_the_peer_does_and_its_pair_does_not(syn, grids_dir):
    lat = np.array([30.0, 40.0, 20.0, 20.0, 50.0])
    lon = np.array([-131.0, -63.0, -100.0, -131.0, -63.0])
    lines = "".join(f"{x!r} {y!r} 0 0\n" for x, y in zip(lon, lat))
    args = ["cct", "-d", "12", "+proj=hgridshift", f"+grids={grids_dir / 'syn.gsb'}"]
    peer = subprocess.run(args, input=lines, capture_output=True, text=True, check=True).stdout.split("\n")
    want = np.array([[float(v) for v in line.split()[:2]] for line in peer if line.strip()])
    ntv2 = travok.Grids([str(grids_dir / "syn.gsb")])
    got_lat, got_lon = ntv2.to_nad83(lat, lon)
    assert np.abs(got_lon - want[:, 0]).max() < 1e-9 and np.abs(got_lat - want[:, 1]).max() < 1e-9
    assert (syn.to_nad83(lat, lon, details=True).outcome == travok.Outcome.OUT_OF_BOUNDS).all()
