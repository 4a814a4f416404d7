#!/usr/bin/env bash
# Installation and the Debian package, checked without changing this machine:
# `cmake --install` into a scratch prefix, `cpack -G DEB` into a scratch
# folder, the package installed into and removed from a scratch dpkg root,
# and the installed programs run from there.
# Arguments: the travok binary, the source folder, the build folder.
set -euo pipefail

build=$(cd "$3" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/travok-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "package: $*" >&2
    exit 1
}

pages=(share/man/man1/travok.1 share/man/man1/travok-grid.1)

echo "== cmake --install"
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" || {
    cat "$scratch/install.log"
    fail "cmake --install failed"
}
for f in bin/travok bin/travok-grid "${pages[@]}"; do
    [ -f "$scratch/prefix/$f" ] || fail "cmake --install did not install $f"
done
[ -x "$scratch/prefix/bin/travok" ] && [ -x "$scratch/prefix/bin/travok-grid" ] || fail "the programs are not executable"
if command -v groff >/dev/null 2>&1; then
    for p in "${pages[@]}"; do
        warnings=$(groff -man -ww -z "$scratch/prefix/$p" 2>&1)
        [ -z "$warnings" ] || fail "$p: $warnings"
    done
else
    echo "groff is not installed: the manual pages are not checked for warnings"
fi

if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg >/dev/null 2>&1; then
    echo "dpkg is not installed: the Debian package is not checked (skipped)"
    exit 0
fi

echo "== cpack -G DEB"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg") >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"
    fail "cpack failed"
}
shopt -s nullglob
debs=("$scratch"/pkg/travok_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack wrote ${#debs[@]} travok_*.deb files, not one"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = travok ] || fail "the package is not named travok"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "the package names no dependencies"

# Exactly the programs and their compressed manual pages, owned by root.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $2, $6}' | sort)
want=$(printf '%s\n' "root/root ./usr/bin/travok" "root/root ./usr/bin/travok-grid" \
    "root/root ./usr/share/man/man1/travok-grid.1.gz" "root/root ./usr/share/man/man1/travok.1.gz" | sort)
[ "$files" = "$want" ] || fail "the package holds:
$files
and should hold:
$want"

# Whether apt would install it here, its dependencies included (a simulation changes nothing).
if command -v apt-get >/dev/null 2>&1; then
    (cd "$scratch/pkg" && apt-get install -s -q "./$(basename "$deb")") >"$scratch/apt.log" 2>&1 || {
        cat "$scratch/apt.log"
        fail "apt-get would not install the package"
    }
    grep -q '^Inst travok ' "$scratch/apt.log" || {
        cat "$scratch/apt.log"
        fail "apt-get would not install travok"
    }
fi

echo "== dpkg install and removal in a scratch root"
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has no libraries of its own: its dependencies are the host's (checked above).
in_root=(dpkg --root="$root" --log=/dev/null --force-not-root --force-depends)
"${in_root[@]}" -i "$deb" >"$scratch/dpkg.log" 2>&1 || {
    cat "$scratch/dpkg.log"
    fail "dpkg -i failed"
}
"${in_root[@]}" -s travok | grep -q '^Status: install ok installed' || fail "dpkg does not show travok installed"

bin="$root/usr/bin"
"$bin/travok-grid" --help | grep -q '^usage: travok-grid COMMAND' || fail "the installed travok-grid does not run"
# One version everywhere: the package's, both programs' and the manual pages'.
for p in travok travok-grid; do
    gzip -t "$root/usr/share/man/man1/$p.1.gz" || fail "$p.1.gz is no gzip file"
    [ "$("$bin/$p" --version)" = "$p $version" ] || fail "$p --version does not show $version"
    gzip -dc "$root/usr/share/man/man1/$p.1.gz" >"$scratch/page"
    grep -q "^\.TH .* \"TRAVOK $version\" " "$scratch/page" || fail "the manual page of $p does not carry the version $version"
done

# A short run of the installed programs: a synthetic area, one station from a Free Format Type 2 file.
work="$scratch/work"
mkdir "$work"
(
    cd "$work"
    "$bin/travok-grid" synth synth --origin -100,30 --size 30,5 >/dev/null
    "$bin/travok-grid" info synth >/dev/null
    printf 'Synthetic      synth\n' >AREA.PAR
    printf '%-40s%s\n' '30 30 30.00000 99 30 30.00000' ONE >stations.txt
    printf '\n\n\ny\nout.txt\ny\nstations.txt\n2\nn\n' | "$bin/travok" >screen.txt
) || fail "the installed programs did not run"
grep -q 'ONE' "$work/out.txt" || fail "the installed travok converted no station"
grep -q 'Stop - Program terminated.' "$work/screen.txt" || fail "the installed travok did not end its run"

"${in_root[@]}" --purge travok >>"$scratch/dpkg.log" 2>&1 || {
    cat "$scratch/dpkg.log"
    fail "dpkg --purge failed"
}
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after removal: $left"
[ ! -e "$root/usr/bin" ] || fail "usr/bin left after removal"
"${in_root[@]}" -s travok >/dev/null 2>&1 && fail "dpkg still knows travok after removal"

echo "package: installed, run and removed cleanly"
