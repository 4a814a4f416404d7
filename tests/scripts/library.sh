#!/usr/bin/env bash
# The README's "Using TRAVOK as a library", done as a reader would do it: the
# build installed into a scratch prefix ($HOME/.local of a scratch home), the
# README's programs built against that copy with find_package(travok) and with
# pkg-config, run, and their output matched against the README's. The blocks
# it takes are marked in the README:
#
#   <!-- covered: tests/scripts/library.sh file NAME -->   written to NAME
#   <!-- covered: tests/scripts/library.sh run -->         run (bash, errors fatal)
#   <!-- covered: tests/scripts/library.sh run, the same output -->
#                                                          run, and must write what the run before it wrote
#   <!-- covered: tests/scripts/library.sh output -->      what the run before it writes
#
# Arguments: the travok binary, the source folder, the build folder.
set -euo pipefail

src=$(cd "$2" && pwd)
build=$(cd "$3" && pwd)
scratch=$(mktemp -d -t travok-library-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "library: $*" >&2
    exit 1
}

mkdir "$scratch/blocks"
awk -v dir="$scratch/blocks" '
    /^<!-- covered: tests\/scripts\/library\.sh .* -->$/ {
        m = $0; sub(/^<!-- covered: tests\/scripts\/library\.sh /, "", m); sub(/ -->$/, "", m)
        n++; file = sprintf("%s/%02d", dir, n); printf "" > file
        print sprintf("%02d", n), m > (dir "/list")
        want = 1; next
    }
    want && /^```/ { want = 0; fenced = 1; next }
    fenced { if ($0 ~ /^```/) { fenced = 0; close(file) } else print >> file }
' "$src/README.md"
[ -s "$scratch/blocks/list" ] || fail "README.md marks no block for this test"
for kind in "file example.cpp" "file example.c" "file CMakeLists.txt" "run" "output" "run, the same output"; do
    grep -q -x "[0-9]* $kind" "$scratch/blocks/list" || fail "README.md has no block marked '$kind'"
done

export HOME="$scratch/home"
mkdir -p "$HOME" "$scratch/work"
cmake --install "$build" --prefix "$HOME/.local" >"$scratch/install.log" || {
    cat "$scratch/install.log"
    fail "cmake --install failed"
}
# Nothing of the build folder or the source folder: only the installed copy.
export PATH="$HOME/.local/bin:$PATH"
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH

# A library built with a sanitizer needs its runtime in the programs that use
# it: there the compilers a reader calls (cc, c++) are the build's own with
# the build's sanitizer.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
sanitize=""
[ "$(cache TRAVOK_SANITIZE)" = ON ] && sanitize="-fsanitize=address,undefined"
[ "$(cache TRAVOK_TSAN)" = ON ] && sanitize="-fsanitize=thread"
if [ -n "$sanitize" ]; then
    cxx=$(cache CMAKE_CXX_COMPILER)
    # A C program linked by clang gets the sanitizers' C++ runtime, and the
    # C++ library that runtime needs, only when asked.
    cc_extra=""
    case "$cxx" in
        *clang++*) cc=${cxx/clang++/clang} cc_extra="-fsanitize-link-c++-runtime -lstdc++" ;;
        *g++*) cc=${cxx/g++/gcc} ;;
        *) cc=cc ;;
    esac
    mkdir "$scratch/compilers"
    printf '#!/bin/sh\nexec "%s" %s "$@" %s\n' "$cc" "$sanitize" "$cc_extra" >"$scratch/compilers/cc"
    printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$cxx" "$sanitize" >"$scratch/compilers/c++"
    chmod +x "$scratch/compilers/cc" "$scratch/compilers/c++"
    export PATH="$scratch/compilers:$PATH"
fi

last=""
runs=0
while read -r n kind; do
    block="$scratch/blocks/$n"
    case "$kind" in
    file\ *)
        cp "$block" "$scratch/work/${kind#file }"
        ;;
    run | "run, the same output")
        out="$scratch/out-$n"
        if ! (cd "$scratch/work" && bash -euo pipefail "$block") >"$out" 2>"$scratch/err-$n"; then
            echo "library: block $n failed:" >&2
            cat "$block" "$out" "$scratch/err-$n" >&2
            exit 1
        fi
        if [ "$kind" != run ]; then
            [ -n "$last" ] || fail "block $n is to write what a run before it wrote, and none ran"
            diff "$last" "$out" >"$scratch/diff" || {
                cat "$scratch/diff" >&2
                fail "block $n writes another output than the run before it (< before, > block $n)"
            }
        fi
        last=$out
        runs=$((runs + 1))
        ;;
    output)
        [ -n "$last" ] || fail "output block $n follows no run"
        diff "$block" "$last" >"$scratch/diff" || {
            cat "$scratch/diff" >&2
            fail "the programs' output differs from block $n (< README, > programs)"
        }
        ;;
    *)
        fail "unknown mark '$kind' before block $n"
        ;;
    esac
done <"$scratch/blocks/list"

# The C program linked to the static library needs no libtravok at run time.
if readelf -d "$scratch/work/example-build/example-c" | grep -q 'Shared library: \[libtravok'; then
    fail "the C program built with travok::travok_static needs the shared library"
fi
readelf -d "$scratch/work/example" | grep -q 'Shared library: \[libtravok\.so\.1\]' ||
    fail "the C++ program built with pkg-config does not use libtravok.so.1"

echo "library: $runs builds against the installed copy ran"
