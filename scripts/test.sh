#!/usr/bin/env bash
# Runs every test from a fresh clone, as the parts of the table below: first
# installs what the machine lacks (scripts/install-deps.sh), then the C++
# core's unit tests built with g++ and with clang++, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz corpus replayed
# in each), the Rust side (the proc-macro crate and its doc examples, the
# build script's unit tests, the stand-in runtime and the end-to-end tests
# through rustc), the core freestanding, the Windows/MSVC and macOS host
# builds simulated (scripts/simulate_hosts.sh), and the project's
# conventions.
#
#   scripts/test.sh [-v|--verbose]      (or QUILLET_TEST_VERBOSE=1)
#
# Prints one line per part (passed or failed, how long it took) and a
# summary; each part's whole output goes to target/test-logs/<part>.log, and
# a failed part shows the end of its log. A failed part does not stop the
# run, except one marked as a prerequisite. Exits 1 when any part failed.
# -v prints every part's output as it runs, as well as logging it.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

verbose=${QUILLET_TEST_VERBOSE:-0}
for arg in "$@"; do
    case "$arg" in
        -v | --verbose) verbose=1 ;;
        -h | --help)
            sed -n '2,/^set /p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'
            exit 0
            ;;
        *)
            echo "test.sh: unknown argument '$arg' (try --help)" >&2
            exit 2
            ;;
    esac
done

# A failed test's output is repeated at the end, so that the tail of the log
# shows it.
cxx_suite() {  # build name, compiler, extra cmake args...
    local name=$1 compiler=$2 dir=$root/build/$1
    shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" "$@" &&
        ninja -C "$dir" -j "$jobs" || return
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" && return
    echo
    echo "=== the failed tests once more ==="
    ctest --test-dir "$dir" --rerun-failed --output-on-failure
    return 1
}

rust_suite() {
    cargo build --offline --workspace && cargo test --offline --workspace
}

# The parts, in order, one a line: name | stop | what it runs | command.
# stop = "stop" makes the part a prerequisite: when it fails, the rest is
# skipped. The command runs in bash from the repository root; a function
# above or a script.
parts=(
    "deps        | stop | install what the machine lacks | bash scripts/install-deps.sh"
    "cxx-gcc     | go   | C++ unit tests, goldens, fuzz corpus (g++) | cxx_suite gcc g++"
    "cxx-clang   | go   | C++ unit tests, goldens, fuzz corpus (clang++) | cxx_suite clang clang++"
    "cxx-sanitize| go   | the same under ASan and UBSan (clang++, Debug) | cxx_suite sanitize clang++ -DQUILLET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"
    "rust        | go   | Rust: crate, doc examples, build script, stand-in runtime, e2e through rustc | rust_suite"
    "build-script| go   | the build script as users' builds run it: jobserver, stale core, failures, warnings, caches | python3 tests/build_script/end_to_end.py"
    "layers      | go   | the core's includes point only down its layers (ARCHITECTURE.md) | bash scripts/check_layers.sh"
    "freestanding| go   | src/ with no headers, for this machine and three hosts' targets; no C++ runtime linked | bash scripts/check_freestanding.sh"
    "hosts       | go   | simulated Windows/MSVC (Developer Prompt and ordinary shell) and macOS builds of the build script | bash scripts/simulate_hosts.sh"
    "conventions | go   | clang-format, clang-tidy, rustfmt, clippy, rustdoc, cargo package, both compilers | bash scripts/check_style.sh build/gcc"
    # Last: it may install Debian's rustc and cargo into /usr/bin, which no
    # part before it should pick up from PATH.
    "oldest-rust | go   | the published crates built, and a program through the macros run, with Debian's rustc 1.63 | bash scripts/check_oldest_rust.sh"
)

logs=$root/target/test-logs
rm -rf "$logs"
mkdir -p "$logs"
tty=0
[ -t 1 ] && tty=1

