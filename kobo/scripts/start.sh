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
KOBO="$ROOT/usr/local/Kobo"
# Left by poweroff.sh: the device is powering off, so Nickel must not come
# back, nor the screen change under the launcher's last picture.
POWEROFF_FLAG="$PIPES/poweroff"
# Nickel's hardware events (USB, SD card, charger): udev writes them there.
HARDWARE_STATUS="$ROOT/tmp/nickel-hardware-status"
# Nickel and what it runs: each would fight the launcher for the screen,
# the input devices, the network or Bluetooth.
STOCK="nickel hindenburg sickel fickel strickel fontickel adobehost foxitpdf iink dhcpcd-dbus dhcpcd"
STOCK="$STOCK bluealsa bluetoothd fmon memorylogger QtWebEngineProcess"
# What Nickel finds in its environment when the system starts it.
NICKEL_ENV="LD_LIBRARY_PATH=/usr/local/Kobo QT_GSTREAMER_PLAYBIN_AUDIOSINK=alsasink"
NICKEL_ENV="$NICKEL_ENV QT_GSTREAMER_PLAYBIN_AUDIOSINK_DEVICE_PARAMETER=bluealsa:DEV=00:00:00:00:00:00"
# udevadm and reboot live there; a spawn from Nickel may not have them.
PATH="${PATH:+$PATH:}/sbin:/usr/sbin"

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

# The oldest kernel the launcher starts on: the one that brought the newest
# system call it makes with no fallback (docs/syscall-survey.md); newer calls
# answer ENOSYS on the old kernels and an older one does their work. On a
# kernel older still the program would die before it could say why.
needs=2.6.27
needs_call=pipe2
# Prints major * 65536 + minor * 256 + patch of a release ("2.6.35-kobo").
release_number() {
    release=${1%%[!0-9.]*}
    old_ifs=$IFS
    IFS=.
    # shellcheck disable=SC2086 # split at the dots
    set -- $release
    IFS=$old_ifs
    [ $# -ge 2 ] && [ -n "$1" ] && [ -n "$2" ] || return 1
    echo $(($1 * 65536 + $2 * 256 + ${3:-0}))
}
kernel=$(uname -r 2>/dev/null)
if ! have=$(release_number "$kernel"); then
    log "cannot tell the kernel version from \"$kernel\"; trying anyway"
elif [ "$have" -lt "$(release_number "$needs")" ]; then
    say "Quillworks needs Linux $needs or later (the system call $needs_call); this Kobo runs $kernel. Not started."
    exit 1
else
    log "kernel $kernel"
fi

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

# The kernel may turn the value it is given (the Forma inverts the odd ones,
# the Aura H2O all of them): write the candidates in turn until the value
# reads back as wanted.
# shellcheck disable=SC2317 # this and the next two are reached through the trap
restore_rotation() {
    attempt=0
    while [ "$attempt" -lt 4 ]; do
        now=$(cat "$FB/rotate" 2>/dev/null)
        [ "$now" = "$1" ] && return 0
        value=$((($1 + attempt) % 4))
        log "restoring rotation $1: writing $value (it reads $now)"
        echo "$value" >"$FB/rotate" || log "cannot write $FB/rotate"
        attempt=$((attempt + 1))
    done
    [ "$(cat "$FB/rotate" 2>/dev/null)" = "$1" ] || log "rotation $1 not restored: it reads $(cat "$FB/rotate" 2>/dev/null)"
}

# The last way back to Nickel, when it cannot be started cleanly.
# shellcheck disable=SC2317
reboot_device() {
    log "$1: rebooting"
    sync
    reboot
}

# Nickel as the system starts it: its libraries, its hardware event pipe
# made again before it runs, udev's events replayed into it; on firmware 5
# the system's own start scripts do all that.
# shellcheck disable=SC2317,SC2086 # NICKEL_ENV: one argument per variable
restart_nickel() {
    cd / || true
    if pidof nickel >/dev/null 2>&1; then
        reboot_device "Nickel never stopped"
        return
    fi
    fw5=""
    [ -x "$ROOT/etc/init.d/z-nickel-hardware-status" ] && fw5=1
    if [ -z "$fw5" ] && [ ! -x "$KOBO/nickel" ]; then
        reboot_device "cannot start Nickel: $KOBO/nickel is missing"
        return
    fi
    if [ -x "$ROOT/etc/init.d/on-animator.sh" ]; then
        # Brings fmon back (KFMon's watcher); Nickel ends it when it starts.
        "$ROOT/etc/init.d/on-animator.sh" >/dev/null 2>&1 &
    fi
    if [ -n "$fw5" ]; then
        log "restarting Nickel through the firmware's start scripts"
        (
            unset LD_LIBRARY_PATH
            # Started again by rc.local.
            for daemon in pulseaudio speech-dispatcher; do
                if grep -q "$daemon" "$ROOT/etc/rc.local" 2>/dev/null; then
                    killall "$daemon" 2>/dev/null
                fi
            done
            "$ROOT/etc/init.d/z-nickel-hardware-status"
            sync
            "$ROOT/etc/rc.local" >/dev/null 2>&1 &
        )
        return
    fi
    log "restarting Nickel"
    rm -f "$HARDWARE_STATUS"
    mkfifo "$HARDWARE_STATUS" || log "cannot create $HARDWARE_STATUS"
    sync
    if [ -x "$KOBO/hindenburg" ]; then
        env $NICKEL_ENV "$KOBO/hindenburg" >/dev/null 2>&1 &
    fi
    env $NICKEL_ENV LIBC_FATAL_STDERR_=1 "$KOBO/nickel" -platform kobo -skipFontLoad >/dev/null 2>&1 &
    if [ "${PLATFORM:-}" != freescale ]; then
        udevadm trigger >/dev/null 2>&1 &
    fi
}

# Whatever ends this script, the framebuffer goes back to what Nickel left
# and Nickel comes back (when it was running).
# shellcheck disable=SC2317 # reached through the trap, which shellcheck does not follow
finish() {
    trap - EXIT TERM INT HUP
    if [ -e "$POWEROFF_FLAG" ]; then
        log "the launcher powered the device off: Nickel stays down"
        log "done"
        return
    fi
    if [ -n "$bpp" ] && [ "$(cat "$FB/bits_per_pixel" 2>/dev/null)" != "$bpp" ]; then
        log "restoring $bpp bits per pixel"
        echo "$bpp" >"$FB/bits_per_pixel" || log "cannot restore the depth"
    fi
    # After the depth: a depth change may turn the screen on some kernels.
    case "$rotate" in
    [0-3]) restore_rotation "$rotate" ;;
    esac
    if [ -n "$nickel_pid" ]; then
        restart_nickel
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
    # Never killed outright: Nickel may still be writing its database. One
    # that has not ended by the launcher's end is left to a reboot.
    # shellcheck disable=SC2086
    if pidof $STOCK >/dev/null 2>&1; then
        log "still running after 4 s: $(pidof $STOCK); going on"
    fi
    # With no reader on it, udev's and the DHCP client's writes would hang.
    rm -f "$HARDWARE_STATUS"
else
    log "Nickel is not running; it will not be restarted"
fi

log "pipes in $PIPES"
mkdir -p "$PIPES" || log "cannot create $PIPES"
# A flag of an earlier run whose power-off did not happen.
rm -f "$POWEROFF_FLAG"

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
