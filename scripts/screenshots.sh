#!/bin/sh
# Makes the README's pictures from the real program: docs/screenshots/
# list.png, settings.png, frontlight.png, sleep.png and demo.png, taken on a headless
# 600 x 800 Xvfb screen from the demo device root.
set -eu
cd "$(dirname "$0")/.."
REPO=$(pwd)
scripts/deps.sh

cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run -j"$(nproc 2>/dev/null || echo 2)"
cmake --install build/run --prefix build/device >/dev/null

WORK=$(mktemp -d)
XPID=""
LPID=""
cleanup() {
    [ -n "$LPID" ] && kill "$LPID" 2>/dev/null
    [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# The demo root with one wallpaper only, so the sleep picture is always the same.
ROOT="$WORK/root"
mkdir -p "$ROOT/sleep"
cp demo/applications.ini demo/hello.sh demo/suspend.sh "$ROOT/"
cp demo/sleep/moon.png "$ROOT/sleep/"
cp build/device/demo-apps/quillworks-demo "$ROOT/"
printf '[General]\nlang=0\nlog_level=2\nfrontlight_level=40\nfrontlight_on=1\n' > "$ROOT/launcher.ini"

# -displayfd: the server picks a free display number and tells us.
Xvfb -displayfd 1 -screen 0 600x800x24 -nolisten tcp > "$WORK/display" 2>/dev/null &
XPID=$!
i=0
until [ -s "$WORK/display" ]; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
DISPLAY=:$(cat "$WORK/display")
export DISPLAY QT_QPA_PLATFORM=xcb QUILLWORKS_ROOT="$ROOT" \
    QUILLWORKS_FIFO1="$ROOT/launcher.in" QUILLWORKS_FIFO2="$ROOT/launcher.out"

wait_for_log() { # text: waits until the launcher's log holds it
    i=0
    until grep -qF "$1" "$ROOT/launcher.log" 2>/dev/null; do
        i=$((i + 1)); [ $i -gt 300 ] && { echo "timed out waiting for: $1" >&2; exit 1; }
        sleep 0.1
    done
}

start_launcher() {
    : > "$ROOT/launcher.log"
    build/device/launcher 2>/dev/null &
    LPID=$!
    wait_for_log "Kobo version:"
}

stop_launcher() {
    kill "$LPID" 2>/dev/null || true
    wait "$LPID" 2>/dev/null || true
    LPID=""
}

# Takes the screen once it has stopped changing, then saves it as PNG
# without time stamps, so an unchanged picture gives an unchanged file.
shot() {
    xwd -root -silent > "$WORK/a.xwd"
    i=0
    while :; do
        sleep 0.2
        xwd -root -silent > "$WORK/b.xwd"
        cmp -s "$WORK/a.xwd" "$WORK/b.xwd" && break
        mv "$WORK/b.xwd" "$WORK/a.xwd"
        i=$((i + 1)); [ $i -gt 50 ] && break
    done
    convert "xwd:$WORK/a.xwd" -strip "png:$REPO/docs/screenshots/$1.png"
    echo "docs/screenshots/$1.png"
}

mkdir -p docs/screenshots

start_launcher
shot list

# The settings button is the middle one of the three at the bottom edge.
xdotool mousemove 300 778 click 1
shot settings
stop_launcher

start_launcher
build/device/launcherctl send fld
shot frontlight
xdotool key x # any key closes the front light dialog

xdotool key F1 # the power button
wait_for_log "Suspending...reason: PowerBtn"
shot sleep
xdotool key F1
wait_for_log "Resumed."

# The demo application (the first entry has the focus), after a sleep and
# a wake-up, with the two notices it received.
xdotool key space
wait_for_log "quillworks-demo: sent n+"
xdotool key F1
wait_for_log "quillworks-demo: received suspend"
xdotool key F1
wait_for_log "quillworks-demo: received resume"
shot demo

build/device/launcherctl send exit
wait "$LPID" 2>/dev/null || true
LPID=""
