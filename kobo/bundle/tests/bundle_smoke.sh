#!/bin/sh
# Checks the Kobo bundle itself, as a user gets it: the zip is unpacked into a
# fresh folder whose path holds a space, and its programs run through the
# bundled loader under qemu-arm.
#   bundle_smoke.sh <zip> <case>
# Cases: self-contained, run, old-kernel, old-kernel-<release>, missing-library,
# missing-font.
set -eu
zip=$1
case_name=$2
: "${QEMU_ARM:=qemu-arm}"
DEADLINE=${SMOKE_DEADLINE:-120} # seconds for one wait under emulation

fail() {
    echo "FAIL: $*" >&2
    [ -f "${log:-}" ] && sed 's/^/  log: /' "$log" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/qw bundle smoke.XXXXXX")
launcher_pid=""
cleanup() {
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

unzip -q "$zip" -d "$work"
B="$work/quillworks"
[ -x "$B/launcher" ] || fail "no launcher in the bundle"
export QUILLWORKS_EMULATOR="$QEMU_ARM"
# The test build's QProcess fix for qemu 7.2 (tests/qemu), for emulated programs only.
[ -n "${QW_QEMU_SHIM:-}" ] && export QEMU_SET_ENV="LD_PRELOAD=$QW_QEMU_SHIM"
log="$B/launcher.log"

# Polls until the file $1 holds a line matching $2, or the deadline passes.
wait_for_line() {
    i=0
    while ! grep -q -- "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ "$i" -le $((DEADLINE * 10)) ] || fail "no line '$2' in $1"
        kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while waiting for '$2'"
        sleep 0.1
    done
}

# Runs the launcher's wrapper expecting a refusal: status 1 and a message
# that holds $1, on stderr and in the launcher's log.
expect_refusal() {
    status=0
    QT_QPA_PLATFORM=offscreen "$B/launcher" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "status $status, wanted 1; stderr: $(cat "$work/err")"
    grep -q -- "$1" "$work/err" || fail "stderr lacks '$1': $(cat "$work/err")"
    grep -q -- "$1" "$log" || fail "the log lacks '$1'"
}

case "$case_name" in
self-contained)
    # Every program, library and plugin resolves all it needs inside lib/,
    # with the system's library cache ignored as the wrappers do.
    n=0
    for f in "$B"/lib/* "$B"/lib/plugins/*/*.so; do
        [ -f "$f" ] || continue
        head -c4 "$f" | grep -q ELF || continue
        case "$f" in */ld-linux-armhf.so.3) continue ;; esac
        out=$("$QEMU_ARM" "$B/lib/ld-linux-armhf.so.3" --inhibit-cache --library-path "$B/lib" \
            --list "$f" 2>&1) || fail "$f: $out"
        echo "$out" | grep -q 'not found' && fail "$f: $out"
        echo "$out" | grep '=>' | grep -v -F -- "=> $B/lib/" && fail "$f takes a library from outside the bundle"
        n=$((n + 1))
    done
    [ "$n" -gt 20 ] || fail "only $n ELF files checked"
    echo "$n ELF files resolve inside the bundle"
    ;;
