import enum
from ._travok import Details as Details, Error as Error, Grids as Grids, __version__ as __version__, outcome_text as outcome_text

class Outcome(enum.IntEnum):
    CONVERTED = 0
    OUT_OF_BOUNDS = 1
    NOT_SETTLED = 2
    NOT_A_NUMBER = 3

__all__: list[str]
