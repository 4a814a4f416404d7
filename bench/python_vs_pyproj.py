#!/usr/bin/python3
"""The Python module against the peer's Python binding, side by side in one run:
N points (default 1,000,000) as NumPy arrays, converted on one thread forward
(NAD 27 -> NAD 83) and inverse, by travok.Grids and by pyproj with
+proj=hgridshift on the NTv2 copy of the same synthetic grid.

    /usr/bin/python3 bench/python_vs_pyproj.py --build-dir build [--count N] [--repeat K]

bench/run --python runs it on the release build. The module is imported from
BUILD/python and the grid written with BUILD/travok-grid. Prints the seconds
of each side, the ratios (goals: 10x forward, 6x inverse) and, for a goal
missed, where the module's time went. Exit status 0 when both sides converted
every point and agree to 5e-9 degree, 1 otherwise; the goals are reported,
not enforced.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

GOALS = {"forward": 10.0, "inverse": 6.0}


def best_of(repeat, run):
    times, result = [], None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return min(times), result


def profile(travok, grids, lat, lon, inverse, repeat):
    """Where the module's time goes: the call on no points (its fixed cost),
    float32 input (a converting copy), the details, and the core under perf."""
    convert = grids.to_nad27 if inverse else grids.to_nad83
    empty = np.empty(0)
    fixed, _ = best_of(repeat, lambda: convert(empty, empty, threads=1))
    plain, _ = best_of(repeat, lambda: convert(lat, lon, threads=1))
    lat32, lon32 = lat.astype(np.float32), lon.astype(np.float32)
    copied, _ = best_of(repeat, lambda: convert(lat32, lon32, threads=1))
    details, _ = best_of(repeat, lambda: convert(lat, lon, threads=1, details=True))
    n = len(lat)
    print(f"    the call itself (no points): {fixed * 1e6:.1f} us")
    print(f"    per point: {plain / n * 1e9:.1f} ns (float64 input), {copied / n * 1e9:.1f} ns (float32, copied first),"
          f" {details / n * 1e9:.1f} ns with details=True")
    if shutil.which("perf") is None:
        print("    (perf is not installed: no profile of the functions)")
        return
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "perf.data")
        child = (f"import numpy as np, travok; g = travok.Grids({grids.sources!r});"
                 f"lat = np.load({os.path.join(work, 'lat.npy')!r}); lon = np.load({os.path.join(work, 'lon.npy')!r});"
                 f"[g.{'to_nad27' if inverse else 'to_nad83'}(lat, lon, threads=1) for _ in range(3)]")
        np.save(os.path.join(work, "lat.npy"), lat)
        np.save(os.path.join(work, "lon.npy"), lon)
        record = subprocess.run(["perf", "record", "-q", "-o", data, sys.executable, "-c", child],
                                capture_output=True, env=os.environ)
        report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "dso,symbol"],
                                capture_output=True, text=True) if record.returncode == 0 else None
        if report is None or report.returncode != 0:
            print("    (perf could not record here)")
            return
        print("    functions (share of the samples):")
        lines = [line for line in report.stdout.splitlines() if line.strip()[:1].isdigit()]
        for line in lines[:12]:
            print("     " + line.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default="build", help="the build folder (default build)")
    parser.add_argument("--count", type=int, default=1_000_000, help="points (default 1000000)")
    parser.add_argument("--repeat", type=int, default=3, help="runs per case, the best counts (default 3)")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    sys.path.insert(0, os.path.join(build, "python"))
    import pyproj
    import travok

    os.environ["PROJ_NETWORK"] = "OFF"  # the peer must find the grid on disk and nowhere else
    with tempfile.TemporaryDirectory() as work:
        # The grid of bench/run: 273 columns by 121 rows from 131 W 20 N every quarter degree.
        base = os.path.join(work, "conus")
        tool = os.path.join(build, "travok-grid")
        subprocess.run([tool, "synth", base], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([tool, "to-ntv2", base, base + ".gsb"], check=True, stdout=subprocess.DEVNULL)
        grids = travok.Grids([base])
        peer = pyproj.Transformer.from_pipeline(f"+proj=hgridshift +grids={base}.gsb")

        # Far enough inside that the inverse iteration's trial points stay in the area too.
        rng = np.random.default_rng(20)
        lat = rng.uniform(20.05, 49.95, args.count)
        lon = rng.uniform(-130.95, -63.05, args.count)

        print(f"TRAVOK for Python against pyproj {pyproj.__version__} (+proj=hgridshift, NTv2 copy of the grid):"
              f" {args.count} points as float64 arrays, one thread, best of {args.repeat}")
        print(f"{'case':<10} {'pyproj s':>10} {'travok s':>10} {'ratio':>8} {'goal':>6} {'differ by':>10}")
        failed, missed = False, []
        for case in ("forward", "inverse"):
            inverse = case == "inverse"
            convert = grids.to_nad27 if inverse else grids.to_nad83
            direction = "INVERSE" if inverse else "FORWARD"
            ours_s, (ours_lat, ours_lon) = best_of(args.repeat, lambda: convert(lat, lon, threads=1))
            peer_s, (peer_lon, peer_lat) = best_of(args.repeat, lambda: peer.transform(lon, lat, direction=direction))
            ratio = peer_s / ours_s
            worst = max(np.abs(ours_lat - peer_lat).max(), np.abs(ours_lon - peer_lon).max())
            print(f"{case:<10} {peer_s:>10.3f} {ours_s:>10.3f} {ratio:>7.1f}x {GOALS[case]:>5.0f}x {worst:>10.1e}")
            if np.isnan(ours_lat).any() or not np.isfinite(peer_lat).all() or not worst <= 5e-9:
                print(f"  {case}: FAILED: not every point converted, or the two sides disagree")
                failed = True
            if ratio < GOALS[case]:
                missed.append((case, ratio))
        if not missed:
            print("Every goal holds.")
        for case, ratio in missed:
            print(f"Goal missed: {case} {ratio:.1f}x the peer, goal {GOALS[case]:.0f}x. Profile:")
            profile(travok, grids, lat, lon, case == "inverse", args.repeat)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
