#!/usr/bin/env bash
# The program's layers (src/FOLDER, see cmake/layers.cmake): every include of
# a file names a folder of its own layer or of one below it (and a front end's
# beside src/ only the layers it links), and the build
# refuses an include against the direction: each probe, a file compiled as a
# file of its layer that includes a header of a layer above, must fail to
# compile because that header is not found.
# Arguments: the travok binary, the source folder, the build folder.
set -euo pipefail

src=$(cd "$2" && pwd)
build=$(cd "$3" && pwd)
failed=0

fail() {
    echo "layers: $*" >&2
    failed=1
}

# What each layer's files may include, besides the public headers (travok/).
declare -A may=(
    [common]="common"
    [core]="common core"
    [system]="common core system"
    [engine]="common core system engine"
    [formats]="common core system engine formats"
    [dialogue]="common core system engine formats dialogue"
    [command_line]="common core system engine formats command_line"
)
folders=" ${!may[*]} "
for layer in "${!may[@]}"; do
    [ -d "$src/src/$layer" ] || fail "the layer $layer has no folder src/$layer"
done
for dir in "$src"/src/*/; do
    layer=$(basename "$dir")
    [ -n "${may[$layer]+set}" ] || fail "src/$layer is a folder of no layer"
done
while IFS=: read -r file included; do
    layer=${file#"$src"/src/}
    layer=${layer%%/*}
    folder=${included%%/*}
    case "$folders" in *" $folder "*) ;; *) continue ;; esac
    case " ${may[$layer]} " in
        *" $folder "*) ;;
        *) fail "${file#"$src"/} includes $included, of a layer above or beside its own" ;;
    esac
done < <(grep -rHo '^#include "[a-z_]*/[^"]*"' "$src"/src/*/ | sed 's/#include "\(.*\)"$/\1/')

# The front ends beside src/: the grid tool on the engine, travok-vector on the
# system layer, the Python module and the benchmark on the core's public API.
declare -A front=(
    [tools]="common core system engine"
    [tools/vector]="common core system"
    [python]=""
    [bench]=""
)
for dir in "${!front[@]}"; do
    while IFS=: read -r file included; do
        folder=${included%%/*}
        case "$folders" in *" $folder "*) ;; *) continue ;; esac
        case " ${front[$dir]} " in
            *" $folder "*) ;;
            *) fail "${file#"$src"/} includes $included, which its front end may not use" ;;
        esac
    done < <(grep -Ho '^#include "[a-z_]*/[^"]*"' "$src/$dir"/*.cpp "$src/$dir"/*.hpp 2>/dev/null |
             sed 's/#include "\(.*\)"$/\1/')
done

# LAYER HEADER: the probe of LAYER, which includes HEADER (tests/CMakeLists.txt).
probes=(
    "common core/files.hpp"
    "core system/records.hpp"
    "system engine/shared.hpp"
    "engine formats/results.hpp"
    "formats dialogue/dialogue.hpp"
    "formats command_line/command_line.hpp"
    "dialogue command_line/command_line.hpp"
    "command_line dialogue/dialogue.hpp"
)
for probe in "${probes[@]}"; do
    read -r layer header <<<"$probe"
    [ -f "$src/src/$header" ] || fail "the probe of $layer includes $header, which is no header"
    target=travok_layer_probe_${layer}_${header%%/*}
    if log=$(cmake --build "$build" --target "$target" 2>&1); then
        fail "the $layer layer compiles an include of $header"
    elif ! grep -q "$header.*\(No such file\|not found\)\|'$header' file not found" <<<"$log"; then
        echo "$log" >&2
        fail "the probe of $layer including $header failed, but not for want of the header"
    fi
done
[ "$failed" = 0 ] && echo "layers: every include follows the layers; the probes fail as they must"
exit "$failed"
