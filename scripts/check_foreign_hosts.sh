#!/usr/bin/env bash
# The crate on two other hosts that rustc runs on and Debian builds every
# crate for: a 32-bit one (i386) and a big-endian one (s390x). The wire
# between the Rust shim and the core is native-endian and carries `usize`
# fields, so pointer width and byte order matter there.
#
# - i386: a Debian bookworm chroot (debootstrap --arch=i386, with rustc
#   1.63, cargo, g++, cmake, ninja and GoogleTest), run natively under
#   `setarch i686`: cargo builds the crate and runs the Rust tests that Rust
#   1.63 builds, a program through the macros and a file through every
#   macro are compiled (scripts/foreign_hosts/rust_steps.sh), and the C++
#   unit tests are built with CMake's defaults and run.
# - s390x: a sysroot of Debian's s390x rustc 1.63 and GoogleTest
#   (debootstrap --foreign, then each package unpacked with dpkg -x), run
#   under qemu-s390x-static; this machine's cargo 1.63 drives the s390x
#   rustc as its compiler, so that cargo takes s390x for the host, and runs
#   every program it builds through qemu. The build script alone is
#   compiled by this machine's rustc, since without binfmt_misc an s390x
#   build script cannot be started; cargo runs it with the environment it
#   gives a build script on s390x, and it compiles the core with the cross
#   g++. The proc macro is then loaded by the s390x rustc and runs
#   big-endian. The C++ unit tests are cross-compiled and run under qemu.
#
# On both, the program's output and the expansion must be byte-identical to
# those of this machine's rustc 1.63 (x86_64). No binfmt_misc handler is
# registered and binfmt_misc is never mounted: every s390x program is
# started through qemu by name. Mounts for the chroot live in a mount
# namespace of their own (unshare), gone when the check ends.
#
#   scripts/check_foreign_hosts.sh
#
# The chroot and the sysroot are made once (about 70 s with a near mirror;
# see README) under ~/.cache/quillet/foreign-hosts (or
# $QUILLET_FOREIGN_HOSTS_CACHE), from the Debian mirror apt uses here (or
# $QUILLET_DEBIAN_MIRROR), and reused; a change of their package lists
# below makes them again. Needs root, for debootstrap and chroot.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

suite=bookworm # Debian 12, whose rustc is 1.63, the oldest the crate supports
i386_packages=rustc,cargo,g++,cmake,ninja-build,libgtest-dev
s390x_packages=rustc,libgtest-dev
home=~ # HOME, or where the user database says, when HOME is not set
cache=${QUILLET_FOREIGN_HOSTS_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/quillet/foreign-hosts}

if [ "$(id -u)" -ne 0 ]; then
    echo "FAILED: this check makes and enters a chroot, which needs root" >&2
    exit 1
fi
bash "$root/scripts/install-deps.sh" --foreign-hosts || exit 1
qemu=$(command -v qemu-s390x-static) || {
    echo "FAILED: no qemu-s390x-static (package qemu-user-static)" >&2
    exit 1
}

# The first Debian archive among apt's sources, deb822 or one-line.
debian_mirror() {
    local url
    url=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -E '/debian/?$' | head -n 1)
    if [ -z "$url" ]; then
        url=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]*\).*/\2/p' |
            grep -E '/debian/?$' | head -n 1)
    fi
    echo "${url:-http://deb.debian.org/debian}"
}
mirror=${QUILLET_DEBIAN_MIRROR:-$(debian_mirror)}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-foreign-hosts.XXXXXX")
chroot_work=
cleanup() {
    rm -rf "$work"
    [ -n "$chroot_work" ] && rm -rf "$chroot_work"
}
trap cleanup EXIT

now() { date +%s; }

# make_root NAME RECIPE COMMAND...: $cache/NAME, made by COMMAND (given the
# directory to fill) unless it is there with the same recipe. Made aside
# and moved into place only when complete, so that a run stopped half-way
# leaves nothing that looks made.
make_root() {
    local name=$1 recipe=$2 dir=$cache/$1 start
    shift 2
    if [ "$(cat "$dir/.quillet-recipe" 2>/dev/null)" = "$recipe" ]; then
        echo "ok: $name: cached in $dir"
        return 0
    fi
    start=$(now)
    echo "$name: making $dir from $mirror (once; later runs reuse it) ..."
    rm -rf "$dir" "$dir.partial"
    if ! "$@" "$dir.partial" >"$work/$name-make.log" 2>&1; then
        echo "FAILED: making the $name root; the end of its log:" >&2
        tail -n 40 "$work/$name-make.log" >&2
        rm -rf "$dir.partial"
        return 1
    fi
    echo "$recipe" >"$dir.partial/.quillet-recipe"
    mv "$dir.partial" "$dir"
    echo "ok: $name: made in $(($(now) - start)) s"
}

