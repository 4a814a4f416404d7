#!/usr/bin/env bash
# Installation and the Debian packages, checked without changing this machine:
# `cmake --install` into a scratch prefix, `cpack -G DEB` into a scratch
# folder, the packages of the programs (travok) and of the library
# (libtravokMAJOR, libtravok-dev) installed into and removed from a scratch dpkg
# root, and the installed programs run from there.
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
# The library's file, SONAME and package follow the project's version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
major=${version%%.*}

echo "== cmake --install"
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" || {
    cat "$scratch/install.log"
    fail "cmake --install failed"
}
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
library=("include/travok/travok.hpp" "include/travok/travok.h" "include/travok/version.h" "include/travok/export.h" "$libdir/libtravok.a" "$libdir/libtravok.so.$major"
    "$libdir/libtravok.so" "$libdir/cmake/travok/travok-config.cmake" "$libdir/cmake/travok/travok-config-version.cmake"
    "$libdir/pkgconfig/travok.pc")
for f in bin/travok bin/travok-grid "${pages[@]}" "${library[@]}"; do
    [ -e "$scratch/prefix/$f" ] || fail "cmake --install did not install $f"
done
[ -x "$scratch/prefix/bin/travok" ] && [ -x "$scratch/prefix/bin/travok-grid" ] || fail "the programs are not executable"
[ "$(readlink "$scratch/prefix/$libdir/libtravok.so")" = libtravok.so.$major ] || fail "libtravok.so does not point to libtravok.so.$major"
soname=$(readelf -d "$scratch/prefix/$libdir/libtravok.so.$major" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libtravok.so.$major ] || fail "the shared library's SONAME is '$soname', not libtravok.so.$major"
# The programs carry the core within them: nothing beyond the C and C++
# runtimes (with the dynamic loader of the C library), and libtiff for
# travok-grid, which writes GeoTIFF grids.
for p in travok travok-grid; do
    extra=$(readelf -d "$scratch/prefix/bin/$p" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' |
        grep -v -E '^((libc|libm|libstdc\+\+|libgcc_s|libtiff)\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+)$' || true)
    [ -z "$extra" ] || fail "$p needs $extra"
done
# The program and the library load libtiff only when they read a GeoTIFF
# grid: their start-up does not pay for it.
for f in "bin/travok" "$libdir/libtravok.so.$major"; do
    ! readelf -d "$scratch/prefix/$f" | grep -q 'Shared library: \[libtiff' || fail "$f is linked to libtiff"
done
# Where the files were installed is where travok.pc says they are.
[ "$(PKG_CONFIG_PATH="$scratch/prefix/$libdir/pkgconfig" pkg-config --variable=prefix travok)" = "$scratch/prefix" ] ||
    fail "travok.pc does not name the prefix it was installed under"
if command -v groff >/dev/null 2>&1; then
    for p in "${pages[@]}"; do
        warnings=$(groff -man -ww -z "$scratch/prefix/$p" 2>&1)
        [ -z "$warnings" ] || fail "$p: $warnings"
    done
else
    echo "groff is not installed: the manual pages are not checked for warnings"
fi

if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg >/dev/null 2>&1; then
    # CTest's skip status: a check that did not run is not a pass.
    echo "dpkg is not installed: the Debian package is not checked (skipped)"
    exit 77
fi

