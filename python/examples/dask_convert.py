#!/usr/bin/python3
"""Converts a partitioned dataset of positions between NAD 27 and NAD 83 on a
dask cluster, one partition per task.

    dask_convert.py INPUT OUTPUT --grid conus [--grid alaska ...] [--reverse]
                    [--workers N | --scheduler ADDRESS]

INPUT is a CSV file or a glob of them (one partition each) with a latitude
and a longitude column in degrees, latitude north, longitude east-positive
(negative west), found by the names the travok program's CSV run takes (lat,
latitude or y; lon, long, lng, longitude or x; in any case); other columns
pass through. OUTPUT is a folder that must not exist yet: it gets one CSV file
per partition, the input's columns followed by LAT_nad83 and LON_nad83 (with
--reverse: LAT_nad27, LON_nad27), empty where a point is not converted.

Without --scheduler the script starts a LocalCluster of N worker processes on
this machine; with it, the same code runs on that cluster. Each worker opens
the grids once from the paths given (so they must be reachable there under
the same names) and converts its partitions on one thread: the cluster's
workers are the parallelism.

Exit status: 0 when every point was converted, 3 when some were not (their
rows are kept, with empty positions), 1 when the run failed; then OUTPUT is
not written.
"""

import argparse
import glob
import os
import shutil
import sys
import tempfile

import dask.dataframe as dd
import pandas as pd
from distributed import Client, LocalCluster

import travok
from travok import find_column


def coordinate_columns(pattern):
    """The latitude and longitude columns of the dataset, by its first file's header."""
    files = sorted(glob.glob(pattern))
    if not files:
        raise FileNotFoundError(f"no file matches {pattern}")
    header = list(pd.read_csv(files[0], nrows=0).columns)
    return find_column(header, "latitude"), find_column(header, "longitude")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("input", help="CSV file or glob of CSV files with latitude and longitude columns")
    parser.add_argument("output", help="folder to write, which must not exist yet")
    parser.add_argument("--grid", action="append", required=True,
                        help="a grid source (pair base name, .las/.los, .gsb); repeated, in order")
    parser.add_argument("--reverse", action="store_true", help="NAD 83 to NAD 27")
    parser.add_argument("--workers", type=int, default=4, help="worker processes of the local cluster")
    parser.add_argument("--scheduler", help="address of a running dask scheduler instead of a local cluster")
    args = parser.parse_args(argv)

    if os.path.lexists(args.output):
        print(f"dask_convert: {args.output} exists; name a new folder", file=sys.stderr)
        return 1
    try:
        # Opened here first: a grid that does not open stops the run before the cluster starts.
        grids = travok.Grids(args.grid)
        lat, lon = coordinate_columns(args.input)
    except (OSError, KeyError, ValueError) as e:
        print(f"dask_convert: {e.args[0] if isinstance(e, KeyError) else e}", file=sys.stderr)
        return 1

    # The results are written to a folder of their own beside OUTPUT and
    # renamed into place only when every partition is written.
    parent = os.path.dirname(os.path.abspath(args.output))
    partial = tempfile.mkdtemp(prefix=".dask_convert-", dir=parent)
    cluster = None
    try:
        if not args.scheduler:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                   dashboard_address=":0")
        with Client(args.scheduler or cluster):
            # round_trip: every digit written is read back into the very float64 that was written.
            frame = dd.read_csv(args.input, dtype={lat: "float64", lon: "float64"}, float_precision="round_trip")
            result = travok.convert_dask_frame(frame, grids, reverse=args.reverse, lat=lat, lon=lon)
            result.to_csv(os.path.join(partial, "part-*.csv"), index=False)
            datum = "nad27" if args.reverse else "nad83"
            written = dd.read_csv(os.path.join(partial, "part-*.csv"), usecols=[f"{lat}_{datum}"])[f"{lat}_{datum}"]
            total, missed = (int(n) for n in dd.compute(written.size, written.isna().sum()))
        os.rename(partial, args.output)
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)
        raise
    finally:
        if cluster is not None:
            cluster.close()
    print(f"dask_convert: {total - missed} of {total} points converted; wrote {args.output}")
    if missed:
        print(f"dask_convert: {missed} points not converted (empty positions)", file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
