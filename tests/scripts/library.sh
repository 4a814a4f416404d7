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

# What the installed library exports is the public API and nothing else: the
# C calls that travok.h declares, each of them, and C++ symbols of namespace
# travok named in travok.hpp, every one tagged with the interface's version.
lib=$(readlink -f "$HOME/.local/lib/libtravok.so")
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
version=$(sed -n 's/^#define TRAVOK_VERSION_STRING "\(.*\)"$/\1/p' "$HOME/.local/include/travok/version.h")
[ -n "$version" ] || fail "the installed travok/version.h gives no TRAVOK_VERSION_STRING"
major=${version%%.*}
[ "$soname" = "libtravok.so.$major" ] || fail "the SONAME is '$soname', where the version $version makes it libtravok.so.$major"
[ "$(basename "$lib")" = "libtravok.so.$version" ] || fail "the library's file is $(basename "$lib"), not libtravok.so.$version"
nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' >"$scratch/exported"
untagged=$(grep -v "@@TRAVOK_$major\.[0-9]*\$" "$scratch/exported" || true)
[ -z "$untagged" ] || fail "symbols without the interface's version: $untagged"
sed 's/@@.*//' "$scratch/exported" | grep '^travok_' | sort >"$scratch/c-exported"
sed -n 's/^TRAVOK_API[^(]*[^a-z_0-9]\(travok_[a-z_0-9]*\)(.*/\1/p' "$HOME/.local/include/travok/travok.h" | sort >"$scratch/c-declared"
diff "$scratch/c-declared" "$scratch/c-exported" >"$scratch/diff" || {
    cat "$scratch/diff" >&2
    fail "the C symbols exported differ from travok.h's declarations (< declared, > exported)"
}
sed 's/@@.*//' "$scratch/exported" | grep -v '^travok_' | c++filt >"$scratch/cxx-exported"
while read -r symbol; do
    case "$symbol" in
    "typeinfo for travok::"* | "typeinfo name for travok::"* | "vtable for travok::"*) name=${symbol##*::} ;;
    travok::*) name=${symbol%%(*}; name=${name%%\[*}; name=${name##*::} ;;
    *) fail "libtravok exports '$symbol', which is not of namespace travok" ;;
    esac
    case "$symbol" in *"travok::core::"* | *"anonymous namespace"* | *"lambda"*) fail "libtravok exports the internal '$symbol'" ;; esac
    name=${name#\~}
    grep -q -w -- "$name" "$HOME/.local/include/travok/travok.hpp" || fail "libtravok exports '$symbol', which travok.hpp does not declare"
done <"$scratch/cxx-exported"
grep -q '^travok::Areas::convert' "$scratch/cxx-exported" || fail "libtravok does not export the C++ API"

# The C++ header says it needs C++20 when compiled as an older standard; the C
# header compiles as C89 and as C++ of any standard.
echo '#include <travok/travok.hpp>' >"$scratch/old.cpp"
if c++ -std=c++17 -fsyntax-only -I"$HOME/.local/include" "$scratch/old.cpp" 2>"$scratch/old.err"; then
    fail "travok.hpp compiles as C++17"
fi
grep -q 'travok/travok.hpp needs C++20' "$scratch/old.err" || {
    cat "$scratch/old.err" >&2
    fail "travok.hpp compiled as C++17 does not say that it needs C++20"
}
echo '#include <travok/travok.h>' >"$scratch/old.c"
cc -std=c89 -pedantic-errors -fsyntax-only -I"$HOME/.local/include" "$scratch/old.c" ||
    fail "travok.h does not compile as C89"
cp "$scratch/old.c" "$scratch/old-c.cpp"
c++ -std=c++11 -pedantic-errors -fsyntax-only -I"$HOME/.local/include" "$scratch/old-c.cpp" ||
    fail "travok.h does not compile as C++11"

# A program that loads the library for a while can unload it again: nothing
# in it is bound for the life of the process.
cat >"$scratch/unload.c" <<'EOF_C'
#include <dlfcn.h>
#include <stdio.h>
int main(int argc, char **argv) {
    (void)argc;
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fprintf(stderr, "%s\n", dlerror()), 1;
    const char *(*version)(void) = (const char *(*)(void))dlsym(lib, "travok_version");
    if (!version || !*version()) return 1;
    dlclose(lib);
    return dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) == NULL ? 0 : 2;
}
EOF_C
cc "$scratch/unload.c" -o "$scratch/unload" -ldl
"$scratch/unload" "$lib" || fail "dlclose does not unload libtravok (status $?)"

# The programs linked to the static library need no libtravok at run time.
for p in example-c example-static; do
    if readelf -d "$scratch/work/example-build/$p" | grep -q 'Shared library: \[libtravok'; then
        fail "$p, built with travok::travok_static, needs the shared library"
    fi
done
readelf -d "$scratch/work/example-build/example-c-shared" | grep -q "Shared library: \\[$soname\\]" ||
    fail "the C program built with travok::travok does not use $soname"
readelf -d "$scratch/work/example" | grep -q "Shared library: \\[$soname\\]" ||
    fail "the C++ program built with pkg-config does not use $soname"

echo "library: $runs builds against the installed copy ran"