echo "== cpack -G DEB"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg") >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"
    fail "cpack failed"
}
shopt -s nullglob
# pkg NAME: the one package NAME_*.deb that cpack wrote, after checking its name and version.
pkg() {
    local debs=("$scratch"/pkg/"$1"_*.deb)
    [ ${#debs[@]} -eq 1 ] || fail "cpack wrote ${#debs[@]} $1_*.deb files, not one"
    [ "$(dpkg-deb -f "${debs[0]}" Package)" = "$1" ] || fail "${debs[0]} is not the package $1"
    [ "$(dpkg-deb -f "${debs[0]}" Version)" = "$version" ] || fail "the version of $1 is not $version"
    echo "${debs[0]}"
}
# contents DEB FILE...: the package holds exactly these files, owned by root.
contents() {
    local deb=$1 files want
    shift
    files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $2, $6}' | sort)
    want=$(printf 'root/root ./usr/%s\n' "$@" | sort)
    [ "$files" = "$want" ] || fail "$(basename "$deb") holds:
$files
and should hold:
$want"
}
deb=$(pkg travok)
runtime=$(pkg libtravok$major)
dev=$(pkg libtravok-dev)

[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "the package names no dependencies"
dpkg-deb -f "$deb" Depends | grep -q libtravok && fail "travok depends on the shared library; it should carry the core"
contents "$deb" bin/travok bin/travok-grid share/man/man1/travok-grid.1.gz share/man/man1/travok.1.gz
contents "$runtime" lib/libtravok.so.$major "lib/libtravok.so.$version"
contents "$dev" include/travok/export.h include/travok/travok.h include/travok/travok.hpp include/travok/version.h lib/libtravok.a lib/libtravok.so \
    lib/pkgconfig/travok.pc lib/cmake/travok/travok-config.cmake lib/cmake/travok/travok-config-version.cmake \
    lib/cmake/travok/travok-targets.cmake \
    "lib/cmake/travok/travok-targets-$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr A-Z a-z).cmake"
[ "$(dpkg-deb -f "$dev" Depends)" = "libtravok$major (= $version)" ] || fail "libtravok-dev does not depend on libtravok$major $version"
# Packages built against the library find their dependency through its shlibs file.
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs 2>/dev/null | grep -q "^libtravok $major libtravok$major " ||
    fail "libtravok$major has no shlibs entry for libtravok.so.$major"

# Whether apt would install it here, its dependencies included (a simulation changes nothing).
if command -v apt-get >/dev/null 2>&1; then
    (cd "$scratch/pkg" && apt-get install -s -q "./$(basename "$deb")" "./$(basename "$runtime")" "./$(basename "$dev")") \
        >"$scratch/apt.log" 2>&1 || {
        cat "$scratch/apt.log"
        fail "apt-get would not install the packages"
    }
    for p in travok libtravok$major libtravok-dev; do
        grep -q "^Inst $p " "$scratch/apt.log" || {
            cat "$scratch/apt.log"
            fail "apt-get would not install $p"
        }
    done
fi

echo "== dpkg install and removal in a scratch root"
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has no libraries of its own: its dependencies are the host's (checked above).
# Nor has it a shell, so the library's scripts run outside it, where the
# ldconfig they call is a stub that only notes the call.
mkdir "$scratch/stubs"
printf '#!/bin/sh\necho ldconfig >>"%s"\n' "$scratch/ldconfig.calls" >"$scratch/stubs/ldconfig"
chmod +x "$scratch/stubs/ldconfig"
in_root=(env PATH="$scratch/stubs:$PATH" dpkg --root="$root" --log=/dev/null --force-not-root --force-depends
    --force-script-chrootless)
"${in_root[@]}" -i "$deb" "$runtime" "$dev" >"$scratch/dpkg.log" 2>&1 || {
    cat "$scratch/dpkg.log"
    fail "dpkg -i failed"
}
for p in travok libtravok$major libtravok-dev; do
    "${in_root[@]}" -s "$p" | grep -q '^Status: install ok installed' || fail "dpkg does not show $p installed"
done
grep -q ldconfig "$scratch/ldconfig.calls" 2>/dev/null || fail "installing libtravok$major does not run ldconfig"
[ "$(readlink "$root/usr/lib/libtravok.so")" = libtravok.so.$major ] || fail "the installed libtravok.so does not point to libtravok.so.$major"
[ "$(PKG_CONFIG_LIBDIR="$root/usr/lib/pkgconfig" pkg-config --variable=libdir travok)" = /usr/lib ] ||
    fail "the installed travok.pc does not name /usr/lib"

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

"${in_root[@]}" --purge libtravok-dev libtravok$major travok >>"$scratch/dpkg.log" 2>&1 || {
    cat "$scratch/dpkg.log"
    fail "dpkg --purge failed"
}
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after removal: $left"
[ ! -e "$root/usr/bin" ] && [ ! -e "$root/usr/lib" ] || fail "usr/bin or usr/lib left after removal"
for p in travok libtravok$major libtravok-dev; do
    "${in_root[@]}" -s "$p" >/dev/null 2>&1 && fail "dpkg still knows $p after removal"
done

echo "package: installed, run and removed cleanly"
