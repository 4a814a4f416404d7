#!/usr/bin/env bash
# The Python package installed the usual way, offline, from a copy of the
# checkout: `pip install . --no-build-isolation` into a virtual environment,
# and the wheel of `python3 -m build --wheel --no-isolation` into a fresh one
# (both made with --system-site-packages, where Debian's NumPy is). Each
# imports travok from outside the checkout and converts as the build's own
# module does, bit for bit.
# Arguments: the interpreter, the source folder, the build folder's python/.
set -euo pipefail

python=$1
src=$(cd "$2" && pwd)
built=$(cd "$3" && pwd)
scratch=$(mktemp -d -t travok-python-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "python package: $*" >&2
    exit 1
}

# The checkout without its build folders.
mkdir "$scratch/checkout"
(cd "$src" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$scratch/checkout"

# The converted bits of a few points, each interpreter's own travok.
check='
import sys, numpy as np, travok
assert not travok.__file__.startswith(sys.argv[1]), travok.__file__
g = travok.Grids(sys.argv[2])
lat, lon = np.linspace(21, 49, 101), np.linspace(-130, -64, 101)
r = g.to_nad83(lat, lon), g.to_nad27(lat, lon)
print(travok.__version__, len(travok.Transformer(g).transform(34.5, -98.5)), b"".join(a.tobytes() for p in r for a in p).hex())
'
"$TRAVOK_GRID_BIN" synth "$scratch/syn" >/dev/null
want=$(cd "$scratch" && PYTHONPATH="$built" "$python" -c "$check" "$scratch/checkout" "$scratch/syn")

run() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || {
        cat "$log" >&2
        fail "failed: $*"
    }
}

"$python" -m venv --system-site-packages "$scratch/pip"
run "$scratch/pip.log" "$scratch/pip/bin/python" -m pip install --no-index --no-build-isolation "$scratch/checkout"
got=$(cd "$scratch" && "$scratch/pip/bin/python" -c "$check" "$scratch/checkout" "$scratch/syn")
[ "$got" = "$want" ] || fail "the package pip installed converts otherwise than the build's module"

(cd "$scratch/checkout" && run "$scratch/build.log" "$python" -m build --wheel --no-isolation --outdir "$scratch/dist")
wheel=$(ls "$scratch"/dist/travok-*.whl)
# The listing is kept whole: grep -q ending early would leave the lister a closed pipe.
"$python" -m zipfile -l "$wheel" >"$scratch/members"
for member in travok/__init__.py travok/_travok.pyi travok/__init__.pyi travok/_errors.pyi travok/py.typed; do
    grep -q "^$member " "$scratch/members" || fail "the wheel holds no $member"
done
grep -q '^travok/_travok\..*\.so ' "$scratch/members" || fail "the wheel holds no extension"
"$python" -m venv --system-site-packages "$scratch/wheel"
run "$scratch/wheel.log" "$scratch/wheel/bin/python" -m pip install --no-index --no-deps "$wheel"
got=$(cd "$scratch" && "$scratch/wheel/bin/python" -c "$check" "$scratch/checkout" "$scratch/syn")
[ "$got" = "$want" ] || fail "the wheel converts otherwise than the build's module"
echo "python package: pip install . and the wheel in fresh environments convert as the build's module"
