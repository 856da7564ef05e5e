#!/usr/bin/env bash
# Instructions per expansion of the scaling inputs (100, 1,000 and 10,000
# placeholders), counted by valgrind: the work itself, free of the caches
# and of other load on the machine. Each size is expanded once and twice;
# the difference is one expansion.
#
#   bench/scaling_instructions.sh [build-dir]     # default build-bench
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
[ -x "$build/bench/core_bench" ] || { cmake -S . -B "$build" -G Ninja >/dev/null && ninja -C "$build" core_bench >/dev/null; }
count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/bench/core_bench" --expand "scaling/__formatcp_impl/$1" "$2" 2>&1 |
        sed -n 's/.*refs: *//p' | tr -d ,
}
previous=
for n in 100 1000 10000; do
    one=$(count "$n" 1)
    two=$(count "$n" 2)
    per=$((two - one))
    if [ -n "$previous" ]; then
        ratio=$(awk -v a="$previous" -v b="$per" 'BEGIN { printf "%.2f", b / a }')
        echo "$n placeholders: $per instructions per expansion (${ratio}x for 10x input)"
    else
        echo "$n placeholders: $per instructions per expansion"
    fi
    previous=$per
done
