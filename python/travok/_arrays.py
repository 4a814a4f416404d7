"""NumPy's conventions for the conversions of travok.Grids.

The extension converts float64 arrays of one shape. Around it, as NumPy's own
functions do: lat and lon broadcast against each other (a single latitude
against an array of longitudes); out=(lat_out, lon_out) receives the result;
a masked array keeps its mask, and its masked points are not converted; a
pandas Series gives Series with its index, and pandas' nullable Float64 (or
Int64) is taken with NA as NaN, which is not converted.
"""

import numpy as np

# Plain numbers and arrays go to the extension as they are, at no cost.
_PLAIN = (float, int, np.float64, np.ndarray, list)


def _pandas_values(x, what):
    """A pandas Series or array as float64 values, NA as NaN; its index."""
    dtype = x.dtype
    kind = getattr(dtype, "kind", "O")
    if kind not in "fiu":
        raise TypeError(f"{what} must hold real numbers, not values of dtype {dtype}")
    index = getattr(x, "index", None) if hasattr(x, "iloc") else None
    return np.asarray(x.to_numpy(dtype=np.float64, na_value=np.nan)), index, getattr(x, "name", None)


def _from_pandas(x):
    module = type(x).__module__
    return module.startswith("pandas") and hasattr(x, "to_numpy") and hasattr(x, "dtype")


class _Input:
    """One coordinate argument taken apart: values, mask, pandas index."""

    def __init__(self, x, what):
        self.index = self.name = None
        self.mask = None
        if _from_pandas(x):
            x, self.index, self.name = _pandas_values(x, what)
        elif isinstance(x, np.ma.MaskedArray):
            self.mask = np.ma.getmaskarray(x)
            x = x.data
        self.values = x


def _wrap(values, mask, index, name):
    if mask is not None:
        return np.ma.MaskedArray(values, mask=mask)
    if index is not None:
        import pandas as pd

        return pd.Series(values, index=index, name=name)
    return values


def convert(raw, grids, lat, lon, details, threads, out):
    if out is None and type(lat) in _PLAIN and type(lon) in _PLAIN and (
        np.shape(lat) == np.shape(lon)
    ):
        return raw(grids, lat, lon, details=details, threads=threads)
    a, b = _Input(lat, "lat"), _Input(lon, "lon")
    if a.index is not None and b.index is not None and not a.index.equals(b.index):
        raise ValueError("lat and lon are pandas Series with different indexes")
    index = a.index if a.index is not None else b.index
    try:
        la, lo = np.broadcast_arrays(np.asarray(a.values), np.asarray(b.values))
    except ValueError:
        raise ValueError(
            f"lat and lon cannot be broadcast to one shape: lat is {_shape_text(np.shape(a.values))}, "
            f"lon is {_shape_text(np.shape(b.values))}"
        ) from None
    mask = None
    if a.mask is not None or b.mask is not None:
        mask = np.zeros(la.shape, dtype=bool)
        for m in (a.mask, b.mask):
            if m is not None:
                mask |= np.broadcast_to(m, la.shape)
        # Masked points are given as NaN: the core leaves them unconverted.
        la = np.where(mask, np.nan, la)
    result = raw(grids, la, lo, details=details, threads=threads)
    if details:
        if out is not None:
            raise TypeError("out= takes the positions alone, not details=True")
        from . import Details

        fields = ("lat", "lon", "dlat_seconds", "dlon_seconds", "dlat_metres", "dlon_metres", "area", "outcome")
        return Details(**{f: _wrap(getattr(result, f), mask, index, f) for f in fields})
    if out is not None:
        _check_out(out, np.shape(result[0]))
        for target, values in zip(out, result):
            target[...] = values
        if mask is not None:
            for target in out:
                if isinstance(target, np.ma.MaskedArray):
                    target.mask = mask
        return tuple(out)
    return (_wrap(result[0], mask, index, a.name), _wrap(result[1], mask, index, b.name))


def _shape_text(shape):
    return "a single number" if shape == () else f"shape {shape}"


def _check_out(out, shape):
    if not isinstance(out, tuple) or len(out) != 2:
        raise TypeError("out must be a tuple of two arrays (lat_out, lon_out)")
    for what, target in zip(("lat_out", "lon_out"), out):
        if not isinstance(target, np.ndarray) or target.dtype != np.float64:
            raise TypeError(f"out: {what} must be a float64 NumPy array")
        if target.shape != shape:
            raise ValueError(f"out: {what} has shape {target.shape}, the points {shape}")
        if not target.flags.writeable:
            raise ValueError(f"out: {what} is read-only")


def method(raw, name):
    def convert_method(self, lat, lon, *, details=False, threads=None, out=None):
        return convert(raw, self, lat, lon, details, threads, out)

    convert_method.__name__ = convert_method.__qualname__ = name
    convert_method.__doc__ = raw.__doc__ and (raw.__doc__ + _CONVENTIONS)
    return convert_method


_CONVENTIONS = """

NumPy's conventions hold: lat and lon broadcast against each other (a single
latitude against an array of longitudes); out=(lat_out, lon_out), float64
arrays of the points' shape, receive the positions (they may be the inputs)
and are returned; a masked array keeps its mask in the results and its masked
points are not converted; a pandas Series gives Series with its index, and
pandas' nullable Float64 is taken with NA as NaN (not converted)."""
