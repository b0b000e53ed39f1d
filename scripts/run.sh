#!/bin/sh
# Builds the launcher and runs it on a copy of the demo device root as a
# simulated 600 x 800 e-reader screen: in a Xephyr window when a desktop is
# there, otherwise on a headless Xvfb screen.
set -eu
cd "$(dirname "$0")/.."
REPO=$(pwd)
if [ -n "${DISPLAY:-}" ]; then scripts/deps.sh --with-xephyr; else scripts/deps.sh; fi

cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run -j"$(nproc 2>/dev/null || echo 2)"
cmake --install build/run --prefix build/device >/dev/null

# The demo root is copied, so the launcher's settings and log stay out of
# the repository; settings survive from one run to the next.
ROOT="$REPO/build/demo-root"
mkdir -p "$ROOT"
cp -R demo/. "$ROOT/"
[ -d build/device/demo-apps ] && cp -R build/device/demo-apps/. "$ROOT/"

SCREEN_NUM=${QW_DISPLAY:-:42}
XSERVER_PID=""
if [ -n "${DISPLAY:-}" ] && command -v Xephyr >/dev/null 2>&1; then
    Xephyr "$SCREEN_NUM" -screen 600x800 -title "Kobo launcher (600 x 800)" -no-host-grab >/dev/null 2>&1 &
    XSERVER_PID=$!
    HOW="in the Xephyr window"
else
    Xvfb "$SCREEN_NUM" -screen 0 600x800x24 -nolisten tcp >/dev/null 2>&1 &
    XSERVER_PID=$!
    HOW="headless on Xvfb display $SCREEN_NUM"
fi
i=0
while ! DISPLAY=$SCREEN_NUM xdpyinfo >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "X server did not start" >&2; exit 1; }
    sleep 0.1
done

FIFO1="$ROOT/launcher.in"
FIFO2="$ROOT/launcher.out"
cat <<MSG
Kobo launcher running $HOW, root folder: $ROOT
  Power button: F1        Sleep cover: F2 (press closes, release opens)
  Log:      $ROOT/launcher.log
  Settings: $ROOT/launcher.ini
  Drive it: DISPLAY=$SCREEN_NUM xdotool key F1
            build/device/launcherctl --fifo $FIFO1 send fl+
  Look:     import -display $SCREEN_NUM -window root /tmp/launcher.png
  Stop:     Ctrl+C (or Escape in the window)
MSG

export QUILLWORKS_ROOT="$ROOT" QUILLWORKS_FIFO1="$FIFO1" QUILLWORKS_FIFO2="$FIFO2"
DISPLAY=$SCREEN_NUM QT_QPA_PLATFORM=xcb build/device/launcher &
LAUNCHER_PID=$!

stop() {
    # Ask the launcher to end as a device app would, so it stores its state.
    if kill -0 "$LAUNCHER_PID" 2>/dev/null; then
        [ -p "$FIFO1" ] && (printf 'exit\n' > "$FIFO1" &) 2>/dev/null
        i=0
        while kill -0 "$LAUNCHER_PID" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
        kill "$LAUNCHER_PID" 2>/dev/null || true
    fi
    kill "$XSERVER_PID" 2>/dev/null || true
}
trap 'stop; exit 0' INT TERM
set +e
wait "$LAUNCHER_PID"
STATUS=$?
trap - INT TERM
kill "$XSERVER_PID" 2>/dev/null || true
exit $STATUS
