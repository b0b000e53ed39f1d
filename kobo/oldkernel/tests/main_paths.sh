#!/bin/sh
# Walks the launcher's main paths on a fake Kobo Glo (Mark 4: mxcfb v1, a
# 16-bit framebuffer, the ntx_io front light) as a device with an older
# kernel would run them:
#   start.sh -> the launcher, which draws its list and starts the autorun
#   application; the application sends "fl+" through the pipe (launcherctl)
#   and ends; the power button puts the device to sleep through suspend.sh
#   and it wakes; "launcherctl send exit" ends it all with status 0.
#
#   main_paths.sh <device folder or build folder> <release>
#
# The folder holds start.sh, launcher, launcherctl (an install or a bundle);
# a build folder is installed into a temporary one first.
# Shell scripts see <release> from uname. The programs see it as:
#   ENOSYS=<enosys>        native programs run under enosys <release>: every
#                          newer system call answers ENOSYS;
#   QUILLWORKS_EMULATOR    (a bundle under qemu-arm) qemu reports the release;
#                          QW_STRACE=<folder> keeps qemu's -strace of every
#                          emulated process there, one file per process.
# FAKEKOBO is the fake framebuffer library of the programs' architecture;
# INPUT_EVENT_TIME the size of an input event's time stamp there (8, or 16
# on a 64-bit build).
set -eu
dir=$1
release=$2
DEADLINE=${SMOKE_DEADLINE:-180} # seconds for one wait (emulation is slow)

fail() {
    echo "FAIL ($release): $*" >&2
    for f in "${log:-}" "$dir/start.log" "${dev:-/nonexistent}/fake-fb.log"; do
        [ -f "$f" ] && tail -n 40 "$f" | sed "s|^|  $(basename "$f"): |" >&2
    done
    exit 1
}

