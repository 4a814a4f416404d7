"""The cluster route: examples/dask_convert.py on a LocalCluster of several
worker processes, every row checked against the module run directly."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import travok

pd = pytest.importorskip("pandas")
pytest.importorskip("dask.dataframe")
pytest.importorskip("distributed")

SCRIPT = Path(__file__).resolve().parent.parent / "examples" / "dask_convert.py"


@pytest.mark.parametrize("reverse", [False, True])
def test_a_partitioned_dataset_on_worker_processes(grids_dir, tmp_path, reverse):
    rng = np.random.default_rng(11)
    frames = []
    for part in range(3):
        n = 400
        frame = pd.DataFrame({"id": np.arange(n) + 1000 * part,
                              "lat": rng.uniform(19.0, 51.0, n),  # some rows outside the area
                              "lon": rng.uniform(-131.5, -62.5, n)})
        frame.to_csv(tmp_path / f"in-{part}.csv", index=False, float_format="%.17g")
        frames.append(frame)
    out = tmp_path / "out"
    run = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path / "in-*.csv"), str(out),
                          "--grid", str(grids_dir / "syn"), "--workers", "3", *(["--reverse"] if reverse else [])],
                         capture_output=True, text=True, timeout=300, env=os.environ)
    # Points outside the area are kept, without a position, and the status says so.
    assert run.returncode == 3, run.stderr
    assert "points not converted" in run.stderr

    got = pd.concat([pd.read_csv(f, float_precision="round_trip") for f in sorted(out.glob("part-*.csv"))])
    want = pd.concat(frames)
    got = got.sort_values("id").reset_index(drop=True)
    assert list(got["id"]) == list(want["id"])
    grids = travok.Grids([grids_dir / "syn"])
    r = (grids.to_nad27 if reverse else grids.to_nad83)(want["lat"].to_numpy(), want["lon"].to_numpy(), details=True)
    datum = "nad27" if reverse else "nad83"
    assert got["lat"].to_numpy().tobytes() == want["lat"].to_numpy().tobytes()
    assert got[f"lat_{datum}"].to_numpy().tobytes() == np.where(r.outcome == 0, r.lat, np.nan).tobytes()
    assert got[f"lon_{datum}"].to_numpy().tobytes() == np.where(r.outcome == 0, r.lon, np.nan).tobytes()
    assert list(got["outcome"]) == list(r.outcome)
    assert (r.outcome != 0).any() and (r.outcome == 0).any()


def test_a_grid_that_does_not_open_writes_nothing(tmp_path):
    (tmp_path / "in.csv").write_text("lat,lon\n34.5,-98.5\n")
    run = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path / "in.csv"), str(tmp_path / "out"),
                          "--grid", str(tmp_path / "nothere")], capture_output=True, text=True, timeout=120)
    assert run.returncode == 1 and "nothere" in run.stderr
    assert not (tmp_path / "out").exists()
