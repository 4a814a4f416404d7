"""travok.Error: grid areas that did not open, as an OSError.

str(error) is the travok program's words for it. errno is the system's error
number of a failed open or read (5, EIO, for a damaged file), or None where no
number applies; strerror the system's words for that number; filename the grid
source or area list at fault. An error number that Python gives a kind of
OSError of its own (ENOENT: FileNotFoundError, EACCES: PermissionError, ...)
makes the error that kind too, so `except FileNotFoundError` catches a grid
that does not exist. Every field survives pickling, as the error crosses to
the process that waits for a worker's result.
"""

import errno as _errno
import os


class Error(OSError):
    """Grid areas did not open; str() holds the travok program's words for it."""

    def __init__(self, words, number=None, filename=None):
        if number:
            super().__init__(number, os.strerror(number), filename)
        else:
            super().__init__(words)
            self.filename = filename
        self.words = words

    def __reduce__(self):
        return (_rebuild, (type(self).__name__, self.words, self.errno, self.filename))

    def __str__(self):
        return self.words


def _kind(name, base, doc):
    kind = type(name, (Error, base), {"__doc__": doc, "__module__": "travok"})
    return kind


GridNotFoundError = _kind("GridNotFoundError", FileNotFoundError, "A grid file or area list that does not exist.")
GridPermissionError = _kind("GridPermissionError", PermissionError, "A grid file or area list that may not be read.")
GridIsADirectoryError = _kind("GridIsADirectoryError", IsADirectoryError, "A grid source that is a folder.")

_KINDS = {
    _errno.ENOENT: GridNotFoundError,
    _errno.EACCES: GridPermissionError,
    _errno.EPERM: GridPermissionError,
    _errno.EISDIR: GridIsADirectoryError,
}
Error.__module__ = "travok"


def error(words, number=None, filename=None):
    """The error of the right kind for an error number."""
    return _KINDS.get(number, Error)(words, number or None, filename)


def _rebuild(kind, words, number, filename):
    import travok

    return getattr(travok, kind, Error)(words, number, filename)


def raise_error(words, number, filename):
    raise error(words, number, filename)