[ -f "${FAKEKOBO:-}" ] || fail "no fake framebuffer library (FAKEKOBO)"
work=$(mktemp -d "${TMPDIR:-/tmp}/qw old kernel.XXXXXX")
start_pid=""
cleanup() {
    # start.sh stops the launcher it started when it is stopped.
    [ -n "$start_pid" ] && kill "$start_pid" 2>/dev/null && wait "$start_pid"
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# A build folder is installed first, as a device folder.
if [ -f "$dir/CMakeCache.txt" ]; then
    "${CMAKE_COMMAND:-cmake}" --install "$dir" --prefix "$work/quillworks" >/dev/null || fail "cannot install $dir"
    dir="$work/quillworks"
fi
[ -x "$dir/start.sh" ] || fail "no start.sh in $dir"

# The scripts ask uname for the release.
mkdir "$work/bin"
# shellcheck disable=SC2016 # expanded by the stand-in
printf '#!/bin/sh\ncase "$1" in -r) echo %s ;; *) echo Linux ;; esac\n' "$release-kobo" >"$work/bin/uname"
chmod +x "$work/bin/uname"
export PATH="$work/bin:$PATH"

runner=""
if [ -z "${QUILLWORKS_EMULATOR:-}" ]; then
    [ -n "${ENOSYS:-}" ] && runner="$ENOSYS $release"
    export LD_PRELOAD="$FAKEKOBO"
else
    export QEMU_UNAME="$release"
    export QEMU_SET_ENV="LD_PRELOAD=${QW_QEMU_SHIM:+$QW_QEMU_SHIM:}$FAKEKOBO"
    if [ -n "${QW_STRACE:-}" ]; then
        mkdir -p "$QW_STRACE"
        export QEMU_LOG=strace QEMU_LOG_FILENAME="$QW_STRACE/strace.%d"
    fi
fi

# Kobo Glo (kraken, 330): 758 x 1024, 16 bits per pixel as Nickel leaves it.
dev="$work/device"
mkdir -p "$dev/dev/input" "$dev/sys/class/graphics/fb0" "$dev/sys/power" "$dev/mnt/onboard/.kobo"
: >"$dev/dev/fb0"
: >"$dev/dev/ntx_io"
: >"$dev/sys/power/state"
: >"$dev/sys/power/state-extended"
echo 0 >"$dev/sys/class/graphics/fb0/rotate"
printf 'width=758\nheight=1024\nbpp=16\ngrey=0\ndriver=mxcfb1\nwait=ok\n' >"$dev/fake-device.conf"
echo "N000000000000,2.6.35,3.19.5761,2.6.35,2.6.35,00000000-0000-0000-0000-000000000330" \
    >"$dev/mnt/onboard/.kobo/version"
mkfifo "$dev/dev/input/event0" "$dev/dev/input/event1"
export QUILLWORKS_DEVICE_ROOT="$dev" PRODUCT=kraken

log="$dir/launcher.log"
rm -f "$log" "$dir/start.log"
# The application: the pipe and the light (one level up, then on) through
# launcherctl, then it ends.
# shellcheck disable=SC2016 # expanded by the application's shell
printf '"$QUILLWORKS_ROOT/launcherctl" send fl+ && "$QUILLWORKS_ROOT/launcherctl" send flt && echo check-done\n' \
    >"$dir/check.sh"
printf 'Check = /bin/sh "%s/check.sh"\n' "$dir" >"$dir/applications.ini"
printf '[General]\nlang=0\nlog_level=2\nautorun=Check\n' >"$dir/launcher.ini"
export QUILLWORKS_FIFO1="$dev/tmp/quillworks/launcher.in"

# Polls until file $1 holds a line matching $2.
wait_for_line() {
    i=0
    while ! grep -q -- "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ "$i" -le $((DEADLINE * 10)) ] || fail "no line '$2' in $1"
        kill -0 "$start_pid" 2>/dev/null || fail "start.sh ended while waiting for '$2'"
        sleep 0.1
    done
}

# shellcheck disable=SC2086 # the runner is a command and its release
$runner "$dir/start.sh" >"$work/out" 2>&1 &
start_pid=$!
wait_for_line "$log" "Added: Check"
wait_for_line "$dev/fake-fb.log" "^update mxcfb1 .*FLASH"
wait_for_line "$log" "process >> check-done"
wait_for_line "$dev/fake-fb.log" "^frontlight level=[1-9]"
# 16 bits a pixel: the list's text shows as more than one colour value.
values=$(od -An -v -tu2 "$dev/dev/fb0" | tr -s ' ' '\n' | sort -u | grep -c .)
[ "$values" -gt 4 ] || fail "the fake screen holds $values values: no list drawn"

# Power button (KEY_POWER 116) down and up, each with EV_SYN: input_event
# records, whose time stamp is 8 bytes on 32-bit programs, 16 on 64-bit ones.
time='\0\0\0\0\0\0\0\0'
[ "${INPUT_EVENT_TIME:-8}" = 16 ] && time="$time$time"
press="$time"'\1\0\164\0\1\0\0\0'
release_key="$time"'\1\0\164\0\0\0\0\0'
syn="$time"'\0\0\0\0\0\0\0\0'
# shellcheck disable=SC2016 # expanded by the inner shell
timeout "$DEADLINE" sh -c 'printf "$1$3$2$3" >"$4"' sh "$press" "$release_key" "$syn" \
    "$dev/dev/input/event0" || fail "the launcher does not read the key device"
wait_for_line "$log" "Suspending"
wait_for_line "$dev/sys/power/state" mem
wait_for_line "$log" "suspend.sh: finished"
# Pressed again, it wakes.
# shellcheck disable=SC2016
timeout "$DEADLINE" sh -c 'printf "$1$3$2$3" >"$4"' sh "$press" "$release_key" "$syn" \
    "$dev/dev/input/event0" || fail "the launcher does not read the key device"
wait_for_line "$log" "Resumed"

# shellcheck disable=SC2086
$runner "$dir/launcherctl" send exit || fail "launcherctl send exit"
status=0
wait "$start_pid" || status=$?
start_pid=""
[ "$status" -eq 0 ] || fail "start.sh ended with $status: $(cat "$work/out")"
grep -q "launcher ended with status 0" "$dir/start.log" || fail "start.sh did not see the launcher end with 0"
echo "PASS: main paths on Linux $release"
