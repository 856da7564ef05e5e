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
#   scripts/test.sh [-v|--verbose] [PART...]    (or QUILLET_TEST_VERBOSE=1)
#   scripts/test.sh --list
#
# PART...: only those parts, in the table's order (--list shows them); the
# deps part runs first as well when one of them needs something missing.
# Prints one line per part (passed or failed, how long it took) and a
# summary; each part's whole output goes to target/test-logs/<part>.log, and
# a failed part shows the end of its log. A failed part does not stop the
# run, except one marked as a prerequisite. On a machine without apt-get,
# the deps part says what to install, and a part that needs something
# missing is skipped, naming it; the others run. Exits 1 when any part
# failed or was skipped for what it needs.
# -v prints every part's output as it runs, as well as logging it.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

verbose=${QUILLET_TEST_VERBOSE:-0}
list_parts=0
chosen=()
for arg in "$@"; do
    case "$arg" in
        -v | --verbose) verbose=1 ;;
        -l | --list) list_parts=1 ;;
        -h | --help)
            sed -n '2,/^set /p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'
            exit 0
            ;;
        -*)
            echo "test.sh: unknown argument '$arg' (try --help)" >&2
            exit 2
            ;;
        *) chosen+=("$arg") ;;
    esac
done

# A failed test's output is repeated at the end, so that the tail of the log
# shows it.
cxx_suite() {  # build name, compiler, extra cmake args...
    local name=$1 compiler=$2 dir=$root/build/$1
    shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DQUILLET_TESTS=ON "$@" &&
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

# The parts, in order, one a line:
#   name | stop | what it runs | command [| needs]
# stop = "stop" makes the part a prerequisite: when it fails, the rest is
# skipped. The command runs in bash from the repository root; a function
# above or a script. needs: what the part needs beyond cargo and a C++
# compiler, as a selection of scripts/install-deps.sh (the names of its
# needs, or one of its options), whose --missing tells what of it the
# machine lacks; where something is missing and apt-get is not there to
# install it, the part is skipped.
parts=(
    "deps        | go   | install what the machine lacks | bash scripts/install-deps.sh"
    "cxx-gcc     | go   | C++ unit tests, goldens, fuzz corpus (g++) | cxx_suite gcc g++ | cmake ninja gtest"
    "cxx-clang   | go   | C++ unit tests, goldens, fuzz corpus (clang++) | cxx_suite clang clang++ | cmake ninja gtest clang"
    "cxx-sanitize| go   | the same under ASan and UBSan (clang++, Debug) | cxx_suite sanitize clang++ -DQUILLET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug | cmake ninja gtest clang clang-rt"
    "rust        | go   | Rust: crate, doc examples, build script, stand-in runtime, e2e through rustc, quillet-expand | rust_suite"
    "build-script| go   | the build script as users' builds run it: jobserver, stale core, failures, warnings, caches | python3 tests/build_script/end_to_end.py"
    "layers      | go   | the core's includes point only down its layers (ARCHITECTURE.md) | bash scripts/check_layers.sh"
    "freestanding| go   | src/ with no headers, for this machine, 32-bit x86 and three hosts' targets; no C++ runtime linked | bash scripts/check_freestanding.sh | clang clang-cl llvm"
    "hosts       | go   | simulated Windows/MSVC (Developer Prompt and ordinary shell) and macOS builds of the build script | bash scripts/simulate_hosts.sh | clang clang-cl llvm"
    "conventions | go   | clang-format, clang-tidy, rustfmt, clippy, rustdoc, cargo package, the README, both compilers | bash scripts/check_style.sh build/gcc | cmake ninja clang clang-format clang-tidy"
    # Last: it may install Debian's rustc and cargo into /usr/bin, which no
    # part before it should pick up from PATH.
    "oldest-rust | go   | the published crates built, and a program through the macros run, with Debian's rustc 1.63 | bash scripts/check_oldest_rust.sh | --oldest-rust"
    "foreign-hosts| go  | i386 (chroot) and s390x (QEMU): the crate, its Rust and C++ tests, output and expansion as on x86_64 | bash scripts/check_foreign_hosts.sh | --foreign-hosts"
)

trim() {
    local s=$1
    s=${s#"${s%%[![:space:]]*}"}
    printf '%s' "${s%"${s##*[![:space:]]}"}"
}

# The fields of a part, one a line: name, stop, what, command, needs.
fields() {  # entry
    local f=() i
    IFS='|' read -r -a f <<<"$1"
    for i in 0 1 2 3 4; do
        printf '%s\n' "$(trim "${f[$i]-}")"
    done
}

names=()
for entry in "${parts[@]}"; do
    names+=("$(trim "${entry%%|*}")")
done
if [ "$list_parts" = 1 ]; then
    for entry in "${parts[@]}"; do
        mapfile -t f < <(fields "$entry")
        needs=${f[4]}
        [ "${needs#--}" = "$needs" ] || needs="what install-deps.sh $needs installs"
        printf '%-13s %s%s\n' "${f[0]}" "${f[2]}" "${needs:+ (needs $needs)}"
    done
    exit 0
fi
for name in "${chosen[@]}"; do
    if ! printf '%s\n' "${names[@]}" | grep -qx -- "$name"; then
        echo "test.sh: no part named '$name'; the parts: ${names[*]}" >&2
        exit 2
    fi
done

# The parts to run: all, or those chosen, and then the deps part too when
# one of them needs something missing that it can install.
selected=()
can_install=0
command -v apt-get >/dev/null 2>&1 && can_install=1
# What the machine lacks of a part's needs, comma-separated.
needs_missing() {  # needs (a selection of install-deps.sh)...
    [ $# -eq 0 ] && return
    bash scripts/install-deps.sh --missing "$@" | paste -sd, - | sed 's/,/, /g'
}
for entry in "${parts[@]}"; do
    mapfile -t f < <(fields "$entry")
    if [ ${#chosen[@]} -eq 0 ] || printf '%s\n' "${chosen[@]}" | grep -qx -- "${f[0]}"; then
        selected+=("$entry")
    fi
done
if [ ${#chosen[@]} -gt 0 ] && [ "$can_install" = 1 ] && ! printf '%s\n' "${chosen[@]}" | grep -qx deps; then
    for entry in "${selected[@]}"; do
        mapfile -t f < <(fields "$entry")
        # shellcheck disable=SC2086 # needs are words
        if [ -n "$(needs_missing ${f[4]})" ]; then
            for deps in "${parts[@]}"; do
                [ "$(trim "${deps%%|*}")" = deps ] && selected=("$deps" "${selected[@]}")
            done
            break
        fi
    done
fi

logs=$root/target/test-logs
mkdir -p "$logs"
# A run of some parts keeps the other parts' logs.
if [ ${#chosen[@]} -eq 0 ]; then
    rm -f "$logs"/*.log
fi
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
lacking=()
stop_now=0
ticker_pid=
trap '[ -n "$ticker_pid" ] && kill "$ticker_pid" 2>/dev/null' EXIT
count=${#selected[@]}
width=0
for entry in "${selected[@]}"; do
    name=$(trim "${entry%%|*}")
    [ ${#name} -gt "$width" ] && width=${#name}
done

index=0
for entry in "${selected[@]}"; do
    index=$((index + 1))
    mapfile -t f < <(fields "$entry")
    name=${f[0]} stop=${f[1]} what=${f[2]} command=${f[3]}
    log=$logs/$name.log
    label=$(printf '[%*d/%d] %-*s  %s' "${#count}" "$index" "$count" "$width" "$name" "$what")
    if [ "$stop_now" = 1 ]; then
        skipped+=("$name")
        printf 'skip  %7s  %s\n' "" "$label"
        continue
    fi
    absent=""
    # shellcheck disable=SC2086 # needs are words
    [ "$can_install" = 0 ] && absent=$(needs_missing ${f[4]})
    if [ -n "$absent" ]; then
        lacking+=("$name")
        printf 'skip  %7s  %s (needs %s: not installed)\n' "" "$label" "$absent"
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
summary="$count part$([ "$count" = 1 ] || echo s) in $(duration $(($(now_ms) - total_start))): "
if [ ${#failed[@]} -eq 0 ] && [ ${#lacking[@]} -eq 0 ]; then
    summary+="all passed"
else
    summary+="${#passed[@]} passed"
    [ ${#failed[@]} -gt 0 ] && summary+=", ${#failed[@]} failed ($(list "${failed[@]}"))"
fi
[ ${#skipped[@]} -gt 0 ] && summary+=", ${#skipped[@]} skipped ($(list "${skipped[@]}"))"
[ ${#lacking[@]} -gt 0 ] &&
    summary+=", ${#lacking[@]} not run for what this machine lacks ($(list "${lacking[@]}"); see scripts/install-deps.sh)"
printf '%s. Logs in target/test-logs/.\n' "$summary"
[ ${#failed[@]} -eq 0 ] && [ ${#lacking[@]} -eq 0 ]
