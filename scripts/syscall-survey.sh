#!/bin/bash
# The system calls the bundle makes on its main paths, each with the Linux
# release that brought it: the bundle runs under qemu-arm -strace on the fake
# Kobo Glo (kobo/oldkernel/tests/main_paths.sh: start, list, autorun
# application with the pipe and the light, sleep and wake through
# suspend.sh, exit), one strace per emulated process, and the calls are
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

# One strace file per process: named after the bundled program it ran.
for f in "$work"/strace/strace.*; do
    prog=$(grep -o -m1 "\"$B/lib/[a-z.-]*\"" "$f" | sed 's|.*/lib/||; s|"||' || true)
    case "$prog" in
    launcher | launcherctl | quillworks-demo) ;;
    *) prog=other ;;
    esac
    sed -n 's/^[0-9]* \([A-Za-z_][A-Za-z_0-9]*\)(.*/\1/p' "$f" | sed "s/\$/ $prog/"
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
    echo "| call | Linux | calls (launcher / launcherctl / other) | |"
    echo "| --- | --- | --- | --- |"
    awk '{ n[$2] = n[$2]; c[$2 " " $3] += $1 } END { for (k in c) print k, c[k] }' "$work/calls" |
        awk '{ t[$1] = t[$1]; v[$1, $2] = $3 } END { for (n in t) printf "%s %d %d %d\n", n, v[n, "launcher"], v[n, "launcherctl"], v[n, "other"] + v[n, "quillworks-demo"] }' |
        sort | while read -r name l c o; do
        rel=$(awk -v n="$name" '$1 == n { print $2 }' "$work/releases")
        mark=""
        if [ -z "$rel" ]; then
            rel="?"
            mark="not in the table"
        elif [ "$(rel_key "$rel")" -gt "$target" ]; then
            mark="**newer**"
        fi
        echo "| \`$name\` | $rel | $l / $c / $o | $mark |"
    done
} >"$OUT"
echo "survey: $(grep -c '^| `' "$OUT") calls, $(grep -c 'newer' "$OUT") newer than $RELEASE: $OUT"