make_i386() {  # directory
    unshare --mount --propagation private \
        debootstrap --arch=i386 --variant=minbase --include="$i386_packages" "$suite" "$1" "$mirror"
}

# The s390x packages with everything they depend on, as debootstrap's first
# stage resolves and downloads them; every one unpacked (the first stage
# unpacks only the base system). Nothing of it runs but through qemu.
make_s390x() {  # directory
    unshare --mount --propagation private \
        debootstrap --foreign --arch=s390x --variant=minbase --include="$s390x_packages" "$suite" "$1" "$mirror" ||
        return
    local deb
    for deb in "$1"/var/cache/apt/archives/*.deb; do
        dpkg -x "$deb" "$1" || return
    done
    rm -f "$1"/var/cache/apt/archives/*.deb
    [ -x "$1/usr/bin/rustc" ] && [ -f "$1/usr/include/gtest/gtest.h" ]
}

# The two roots are made one at a time, and by one run at a time (other
# clones on this machine share the cache).
mkdir -p "$cache" || exit 1
exec 9>"$cache/.lock"
flock 9
make_root i386 "$suite i386 minbase $i386_packages" make_i386 || exit 1
make_root s390x "$suite s390x foreign $s390x_packages" make_s390x || exit 1
flock -u 9
i386_root=$cache/i386
sysroot=$cache/s390x

# The repository as it is now, tracked and new files alike (not what git
# ignores: build output), copied for each host.
copy_tree() {  # destination
    mkdir -p "$1" &&
        git -C "$root" ls-files -z --cached --others --exclude-standard |
        (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
            tar -C "$root" --null -T - -cf - | tar -C "$1" -xf -
}

status=0
failed() {
    echo "FAILED: $*" >&2
    status=1
}

# Reference: this machine's rustc 1.63 (installed by install-deps.sh).
printf '\n=== x86_64: the reference, with %s ===\n' "$(/usr/bin/rustc --version)"
mkdir -p "$work/x86_64/out"
copy_tree "$work/x86_64/tree" || exit 1
CARGO=/usr/bin/cargo RUSTC=/usr/bin/rustc \
    bash "$work/x86_64/tree/scripts/foreign_hosts/rust_steps.sh" "$work/x86_64/tree" "$work/x86_64/out" ||
    failed "the reference build on this machine"

# same_as_reference HOST DIR: the program's output and the expansion.
same_as_reference() {
    local host=$1 dir=$2 file what
    for file in program.out expansion.rs; do
        what="the program's output"
        [ "$file" = expansion.rs ] && what="the expansion of every macro"
        # One that did not build has said so already.
        if [ ! -f "$dir/$file" ] || [ ! -f "$work/x86_64/out/$file" ]; then
            continue
        elif cmp -s "$work/x86_64/out/$file" "$dir/$file"; then
            echo "ok: $host: $what is byte-identical to x86_64's"
        else
            failed "$host: $what differs from x86_64's (- x86_64, + $host):"
            diff -u "$work/x86_64/out/$file" "$dir/$file" | head -n 60 >&2
        fi
    done
}

# --- i386 -------------------------------------------------------------------
printf '\n=== i386: natively in the chroot, under setarch i686 ===\n'
chroot_work=$(mktemp -d "$i386_root/tmp/quillet-check.XXXXXX")
inner=/tmp/${chroot_work##*/}
copy_tree "$chroot_work/tree" || exit 1
mkdir -p "$chroot_work/out"
# /proc (rustc finds its sysroot through /proc/self/exe) and /dev, mounted
# in a namespace of this command's own.
in_chroot() {  # command...
    unshare --mount --propagation private sh -c '
        root=$1
        shift
        mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
            exec setarch i686 chroot "$root" "$@"' sh "$i386_root" \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$inner" LANG=C.UTF-8 CARGO_HOME="$inner/cargo-home" "$@"
}
if [ "$(in_chroot uname -m)" != i686 ]; then
    failed "i386: the chroot does not run as i686"
fi
in_chroot bash "$inner/tree/scripts/foreign_hosts/rust_steps.sh" "$inner/tree" "$inner/out" --tests ||
    failed "i386: the Rust side"
