#!/usr/bin/env bash
# Every example of README.md, run as a reader would run it, so that the README
# never goes stale. A code block of the README is preceded by one marker:
#
#   <!-- example -->            the block is run (bash, errors fatal) in the
#                               examples folder, with the built programs on PATH
#   <!-- example: requires F -->  the same, when the file F exists (a
#                               path relative to the examples folder, where
#                               build/ is the build folder)
#   <!-- python -->             the block is Python, run there by Debian's
#                               python3 with the built module on its path
#                               (skipped when the module is not built)
#   <!-- output -->             the block is what the example before it writes
#                               to standard output (line ends and trailing
#                               blanks aside: files end their records with CR LF)
#   <!-- file: NAME -->         the block is written to the file NAME there
#   <!-- demo -->               the block is the demo command, run in a copy of
#                               the demo's surroundings with typed answers
#   <!-- covered: PATH ... -->  the block is run elsewhere, by the file PATH
#
# Examples share one folder and run in the order of the README. A fenced block
# without a marker fails the test.
# Arguments: the travok binary, the source folder, the build folder.
set -euo pipefail

bindir=$(cd "$(dirname "$1")" && pwd)
src=$(cd "$2" && pwd)
build=$(cd "$3" && pwd)
readme="$src/README.md"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/travok-readme-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "readme: $*" >&2
    exit 1
}

# Splits the README into numbered blocks; the list holds "number kind argument".
mkdir "$scratch/blocks"
awk -v dir="$scratch/blocks" '
    function start(kind_, arg_) { n++; file = sprintf("%s/%03d", dir, n); printf "" > file
                                  print sprintf("%03d", n), kind_, arg_ > (dir "/list") }
    /^<!-- [a-z]+(: .*)? -->$/ {
        m = $0; sub(/^<!-- /, "", m); sub(/ -->$/, "", m)
        kind = m; arg = ""
        if (index(m, ": ")) { kind = substr(m, 1, index(m, ": ") - 1); arg = substr(m, index(m, ": ") + 2) }
        pending = 1; pline = NR; next
    }
    fenced { if ($0 ~ /^```/) { fenced = 0; close(file) } else print >> file; next }
    indented { if ($0 ~ /^    /) { print substr($0, 5) >> file; next } indented = 0; close(file) }
    /^```/ {
        if (!pending) { print "unmarked code block at line " NR > "/dev/stderr"; bad = 1 }
        start(kind, arg); fenced = 1; pending = 0; next
    }
    pending && /^    / { start(kind, arg); print substr($0, 5) >> file; indented = 1; pending = 0; next }
    pending && NR > pline { print "marker at line " pline " stands before no code block" > "/dev/stderr"; bad = 1; pending = 0 }
    END { if (fenced) { print "code block not closed" > "/dev/stderr"; bad = 1 } exit bad }
' "$readme" || fail "README.md has blocks the test cannot run"
[ -s "$scratch/blocks/list" ] || fail "README.md has no examples"

# Line ends and trailing blanks do not count.
normal() { sed -e 's/\r$//' -e 's/[[:space:]]*$//' "$1"; }

ex="$scratch/examples"
mkdir -p "$ex" "$scratch/home"
ln -s "$build" "$ex/build"
export HOME="$scratch/home" PATH="$bindir:$PATH"

examples=0
last=""       # the standard output of the last example run
skipped=0     # the last example was skipped
while read -r n kind arg; do
    block="$scratch/blocks/$n"
    case "$kind" in
    file)
        cp "$block" "$ex/$arg"
        ;;
    example)
        skipped=0
        if [[ "$arg" == requires\ * ]] && ! (cd "$ex" && [ -e "${arg#requires }" ]); then
            echo "readme: example $n skipped: ${arg#requires } is not installed"
            skipped=1
            continue
        fi
        last="$scratch/out-$n"
        if ! (cd "$ex" && bash -euo pipefail "$block") >"$last" 2>"$scratch/err-$n"; then
            echo "readme: example $n failed:" >&2
            cat "$block" "$last" "$scratch/err-$n" >&2
            exit 1
        fi
        examples=$((examples + 1))
        ;;
    python)
        skipped=0
        if [ ! -d "$build/python/travok" ]; then
            echo "readme: example $n skipped: the Python module is not built"
            skipped=1
            continue
        fi
        last="$scratch/out-$n"
        if ! (cd "$ex" && PYTHONPATH="$build/python" /usr/bin/python3 "$block") >"$last" 2>"$scratch/err-$n"; then
            echo "readme: example $n failed:" >&2
            cat "$block" "$last" "$scratch/err-$n" >&2
            exit 1
        fi
        examples=$((examples + 1))
        ;;
    output)
        [ "$skipped" = 1 ] && continue
        [ -n "$last" ] || fail "output block $n follows no example"
        if ! diff <(normal "$block") <(normal "$last") >"$scratch/diff"; then
            echo "readme: example output differs from block $n (< README, > program):" >&2
            cat "$scratch/diff" >&2
            exit 1
        fi
        ;;
    demo)
        # The demo builds into build/ beside tools/ and writes demo/ there: a
        # copy of tools/demo beside a link to this build keeps the source folder as it is.
        repo="$scratch/repo"
        mkdir -p "$repo/tools"
        cp "$src/tools/demo" "$repo/tools/demo"
        ln -s "$build" "$repo/build"
        # The pauses, NAD 27 to NAD 83, the default output file, one typed station.
        printf '\n\n\ny\n\nn\nDEMO\n40\n100\n' >"$scratch/demo-answers"
        (cd "$repo" && bash -euo pipefail "$block") <"$scratch/demo-answers" >"$scratch/demo-out" 2>&1 || {
            cat "$scratch/demo-out" >&2
            fail "the demo command failed"
        }
        grep -q 'Transformation #:    1' "$repo/demo/travok.out" || fail "the demo converted no station"
        examples=$((examples + 1))
        ;;
    covered)
        [ -e "$src/${arg%% *}" ] || fail "block $n is said to be run by ${arg%% *}, which does not exist"
        ;;
    *)
        fail "unknown marker '$kind' before block $n"
        ;;
    esac
done <"$scratch/blocks/list"

echo "readme: $examples examples ran"
