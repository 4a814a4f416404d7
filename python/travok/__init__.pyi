import enum
import os
from typing import Any, Iterable

import numpy.typing as npt

from ._errors import Error as Error, GridIsADirectoryError as GridIsADirectoryError, GridNotFoundError as GridNotFoundError, GridPermissionError as GridPermissionError
from ._travok import Details as Details, Grids as Grids, __version__ as __version__, outcome_text as outcome_text

class Outcome(enum.IntEnum):
    CONVERTED = 0
    OUT_OF_BOUNDS = 1
    NOT_SETTLED = 2
    NOT_A_NUMBER = 3

LATITUDE_NAMES: tuple[str, ...]
LONGITUDE_NAMES: tuple[str, ...]

def find_column(columns: Iterable[Any], kind: str, name: str | None = ...) -> Any: ...

class Transformer:
    """Converts coordinates one way between NAD 27 and NAD 83, in pyproj's manner."""

    grids: Grids
    direction: str
    always_xy: bool
    source_crs: Any
    target_crs: Any
    def __init__(self, grids: Grids, direction: str = ..., always_xy: bool = ..., *, threads: int | None = ...) -> None: ...
    @classmethod
    def from_crs(cls, grids: Grids, crs_from: Any, crs_to: Any = ..., *, always_xy: bool = ...,
                 threads: int | None = ...) -> Transformer: ...
    def transform(self, xx: npt.ArrayLike, yy: npt.ArrayLike) -> tuple[Any, Any]: ...

def convert_geodataframe(frame: Any, grids: Grids, crs_to: Any = ..., *, crs_from: Any = ...,
                         threads: int | None = ...) -> Any: ...
def convert_dask_frame(frame: Any, grids: Grids | str | os.PathLike[str] | Iterable[str | os.PathLike[str]], *,
                       reverse: bool = ..., details: bool = ..., lat: str | None = ..., lon: str | None = ...,
                       threads: int | None = ...) -> Any: ...

__all__: list[str]
