#!/bin/sh
# Builds the launcher and runs it on a copy of the demo device root as a
# simulated 600 x 800 e-reader screen: in a Xephyr window when a desktop is
# there, otherwise on a headless Xvfb screen. Ctrl+C ends it cleanly.
#
#   QW_HEADLESS=1 scripts/run.sh   use Xvfb even on a desktop
#   QW_DISPLAY=:5 scripts/run.sh   use this display number (default: a free one)
set -eu
cd "$(dirname "$0")/.."
REPO=$(pwd)

HEADLESS=${QW_HEADLESS:-}
[ -z "${DISPLAY:-}" ] && HEADLESS=1
if [ -z "$HEADLESS" ]; then scripts/deps.sh --with-xephyr; else scripts/deps.sh; fi

cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run -j"$(nproc 2>/dev/null || echo 2)"
cmake --install build/run --prefix build/device >/dev/null

# The demo root is copied, so the launcher's settings and log stay out of
# the repository. Settings survive from one run to the next: the demo's
# launcher.ini only seeds a root that has none.
ROOT="$REPO/build/demo-root"
mkdir -p "$ROOT"
for f in demo/* demo/.[!.]*; do
    [ -e "$f" ] || continue
    [ "$f" = demo/launcher.ini ] && [ -e "$ROOT/launcher.ini" ] && continue
    cp -R "$f" "$ROOT/"
done
cp build/device/demo-apps/* "$ROOT/"

STATE=$(mktemp -d)
XSERVER_PID=""
LAUNCHER_PID=""
FIFO1="$ROOT/launcher.in"
FIFO2="$ROOT/launcher.out"
CTL="$REPO/build/device/launcherctl"

stop() {
    # Ask the launcher to end as an application would ("exit"): it stores
    # its front light state and ends the running application.
    if [ -n "$LAUNCHER_PID" ] && kill -0 "$LAUNCHER_PID" 2>/dev/null; then
        "$CTL" --fifo "$FIFO1" send exit 2>/dev/null || true
        i=0
        while kill -0 "$LAUNCHER_PID" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
        kill "$LAUNCHER_PID" 2>/dev/null || true
    fi
    [ -n "$XSERVER_PID" ] && kill "$XSERVER_PID" 2>/dev/null || true
    rm -rf "$STATE"
}
trap 'stop; echo; echo "Stopped."; exit 0' INT TERM

# The X server and the launcher run in sessions of their own: Ctrl+C in the
# terminal reaches only this script, which then ends the launcher cleanly
# ("exit") before it stops the X server.
# -displayfd: the server takes a free display number and tells us, so a
# desktop or another run on :0, :1... is never disturbed.
if [ -n "${QW_DISPLAY:-}" ]; then DISPLAY_ARG=$QW_DISPLAY; else DISPLAY_ARG="-displayfd 1"; fi
if [ -z "$HEADLESS" ]; then
    # shellcheck disable=SC2086
    setsid Xephyr $DISPLAY_ARG -screen 600x800 -title "Kobo launcher (600 x 800)" -no-host-grab -nolisten tcp \
        > "$STATE/display" 2> "$STATE/xserver.log" &
    HOW="in the Xephyr window \"Kobo launcher (600 x 800)\""
else
    # shellcheck disable=SC2086
    setsid Xvfb $DISPLAY_ARG -screen 0 600x800x24 -nolisten tcp > "$STATE/display" 2> "$STATE/xserver.log" &
    HOW="headless, on an Xvfb screen"
fi
XSERVER_PID=$!
i=0
until { [ -n "${QW_DISPLAY:-}" ] || [ -s "$STATE/display" ]; } && \
      DISPLAY=${QW_DISPLAY:-:$(cat "$STATE/display" 2>/dev/null)} xdpyinfo >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$XSERVER_PID" 2>/dev/null; then
        echo "The X server did not start:" >&2
        cat "$STATE/xserver.log" >&2
        stop
        exit 1
    fi
    sleep 0.1
done
SCREEN=${QW_DISPLAY:-:$(cat "$STATE/display")}

cat <<MSG

Kobo launcher running $HOW (display $SCREEN)
  Power button:  F1            Sleep cover:  F2 (hold = closed, let go = open)
  Light button:  none on a PC keyboard; DISPLAY=$SCREEN xdotool key XF86BrightnessAdjust
  Root folder:   $ROOT
  Log:           $ROOT/launcher.log
  Settings:      $ROOT/launcher.ini
  Look at it:    import -display $SCREEN -window root /tmp/launcher.png
  Press keys:    DISPLAY=$SCREEN xdotool key F1
  Drive it:      export QUILLWORKS_FIFO1=$FIFO1 QUILLWORKS_FIFO2=$FIFO2
                 $CTL send fl+      (--help lists the commands)
                 $CTL listen        (notices, while an app that sent n+ runs)
  Stop:          Ctrl+C here, or Escape in the launcher

MSG

export QUILLWORKS_ROOT="$ROOT" QUILLWORKS_FIFO1="$FIFO1" QUILLWORKS_FIFO2="$FIFO2"
# Qt warns in every program's output (so in the log) when there is none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$STATE/runtime"
    export XDG_RUNTIME_DIR="$STATE/runtime"
fi
DISPLAY=$SCREEN QT_QPA_PLATFORM=xcb setsid build/device/launcher &
LAUNCHER_PID=$!

set +e
wait "$LAUNCHER_PID"
STATUS=$?
trap - INT TERM
LAUNCHER_PID=""
stop
exit $STATUS