now_ms() { date +%s%3N; }
duration() {  # milliseconds -> "4.2s" or "3m07s"
    local ms=$1
    if [ "$ms" -lt 60000 ]; then
        printf '%d.%ds' $((ms / 1000)) $((ms % 1000 / 100))
    else
        printf '%dm%02ds' $((ms / 60000)) $((ms % 60000 / 1000))
    fi
}
trim() {
    local s=$1
    s=${s#"${s%%[![:space:]]*}"}
    printf '%s' "${s%"${s##*[![:space:]]}"}"
}

# What a log says it ran: CTest's and cargo's test counts.
counted() {  # log
    local ctest rust text=""
    ctest=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1)
    rust=$(awk '/^test result:/ { for (i = 1; i < NF; i++) if ($(i + 1) ~ /^passed/) n += $i } END { if (n) print n }' "$1")
    [ -n "$ctest" ] && text="$ctest CTest tests"
    [ -n "$rust" ] && text+="${text:+, }$rust Rust tests"
    printf '%s' "$text"
}

# Shows that a part is working: on a terminal its line with the seconds
# so far, rewritten every second; elsewhere (CI logs) a line a minute.
ticker() {  # label, start ms, name
    local n=0 cols line
    cols=$(tput cols 2>/dev/null || echo 80)
    while :; do
        if [ "$tty" = 1 ]; then
            line=$(printf 'run   %7s  %s' "$(duration $(($(now_ms) - $2)))" "$1")
            printf '\r\033[K%s' "${line:0:$((cols - 1))}"
            sleep 1
        else
            sleep 5
            n=$((n + 5))
            [ $((n % 60)) = 0 ] && printf '      ... %s still running (%s)\n' "$3" "$(duration $(($(now_ms) - $2)))"
        fi
    done
}

total_start=$(now_ms)
passed=()
failed=()
skipped=()
stop_now=0
ticker_pid=
trap '[ -n "$ticker_pid" ] && kill "$ticker_pid" 2>/dev/null' EXIT
count=${#parts[@]}
width=0
for entry in "${parts[@]}"; do
    name=$(trim "${entry%%|*}")
    [ ${#name} -gt "$width" ] && width=${#name}
done

index=0
for entry in "${parts[@]}"; do
    index=$((index + 1))
    IFS='|' read -r name stop what command <<<"$entry"
    name=$(trim "$name")
    stop=$(trim "$stop")
    what=$(trim "$what")
    command=$(trim "$command")
    log=$logs/$name.log
    label=$(printf '[%*d/%d] %-*s  %s' "${#count}" "$index" "$count" "$width" "$name" "$what")
    if [ "$stop_now" = 1 ]; then
        skipped+=("$name")
        printf 'skip  %7s  %s\n' "" "$label"
        continue
    fi

    start=$(now_ms)
    if [ "$verbose" = 1 ]; then
        printf '\n=== %s: %s ===\n' "$name" "$what"
        (eval "$command") 2>&1 | tee "$log"
        status=${PIPESTATUS[0]}
    else
        ticker "$label" "$start" "$name" &
        ticker_pid=$!
        (eval "$command") >"$log" 2>&1 </dev/null
        status=$?
        kill "$ticker_pid" 2>/dev/null
        wait "$ticker_pid" 2>/dev/null
        ticker_pid=
        [ "$tty" = 1 ] && printf '\r\033[K'
    fi
    took=$(duration $(($(now_ms) - start)))
    if [ "$status" = 0 ]; then
        passed+=("$name")
        detail=$(counted "$log")
        printf 'ok    %7s  %s%s\n' "$took" "$label" "${detail:+ ($detail)}"
    else
        failed+=("$name")
        printf 'FAIL  %7s  %s (exit %d)\n' "$took" "$label" "$status"
        if [ "$verbose" != 1 ]; then
            echo "      --- the last 40 lines of target/test-logs/$name.log:"
            tail -n 40 "$log" | sed 's/^/      | /'
            echo "      --- the whole log: target/test-logs/$name.log"
        fi
        [ "$stop" = stop ] && stop_now=1
    fi
done

list() { local IFS=,; printf '%s' "${*}" | sed 's/,/, /g'; }
echo
summary="$count parts in $(duration $(($(now_ms) - total_start))): "
if [ ${#failed[@]} -eq 0 ]; then
    summary+="all passed"
else
    summary+="${#passed[@]} passed, ${#failed[@]} failed ($(list "${failed[@]}"))"
fi
[ ${#skipped[@]} -gt 0 ] && summary+=", ${#skipped[@]} skipped ($(list "${skipped[@]}"))"
printf '%s. Logs in target/test-logs/.\n' "$summary"
[ ${#failed[@]} -eq 0 ]