run)
    # Started as on the device: start.sh on a fake Kobo Clara HD (nova,
    # Mark 7) with a small 8-bit grey panel; the armhf fake framebuffer
    # (kobo/tests/fake) is preloaded into the emulated programs.
    [ -f "$B/lib/plugins/platforms/libkobo.so" ] || fail "no kobo platform plugin in the bundle"
    [ -f "${FAKEKOBO:-}" ] || fail "no armhf fake framebuffer (FAKEKOBO)"
    dev="$work/device"
    mkdir -p "$dev/dev/input" "$dev/sys/class/graphics/fb0" "$dev/sys/power" "$dev/mnt/onboard/.kobo"
    : >"$dev/dev/fb0"
    : >"$dev/sys/power/state"
    : >"$dev/sys/power/state-extended"
    echo 0 >"$dev/sys/class/graphics/fb0/rotate"
    printf 'width=600\nheight=800\nbpp=8\ngrey=1\ndriver=mxcfb2\nwait=ok\n' >"$dev/fake-device.conf"
    echo "N000000000000,4.1.15,4.30.18838,4.1.15,4.1.15,00000000-0000-0000-0000-000000000376" \
        >"$dev/mnt/onboard/.kobo/version"
    mkfifo "$dev/dev/input/event0"
    export QUILLWORKS_DEVICE_ROOT="$dev" PRODUCT=nova
    export QEMU_SET_ENV="LD_PRELOAD=${QW_QEMU_SHIM:+$QW_QEMU_SHIM:}$FAKEKOBO"
    # English, no language question, log level 2 so the list and sleep lines show.
    printf '[General]\nlang=0\nlog_level=2\n' >"$B/launcher.ini"
    # start.sh puts the pipes there; launcherctl finds them through the variable.
    export QUILLWORKS_FIFO1="$dev/tmp/quillworks/launcher.in"
    "$B/start.sh" >"$work/out" 2>&1 &
    launcher_pid=$!
    wait_for_line "$log" "Added: Demo application"
    fb="$dev/dev/fb0"
    wait_for_line "$dev/fake-fb.log" "^update .*FLASH"
    # The list: text and buttons in several greys on a grey page.
    levels=$(od -An -v -tu1 "$fb" | tr -s ' ' '\n' | sort -u | grep -c .)
    [ "$levels" -gt 4 ] || fail "the fake screen holds $levels grey levels: no list drawn"
    nonwhite=$(tr -d '\377' <"$fb" | wc -c)
    [ $((nonwhite * 2)) -gt "$(wc -c <"$fb")" ] || fail "the fake screen is mostly white: no list drawn"
    refreshes_before=$(grep -c '^update' "$dev/fake-fb.log")

    # The power button (KEY_POWER 116), pressed and let go: armhf input_event
    # records (16 bytes: timeval, type, code, value), each followed by EV_SYN.
    # Opening the FIFO waits for the plugin's reader.
    press='\0\0\0\0\0\0\0\0\1\0\164\0\1\0\0\0'
    release='\0\0\0\0\0\0\0\0\1\0\164\0\0\0\0\0'
    syn='\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
    # shellcheck disable=SC2016 # expanded by the inner shell
    timeout "$DEADLINE" sh -c 'printf "$1$3$2$3" >"$4"' sh "$press" "$release" "$syn" \
        "$dev/dev/input/event0" || fail "the launcher does not read the key device"
    wait_for_line "$log" "Suspending"
    # The bundle's suspend.sh did the kernel's sleep sequence on the fake tree.
    wait_for_line "$dev/sys/power/state" mem
    # The sleep screen reached the panel: without wallpapers it is a white
    # page, where the list has a grey background.
    i=0
    while :; do
        size=$(wc -c <"$fb")
        nonwhite=$(tr -d '\377' <"$fb" | wc -c)
        [ $((nonwhite * 100)) -lt "$size" ] &&
            [ "$(grep -c '^update' "$dev/fake-fb.log")" -gt "$refreshes_before" ] && break
        i=$((i + 1))
        [ "$i" -le $((DEADLINE * 10)) ] || fail "no sleep screen on the panel ($nonwhite of $size bytes not white)"
        sleep 0.1
    done
    "$B/launcherctl" send exit || fail "launcherctl send exit"
    status=0
    wait "$launcher_pid" || status=$?
    launcher_pid=""
    [ "$status" -eq 0 ] || fail "start.sh ended with $status: $(cat "$work/out" "$B/start.log")"
    grep -q "launcher ended with status 0" "$B/start.log" || fail "start.log: $(cat "$B/start.log")"
    ;;
old-kernel)
    # Older than the oldest kernel the bundle starts on: refused, naming the
    # system call such a kernel lacks.
    mkdir "$work/bin"
    printf '#!/bin/sh\necho 2.6.26-Kobo\n' >"$work/bin/uname"
    chmod +x "$work/bin/uname"
    PATH="$work/bin:$PATH" expect_refusal "runs Linux 2.6.26-Kobo, which lacks the system call pipe2"
    ;;
old-kernel-*)
    # The main paths through the bundle's own start.sh and wrappers, with
    # qemu and uname reporting the older release, on a fake Kobo Glo.
    [ -f "${MAIN_PATHS:-}" ] || fail "no main_paths.sh (MAIN_PATHS)"
    [ -f "${FAKEKOBO:-}" ] || fail "no armhf fake framebuffer (FAKEKOBO)"
    sh "$MAIN_PATHS" "$B" "${case_name#old-kernel-}" || fail "main paths on ${case_name#old-kernel-}"
    ;;
missing-library)
    rm "$B/lib/libQt5Gui.so.5"
    expect_refusal "lib/libQt5Gui.so.5 is missing"
    ;;
missing-font)
    rm "$B/fonts/DejaVuSans.ttf"
    expect_refusal "fonts/DejaVuSans.ttf is missing"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