same_as_reference i386 "$chroot_work/out"
echo "i386: the C++ unit tests, with CMake's defaults ($(in_chroot g++ --version | head -n 1))"
if in_chroot sh -c 'cmake -S "$1/tree" -B "$1/cxx" -G Ninja >"$1/cxx.log" 2>&1 &&
        ninja -C "$1/cxx" -j "$2" >>"$1/cxx.log" 2>&1' sh "$inner" "$jobs"; then
    if in_chroot ctest --test-dir "$inner/cxx" -j "$jobs" --output-on-failure >"$work/i386-ctest.log" 2>&1; then
        echo "ok: i386: $(grep 'tests passed' "$work/i386-ctest.log")"
    else
        tail -n 80 "$work/i386-ctest.log" >&2
        failed "i386: C++ unit tests"
    fi
else
    tail -n 60 "$chroot_work/cxx.log" >&2
    failed "i386: the C++ build with CMake's defaults"
fi

# --- s390x ------------------------------------------------------------------
printf '\n=== s390x: under %s -L %s ===\n' "$qemu" "$sysroot"
mkdir -p "$work/s390x/out" "$work/s390x/bin"
copy_tree "$work/s390x/tree" || exit 1
# The compiler cargo is given: the s390x rustc through qemu, linking with
# the cross gcc; but the build script's own compile by this machine's
# rustc, so that cargo can start it.
cat >"$work/s390x/bin/rustc" <<EOF
#!/bin/sh
for arg in "\$@"; do
    [ "\$arg" = build_script_build ] && exec /usr/bin/rustc "\$@"
done
exec "$qemu" -L "$sysroot" "$sysroot/usr/bin/rustc" "\$@" -C linker=s390x-linux-gnu-gcc
EOF
chmod +x "$work/s390x/bin/rustc"
if [ "$("$work/s390x/bin/rustc" -vV | sed -n 's/^host: //p')" != s390x-unknown-linux-gnu ]; then
    failed "s390x: the sysroot's rustc does not run under qemu"
fi
# What a user on s390x has as c++ and ar; every s390x program cargo runs
# (tests, the program) through qemu.
CARGO=/usr/bin/cargo RUSTC="$work/s390x/bin/rustc" \
    CXX_s390x_unknown_linux_gnu=s390x-linux-gnu-g++ AR_s390x_unknown_linux_gnu=s390x-linux-gnu-ar \
    CARGO_TARGET_S390X_UNKNOWN_LINUX_GNU_RUNNER="$qemu -L $sysroot" \
    bash "$work/s390x/tree/scripts/foreign_hosts/rust_steps.sh" "$work/s390x/tree" "$work/s390x/out" --tests ||
    failed "s390x: the Rust side"
same_as_reference s390x "$work/s390x/out"

echo "s390x: the C++ unit tests, cross-compiled ($(s390x-linux-gnu-g++ --version | head -n 1)), run under qemu"
cat >"$work/s390x/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH "$sysroot")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR "$qemu;-L;$sysroot")
EOF
# A death test's default style re-executes the test program, which only
# binfmt_misc could start; the fast style forks instead.
export GTEST_DEATH_TEST_STYLE=fast
cxx=$work/s390x/cxx
if cmake -S "$work/s390x/tree" -B "$cxx" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/s390x/toolchain.cmake" \
    >"$work/s390x-cxx.log" 2>&1 && ninja -C "$cxx" -j "$jobs" >>"$work/s390x-cxx.log" 2>&1; then
    # The golden tests run quillet-expand from a script, which cannot start
    # it itself: they run below with a wrapper of that name.
    if ctest --test-dir "$cxx" -j "$jobs" -E '^expand_' --output-on-failure >"$work/s390x-ctest.log" 2>&1; then
        echo "ok: s390x: $(grep 'tests passed' "$work/s390x-ctest.log")"
    else
        tail -n 80 "$work/s390x-ctest.log" >&2
        failed "s390x: C++ unit tests"
    fi
    printf '#!/bin/sh\nexec "%s" -L "%s" -0 quillet-expand "%s" "$@"\n' "$qemu" "$sysroot" \
        "$cxx/tools/expand/quillet-expand" >"$work/s390x/bin/quillet-expand"
    chmod +x "$work/s390x/bin/quillet-expand"
    if bash "$work/s390x/tree/tools/expand/golden.sh" "$work/s390x/bin/quillet-expand" >"$work/s390x-golden.log" 2>&1; then
        echo "ok: s390x: quillet-expand's golden tests"
    else
        tail -n 60 "$work/s390x-golden.log" >&2
        failed "s390x: quillet-expand's golden tests"
    fi
else
    tail -n 60 "$work/s390x-cxx.log" >&2
    failed "s390x: the cross build of the C++ unit tests"
fi

echo
if [ $status -eq 0 ]; then
    echo "ok: the crate builds and works on i386 and s390x as on x86_64"
else
    echo "FAILED: see the messages above" >&2
fi
exit $status
