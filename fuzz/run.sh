#!/usr/bin/env bash
# Builds the libFuzzer targets and fuzzes each one, then merges the inputs
# that found new coverage into fuzz/corpus/<target>/ (kept small by -merge=1).
#
#   fuzz/run.sh [seconds-per-target] [jobs] [targets...]
#
# Defaults: 300 seconds, 6 jobs, all targets (lexer wire entries). Needs
# clang++ with libFuzzer (Debian: clang-14 and libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-300}
jobs=${2:-6}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(lexer wire entries)

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "installing clang and libFuzzer" >&2
    sudo apt-get install -y clang libclang-rt-dev 2>/dev/null || apt-get install -y clang-14 libclang-rt-14-dev
fi

build=$root/build/fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLET_FUZZ=ON -DQUILLET_TESTS=OFF >/dev/null
ninja -C "$build" "${targets[@]/#/fuzz_}"

# Malloc stacks two frames deep: a finding is replayed with full stacks, and
# collecting them on every allocation costs the fuzzer a tenth of its speed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2}

for t in "${targets[@]}"; do
    # The generator of the entries target needs few bytes per input; longer
    # inputs only make slower executions.
    max_len=4096
    [ "$t" = entries ] && max_len=512
    work=$build/runs/$t
    logs=$build/logs/$t
    mkdir -p "$work" "$logs"
    echo "=== fuzzing $t for ${seconds}s with $jobs jobs ==="
    (cd "$logs" && "$build/fuzz/fuzz_$t" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
        -max_len=$max_len -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$work" "$root/fuzz/corpus/$t") || echo "fuzz_$t stopped with a finding: see $logs" >&2
    # Total executions over all jobs.
    grep -h 'stat::number_of_executed_units' "$logs"/fuzz-*.log | awk '{n += $2} END {print "executions:", n}'
    fresh=$build/merged/$t
    rm -rf "$fresh" && mkdir -p "$fresh"
    "$build/fuzz/fuzz_$t" -merge=1 -max_len=$max_len "$fresh" "$root/fuzz/corpus/$t" "$work" >/dev/null 2>&1
    # Edge coverage only (no hit counts, no value profile) needs far fewer
    # inputs: the committed seeds are picked from this set.
    seeds=$build/seeds/$t
    rm -rf "$seeds" && mkdir -p "$seeds"
    "$build/fuzz/fuzz_$t" -merge=1 -use_counters=0 -use_value_profile=0 -max_len=$max_len "$seeds" "$fresh" >/dev/null 2>&1
    echo "merged corpus: $(ls "$fresh" | wc -l) inputs in $fresh, $(ls "$seeds" | wc -l) by edges alone in $seeds"
done
