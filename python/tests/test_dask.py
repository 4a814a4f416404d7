"""The cluster route: travok.convert_dask_frame on a LocalCluster of worker
processes, every row checked bit for bit against the module run directly,
each worker opening the grids once; and examples/dask_convert.py built on it."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import travok

pd = pytest.importorskip("pandas")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

SCRIPT = Path(__file__).resolve().parent.parent / "examples" / "dask_convert.py"


def points(n, seed):
    rng = np.random.default_rng(seed)
    # Some rows outside the area, and one that is no number.
    lat, lon = rng.uniform(19.0, 51.0, n), rng.uniform(-131.5, -62.5, n)
    lat[7] = np.nan
    return lat, lon


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.mark.parametrize("reverse, details", [(False, False), (True, False), (False, True)])
def test_a_dask_frame_on_worker_processes(grids_dir, client, reverse, details):
    lat, lon = points(3000, seed=11)
    table = pd.DataFrame({"id": np.arange(lat.size), "Latitude": lat, "LONG": lon})
    frame = dd.from_pandas(table, npartitions=9)
    got = travok.convert_dask_frame(frame, travok.Grids(grids_dir / "syn"), reverse=reverse, details=details)
    got = got.compute().sort_values("id")
    r = (travok.Grids(grids_dir / "syn").to_nad27 if reverse else travok.Grids(grids_dir / "syn").to_nad83)(
        lat, lon, details=True)
    datum = "nad27" if reverse else "nad83"
    converted = r.outcome == 0
    assert list(got["id"]) == list(range(lat.size))
    assert got[f"Latitude_{datum}"].to_numpy().tobytes() == np.where(converted, r.lat, np.nan).tobytes()
    assert got[f"LONG_{datum}"].to_numpy().tobytes() == np.where(converted, r.lon, np.nan).tobytes()
    assert ("outcome" in got) == details
    if details:
        assert list(got["outcome"]) == list(r.outcome) and list(got["area"]) == list(r.area)
        assert got["dlat_metres"].to_numpy().tobytes() == r.dlat_metres.tobytes()
    assert converted.any() and not converted.all()
    # Each worker opened the grids once, however many partitions it converted.
    opens = client.run(lambda: __import__("travok")._frames._opens)
    assert set(opens.values()) <= {0, 1} and 1 in opens.values()


@pytest.mark.parametrize("columns, kind, words", [
    (["id", "northing", "lon"], KeyError, "names no latitude column (lat, latitude, y"),
    (["lat", "LAT", "lon"], ValueError, "more than one latitude column ['lat', 'LAT']"),
    (["lat", "lon"], None, None),
])
def test_columns_are_found_by_the_csv_run_s_names(grids_dir, columns, kind, words):
    table = pd.DataFrame({c: [34.5] for c in columns})
    if kind is None:
        out = travok.convert_dask_frame(table, grids_dir / "syn")
        assert list(out.columns) == columns + ["lat_nad83", "lon_nad83"]
        return
    with pytest.raises(kind) as raised:
        travok.convert_dask_frame(dd.from_pandas(table, npartitions=1), grids_dir / "syn")
    assert words in str(raised.value)


@pytest.mark.parametrize("reverse", [False, True])
def test_the_example_on_a_partitioned_dataset(grids_dir, tmp_path, reverse):
    frames = []
    for part in range(3):
        lat, lon = points(400, seed=part)
        frame = pd.DataFrame({"id": np.arange(400) + 1000 * part, "latitude": lat, "longitude": lon})
        frame.to_csv(tmp_path / f"in-{part}.csv", index=False, float_format="%.17g")
        frames.append(frame)
    out = tmp_path / "out"
    run = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path / "in-*.csv"), str(out),
                          "--grid", str(grids_dir / "syn"), "--workers", "3", *(["--reverse"] if reverse else [])],
                         capture_output=True, text=True, timeout=300, env=os.environ)
    # Points outside the area are kept, without a position, and the status says so; nothing else is said.
    assert run.returncode == 3, run.stderr
    assert "Traceback" not in run.stderr, run.stderr
    assert run.stderr.startswith("dask_convert: ") and "points not converted" in run.stderr, run.stderr
    got = pd.concat([pd.read_csv(f, float_precision="round_trip") for f in sorted(out.glob("part-*.csv"))])
    want = pd.concat(frames)
    got = got.sort_values("id").reset_index(drop=True)
    assert list(got["id"]) == list(want["id"])
    grids = travok.Grids([grids_dir / "syn"])
    lat, lon = (grids.to_nad27 if reverse else grids.to_nad83)(want["latitude"].to_numpy(), want["longitude"].to_numpy())
    datum = "nad27" if reverse else "nad83"
    assert got[f"latitude_{datum}"].to_numpy().tobytes() == lat.tobytes()
    assert got[f"longitude_{datum}"].to_numpy().tobytes() == lon.tobytes()


def test_a_grid_that_does_not_open_writes_nothing(tmp_path):
    (tmp_path / "in.csv").write_text("lat,lon\n34.5,-98.5\n")
    run = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path / "in.csv"), str(tmp_path / "out"),
                          "--grid", str(tmp_path / "nothere")], capture_output=True, text=True, timeout=120)
    assert run.returncode == 1 and "nothere" in run.stderr
    assert not (tmp_path / "out").exists()
