#!/usr/bin/python3
"""Converts a partitioned dataset of positions between NAD 27 and NAD 83 on a
dask cluster, one partition per task.

    dask_convert.py INPUT OUTPUT --grid conus [--grid alaska ...] [--reverse]
                    [--workers N | --scheduler ADDRESS]

INPUT is a CSV file or a glob of them (one partition each), with columns
`lat` and `lon` in degrees, latitude north, longitude east-positive (negative
west); other columns pass through. OUTPUT is a folder that must not exist
yet: it gets one CSV file per partition, the input's columns followed by
`lat_nad83` and `lon_nad83` (with --reverse: `lat_nad27`, `lon_nad27`), empty
where a point is not converted, and `outcome` (0 converted, 1 out of bounds,
2 not settled).

Without --scheduler the script starts a LocalCluster of N worker processes on
this machine; with it, the same code runs on that cluster. Each worker opens
the grids itself from the paths given (so they must be reachable there under
the same names) and converts its partitions on one thread: the cluster's
workers are the parallelism.

Exit status: 0 when every point was converted, 3 when some were not (their
rows are kept, with empty positions), 1 when the run failed; then OUTPUT is
not written.
"""

import argparse
import os
import shutil
import sys
import tempfile

import dask
import dask.dataframe as dd
import numpy as np
from distributed import Client, LocalCluster

import travok


def convert_partition(frame, sources, reverse):
    """One partition: the grids are opened on the worker from their paths."""
    grids = travok.Grids(sources)
    convert = grids.to_nad27 if reverse else grids.to_nad83
    r = convert(frame["lat"].to_numpy(dtype=np.float64), frame["lon"].to_numpy(dtype=np.float64),
                details=True, threads=1)
    datum = "nad27" if reverse else "nad83"
    converted = r.outcome == travok.Outcome.CONVERTED
    # A point that did not settle keeps its last trial position in the details; not here.
    return frame.assign(**{f"lat_{datum}": np.where(converted, r.lat, np.nan),
                           f"lon_{datum}": np.where(converted, r.lon, np.nan),
                           "outcome": r.outcome})


def convert(input_pattern, sources, reverse):
    """The lazy dataframe of the converted dataset."""
    # round_trip: every digit written is read back into the very float64 that was written.
    frame = dd.read_csv(input_pattern, dtype={"lat": "float64", "lon": "float64"}, float_precision="round_trip")
    datum = "nad27" if reverse else "nad83"
    meta = frame._meta.assign(**{f"lat_{datum}": np.float64(), f"lon_{datum}": np.float64(),
                                 "outcome": np.uint8()})
    return frame.map_partitions(convert_partition, sources, reverse, meta=meta)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("input", help="CSV file or glob of CSV files with columns lat, lon (degrees, east-positive)")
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
        # Open here first: a grid that does not open stops the run before the cluster starts.
        travok.Grids(args.grid)
    except travok.Error as e:
        print(f"dask_convert: {e}", file=sys.stderr)
        return 1
    sources = [os.path.abspath(g) for g in args.grid]

    # The results are written to a folder of their own beside OUTPUT and
    # renamed into place only when every partition is written.
    parent = os.path.dirname(os.path.abspath(args.output))
    partial = tempfile.mkdtemp(prefix=".dask_convert-", dir=parent)
    try:
        if args.scheduler:
            client = Client(args.scheduler)
        else:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
            client = Client(cluster)
        with client:
            result = convert(args.input, sources, args.reverse)
            result.to_csv(os.path.join(partial, "part-*.csv"), index=False)
            outcomes = dd.read_csv(os.path.join(partial, "part-*.csv"), usecols=["outcome"])["outcome"]
            total, missed = dask_counts(outcomes)
            if not args.scheduler:
                cluster.close()
        os.rename(partial, args.output)
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)
        raise
    print(f"dask_convert: {total - missed} of {total} points converted; wrote {args.output}")
    if missed:
        print(f"dask_convert: {missed} points not converted (empty positions, see column outcome)",
              file=sys.stderr)
        return 3
    return 0


def dask_counts(outcomes):
    """The number of rows and of points not converted, counted from what was written."""
    total, missed = dask.compute(outcomes.count(), (outcomes != travok.Outcome.CONVERTED).sum())
    return int(total), int(missed)


if __name__ == "__main__":
    sys.exit(main())
