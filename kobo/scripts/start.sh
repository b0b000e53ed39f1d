#!/bin/sh
# Starts the launcher on a Kobo in place of the stock reader (Nickel), from
# NickelMenu or KFMon, and gives the device back to Nickel when it ends.
# Lives in the launcher's folder, which may be anywhere (spaces included);
# says what it does in start.log there before doing it.
#
# QUILLWORKS_DEVICE_ROOT, when set, is put in front of every device path.

DIR=$(cd "$(dirname "$0")" && pwd) || exit 1
ROOT="${QUILLWORKS_DEVICE_ROOT:-}"
LOG="$DIR/start.log"
FB="$ROOT/sys/class/graphics/fb0"
PIPES="$ROOT/tmp/quillworks"
# Nickel and what it runs: each would fight the launcher for the screen,
# the input devices or the network.
STOCK="nickel hindenburg sickel fickel adobehost foxitpdf iink dhcpcd-dbus dhcpcd fmon"

: >"$LOG" 2>/dev/null || LOG=/dev/null

log() {
    echo "$(date '+%Y-%m-%d %H:%M:%S') start.sh: $*" >>"$LOG"
}

# Into the log and, when FBInk is at hand, onto the screen: a refusal must
# not look like a black screen.
say() {
    log "$*"
    for fbink in "$DIR/bin/fbink" "$(command -v fbink 2>/dev/null)"; do
        if [ -n "$fbink" ] && [ -x "$fbink" ]; then
            "$fbink" -q -m -y -5 "$*" >/dev/null 2>&1
            break
        fi
    done
}

log "starting from $DIR"

# Debian 12's C library needs Linux 3.2.0 or later; on an older kernel the
# program would die before it could say why.
kernel=$(uname -r 2>/dev/null)
major=${kernel%%.*}
minor=${kernel#*.}
minor=${minor%%[!0-9]*}
case "$major:$minor" in
*[!0-9:]* | :* | *:)
    log "cannot tell the kernel version from \"$kernel\"; trying anyway"
    ;;
*)
    if [ "$major" -lt 3 ] || { [ "$major" -eq 3 ] && [ "$minor" -lt 2 ]; }; then
        say "Quillworks needs Linux 3.2 or later; this Kobo runs $kernel. Not started."
        exit 1
    fi
    log "kernel $kernel"
    ;;
esac

if [ ! -x "$DIR/launcher" ]; then
    say "Quillworks: $DIR/launcher is missing. Not started."
    exit 1
fi

# Started from KFMon the environment is not Nickel's: take what the device
# needs (network interface, Wi-Fi module, language, code name) from Nickel.
nickel_pid=$(pidof nickel 2>/dev/null)
nickel_pid=${nickel_pid%% *}
if [ -z "${PRODUCT:-}" ] && [ -n "$nickel_pid" ] && [ -r "$ROOT/proc/$nickel_pid/environ" ]; then
    log "taking INTERFACE, WIFI_MODULE, LANG, NICKEL_HOME, PRODUCT from Nickel ($nickel_pid)"
    while IFS= read -r line; do
        case "$line" in
        INTERFACE=* | WIFI_MODULE=* | LANG=* | NICKEL_HOME=* | PRODUCT=*) export "${line?}" ;;
        esac
    done <<EOF
$(tr '\0' '\n' <"$ROOT/proc/$nickel_pid/environ")
EOF
fi

rotate=$(cat "$FB/rotate" 2>/dev/null)
bpp=$(cat "$FB/bits_per_pixel" 2>/dev/null)

