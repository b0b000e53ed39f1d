#!/bin/bash
# The system calls the bundle makes on its main paths, each with the Linux
# release that brought it: the bundle runs under qemu-arm -strace on the fake
# Kobo Glo (kobo/oldkernel/tests/main_paths.sh: start, list, autorun
# application with the pipe and the light, sleep and wake through
# suspend.sh, exit), one strace per emulated process (the launcher with its
# plugin and libraries, and each launcherctl), and the calls are
# looked up in kobo/oldkernel/syscall-versions.txt (ARM releases).
#
#   scripts/syscall-survey.sh [output]     (default docs/syscall-survey.md)
#
# Needs the armhf build and its bundle (scripts/bundle.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$(pwd)
OUT=${1:-docs/syscall-survey.md}
BUILD=build/armhf
ZIP=$BUILD/bundle/quillworks.zip
FAKE=$BUILD/kobo/tests/fake/fakekobo.so
SHIM=$BUILD/qemu/libqw_qemu_shim.so
VERSIONS=kobo/oldkernel/syscall-versions.txt
RELEASE=2.6.35
for f in "$ZIP" "$FAKE" "$SHIM"; do
    [ -f "$f" ] || { echo "survey: $f is missing: run scripts/bundle.sh first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qw survey.XXXXXX")
trap 'rm -rf "$work"' EXIT
unzip -q "$ZIP" -d "$work"
B="$work/quillworks"
QUILLWORKS_EMULATOR=qemu-arm QW_QEMU_SHIM="$SRC/$SHIM" FAKEKOBO="$SRC/$FAKE" QW_STRACE="$work/strace" \
    sh kobo/oldkernel/tests/main_paths.sh "$B" "$RELEASE"

# qemu names most calls; the others it prints as "Unknown syscall <number>",
# named here from the ARM EABI numbers of the kernel headers.
sed -n 's/^#define __NR_\([a-z_0-9]*\) (__NR_SYSCALL_BASE *+ *\([0-9]*\))$/\2 \1/p' \
    /usr/include/arm-linux-gnueabihf/asm/unistd-eabi.h >"$work/numbers"
# One strace file per emulated process (the shell scripts are the build
# machine's): named after the bundled program it ran.
for f in "$work"/strace/strace.*; do
    prog=$(grep -o -m1 "\"$B/lib/[a-z.-]*\"" "$f" | sed 's|.*/lib/||; s|"||' || true)
    {
        sed -n 's/^[0-9]* \([A-Za-z_][A-Za-z_0-9]*\)(.*/\1/p' "$f"
        sed -n 's/^[0-9]* Unknown syscall \([0-9]*\)$/\1/p' "$f" |
            while read -r n; do awk -v n="$n" '$1 == n { print $2; f = 1 } END { if (!f) print "number_" n }' "$work/numbers"; done
    } | sed "s/\$/ ${prog:-other}/"
done | sort | uniq -c >"$work/calls"

# name -> release on ARM: the arm line where there is one, else the general one.
awk '!/^#/ && NF >= 2 { if ($3 == "arm") arm[$1] = $2; else if ($3 == "") gen[$1] = $2 }
     END { for (n in gen) print n, (n in arm ? arm[n] : gen[n]); for (n in arm) if (!(n in gen)) print n, arm[n] }' \
    "$VERSIONS" | sort >"$work/releases"

rel_key() { awk -v v="$1" 'BEGIN { split(v, a, "."); printf "%d\n", a[1] * 65536 + a[2] * 256 + a[3] }'; }
target=$(rel_key "$RELEASE")
{
    echo "# System calls on the main paths"
    echo
    echo "Made by \`scripts/syscall-survey.sh\` from \`qemu-arm -strace\` of the armhf bundle on the fake"
    echo "Kobo Glo (\`kobo/oldkernel/tests/main_paths.sh\`: start, list, autorun application, pipe,"
    echo "light, sleep and wake with \`suspend.sh\`, exit). Releases: \`kobo/oldkernel/syscall-versions.txt\`"
    echo "(ARM EABI). Calls newer than Linux $RELEASE are marked **newer**: on such a kernel they answer"
    echo "ENOSYS, and [old-kernels.md](old-kernels.md) says what answers for them."
    echo
    echo "| call | Linux | calls by launcher / launcherctl | |"
    echo "| --- | --- | --- | --- |"
    awk '{ c[$2 " " $3] += $1; n[$2] = 1 } END { for (k in n) printf "%s %d %d\n", k, c[k " launcher"], c[k " launcherctl"] }' \
        "$work/calls" | sort | while read -r name l c; do
        rel=$(awk -v n="$name" '$1 == n { print $2 }' "$work/releases")
        mark=""
        if [ -z "$rel" ]; then
            rel="?"
            mark="not in the table"
        elif [ "$(rel_key "$rel")" -gt "$target" ]; then
            mark="**newer**"
        fi
        echo "| \`$name\` | $rel | $l / $c | $mark |"
    done
} >"$OUT"
echo "survey: $(grep -c '^| `' "$OUT") calls, $(grep -c '| \*\*newer' "$OUT") newer than $RELEASE: $OUT"
