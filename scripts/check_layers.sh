#!/usr/bin/env bash
# The core's layers only point down: every C++ file of src/ lies in the
# folder of one layer, and each of its includes names a file of the same
# layer or of one below it. The order of the layers is written once, as the
# numbered list under "## Layers" in ARCHITECTURE.md (lines such as
# "3. `tt/` ..."); this script reads it from there.
#
#   scripts/check_layers.sh
#
# Prints every include that points up (or to no layer) and exits 1 if there
# is one; exits 0 and prints one line when there is none.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

order=$(awk '/^## /{inside = ($0 == "## Layers")} inside && /^[0-9]+\. `[a-z_]+\/`/ {
    name = $2; gsub(/[`\/]/, "", name); print name }' ARCHITECTURE.md)
if [ -z "$order" ]; then
    echo "FAILED: no layer list under \"## Layers\" in ARCHITECTURE.md" >&2
    exit 1
fi

files=$(find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.def' \) | sort)
# shellcheck disable=SC2086
awk -v order="$(tr '\n' ' ' <<<"$order")" '
    BEGIN {
        n = split(order, names, " ")
        for (i = 1; i <= n; ++i) rank[names[i]] = i
    }
    FNR == 1 {
        path = FILENAME; sub(/^src\//, "", path)
        own = path; sub(/\/.*/, "", own)
        if (!(own in rank)) { printf "%s: in no layer (src/%s/ is not in the list)\n", FILENAME, own; bad = 1 }
        ++count
    }
    /^[ \t]*#[ \t]*include/ {
        line = $0
        if (line !~ /"/) { printf "%s:%d: includes a header from outside the core: %s\n", FILENAME, FNR, line; bad = 1; next }
        target = line; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
        layer = target; sub(/\/.*/, "", layer)
        if (!(layer in rank)) { printf "%s:%d: includes %s, in no layer\n", FILENAME, FNR, target; bad = 1; next }
        if ((own in rank) && rank[layer] > rank[own]) {
            printf "%s:%d: includes %s: %s/ is above %s/\n", FILENAME, FNR, target, layer, own; bad = 1
        }
    }
    END {
        if (bad) exit 1
        o = names[1]; for (i = 2; i <= n; ++i) o = o " < " names[i]
        printf "ok: the includes of %d files of src/ point down through %d layers (%s)\n", count, n, o
    }' $files