# Whatever ends this script, the framebuffer goes back to what Nickel left
# and Nickel comes back (when it was running).
# shellcheck disable=SC2317 # reached through the trap, which shellcheck does not follow
finish() {
    trap - EXIT TERM INT HUP
    if [ -n "$bpp" ] && [ "$(cat "$FB/bits_per_pixel" 2>/dev/null)" != "$bpp" ]; then
        log "restoring $bpp bits per pixel"
        echo "$bpp" >"$FB/bits_per_pixel" || log "cannot restore the depth"
    fi
    if [ -n "$rotate" ] && [ "$(cat "$FB/rotate" 2>/dev/null)" != "$rotate" ]; then
        log "restoring rotation $rotate"
        echo "$rotate" >"$FB/rotate" || log "cannot restore the rotation"
    fi
    if [ -n "$nickel_pid" ]; then
        log "restarting Nickel"
        cd / || true
        if [ -x "$ROOT/usr/local/Kobo/hindenburg" ]; then
            "$ROOT/usr/local/Kobo/hindenburg" >/dev/null 2>&1 &
        fi
        "$ROOT/usr/local/Kobo/nickel" -platform kobo -skipFontLoad >/dev/null 2>&1 &
    fi
    log "done"
}
# A stop of this script stops the launcher too, before Nickel comes back.
child=""
# shellcheck disable=SC2317
stop() {
    log "stopped by a signal"
    if [ -n "$child" ]; then
        kill -TERM "$child" 2>/dev/null
        wait "$child"
    fi
    exit 143
}
trap finish EXIT
trap stop TERM INT HUP

log "sync"
sync

if [ -n "$nickel_pid" ]; then
    log "stopping $STOCK"
    # shellcheck disable=SC2086 # one argument per program name
    killall -TERM $STOCK 2>/dev/null
    waited=0
    # shellcheck disable=SC2086
    while [ "$waited" -lt 4 ] && pidof $STOCK >/dev/null 2>&1; do
        sleep 1
        waited=$((waited + 1))
    done
    # shellcheck disable=SC2086
    if pidof $STOCK >/dev/null 2>&1; then
        log "still running after 4 s: killing $(pidof $STOCK)"
        # shellcheck disable=SC2086
        killall -KILL $STOCK 2>/dev/null
    fi
else
    log "Nickel is not running; it will not be restarted"
fi
rm -f "$ROOT/tmp/nickel-hardware-status"

log "pipes in $PIPES"
mkdir -p "$PIPES" || log "cannot create $PIPES"

fonts=""
for conf in "$DIR/fonts/fonts.conf" "$DIR/etc/fonts/fonts.conf"; do
    if [ -f "$conf" ]; then
        fonts=$conf
        break
    fi
done

loader="$DIR/lib/ld-linux-armhf.so.3"
# In the bundle, ./launcher is a script that checks the bundle (kernel, files
# lost in copying) and runs lib/launcher through the bundled loader itself.
bundled=""
[ -e "$DIR/lib/launcher" ] && [ -e "$loader" ] && bundled=1
if [ -n "$bundled" ]; then
    log "running $DIR/launcher, which starts lib/launcher through the bundled loader"
elif [ -e "$loader" ]; then
    log "running $DIR/launcher through the bundled loader"
else
    log "running $DIR/launcher"
fi
# The launcher's environment only: Nickel gets back the one it had.
(
    export QUILLWORKS_ROOT="$DIR"
    export QUILLWORKS_FIFO1="$PIPES/launcher.in"
    export QUILLWORKS_FIFO2="$PIPES/launcher.out"
    export QT_QPA_PLATFORM=kobo
    export QT_PLUGIN_PATH="$DIR/plugins"
    if [ -n "$fonts" ]; then
        export FONTCONFIG_FILE="$fonts"
    fi
    cd "$DIR" || exit 1
    if [ -n "$bundled" ]; then
        exec "$DIR/launcher"
    fi
    if [ -e "$loader" ]; then
        exec "$loader" --library-path "$DIR/lib" "$DIR/launcher"
    fi
    export LD_LIBRARY_PATH="$DIR/lib:$DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    exec "$DIR/launcher"
) >>"$LOG" 2>&1 &
child=$!
wait "$child"
status=$?
child=""
log "launcher ended with status $status"
exit "$status"
