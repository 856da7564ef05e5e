#!/usr/bin/env bash
# Golden tests of quillet-expand (cases in tests/expand/cases.txt).
#   golden.sh TOOL CASE        run one case: exit status and whole output must match
#   golden.sh --update TOOL    rewrite every tests/expand/<case>.out from the tool
set -uo pipefail
update=0
if [ "${1-}" = "--update" ]; then
    update=1
    shift
fi
if [ $# -lt 1 ]; then
    echo "usage: golden.sh TOOL CASE | golden.sh --update TOOL" >&2
    exit 2
fi
tool=$(realpath "$1")
only=${2-}
cd "$(dirname "$0")/../../tests/expand" || exit 2

failed=0
found=0
while read -r name status options; do
    case "$name" in '' | '#'*) continue ;; esac
    if [ -n "$only" ] && [ "$name" != "$only" ]; then
        continue
    fi
    found=1
    input=()
    [ -f "$name.in" ] && input=("$name.in")
    # shellcheck disable=SC2086 # options are split on purpose
    actual=$("$tool" $options "${input[@]}" 2>&1; echo "[exit $?]")
    code=${actual##*\[exit }
    code=${code%]}
    output=${actual%\[exit *}
    if [ "$update" = 1 ]; then
        printf '%s' "$output" > "$name.out"
        echo "updated $name.out (exit $code)"
        [ "$code" = "$status" ] || echo "  note: cases.txt expects exit $status" >&2
        continue
    fi
    if [ "$code" != "$status" ]; then
        echo "$name: exit status $code, expected $status" >&2
        failed=1
    fi
    if ! diff -u "$name.out" <(printf '%s' "$output") >&2; then
        echo "$name: output differs from $name.out (- expected, + actual)" >&2
        failed=1
    fi
done < cases.txt
if [ "$found" = 0 ]; then
    echo "no case named '$only' in cases.txt" >&2
    exit 2
fi
exit "$failed"
