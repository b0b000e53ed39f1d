#!/bin/sh
# Checks the Kobo bundle itself, as a user gets it: the zip is unpacked into a
# fresh folder whose path holds a space, and its programs run through the
# bundled loader under qemu-arm.
#   bundle_smoke.sh <zip> <case>
# Cases: self-contained, run, old-kernel, missing-library, missing-font.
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
    for f in "$B"/lib/* "$B"/plugins/*/*.so; do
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
    # English, no language question, log level 2 so the list and sleep lines show.
    printf '[General]\nlang=0\nlog_level=2\n' >"$B/launcher.ini"
    cat >"$B/applications.ini" <<'EOF'
Demo application = demo-apps/quillworks-demo
EOF
    # A recording stand-in for the device's sleep script.
    cat >"$B/suspend.sh" <<EOF
#!/bin/sh
echo slept >>"$work/suspend.record"
exec sleep 600
EOF
    chmod +x "$B/suspend.sh"
    export QUILLWORKS_FIFO1="$work/fifo1" QUILLWORKS_FIFO2="$work/fifo2"
    QT_QPA_PLATFORM=offscreen "$B/launcher" >"$work/out" 2>&1 &
    launcher_pid=$!
    wait_for_line "$log" "Added: Demo application"
    wait_for_line "$log" "Wallpapers count"
    "$B/launcherctl" send suspend || fail "launcherctl send suspend"
    wait_for_line "$log" "Suspending"
    wait_for_line "$work/suspend.record" slept
    "$B/launcherctl" send exit || fail "launcherctl send exit"
    status=0
    wait "$launcher_pid" || status=$?
    launcher_pid=""
    [ "$status" -eq 0 ] || fail "the launcher ended with $status: $(cat "$work/out")"
    ;;
old-kernel)
    mkdir "$work/bin"
    printf '#!/bin/sh\necho 2.6.35-Kobo\n' >"$work/bin/uname"
    chmod +x "$work/bin/uname"
    PATH="$work/bin:$PATH" expect_refusal "needs Linux 3.2.0 or later"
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
