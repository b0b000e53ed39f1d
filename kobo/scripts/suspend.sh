#!/bin/sh
# Puts a Kobo to sleep once and returns when it wakes. The launcher runs it
# while the device is asleep (again a second after each end), logs what it
# prints, and stops it with SIGTERM when the user wakes the device: at any
# point that leaves the kernel's sleep state undone. The front light is
# already off (the launcher does that first).
#
# QUILLWORKS_DEVICE_ROOT, when set, is put in front of every device path.

ROOT="${QUILLWORKS_DEVICE_ROOT:-}"
STATE="$ROOT/sys/power/state"
STATE_EXTENDED="$ROOT/sys/power/state-extended"
NEOCMD="$ROOT/sys/devices/virtual/input/input1/neocmd"
MODULES="$ROOT/proc/modules"

log() {
    echo "suspend.sh: $*"
}

extended=0
slept=0
waiter=""

# Back to a whole, awake state: state-extended 0 when we set it, and the IR
# touch panel woken when we slept.
undo() {
    if [ -n "$waiter" ]; then
        kill "$waiter" 2>/dev/null
        waiter=""
    fi
    if [ "$extended" = 1 ]; then
        log "writing 0 to $STATE_EXTENDED"
        echo 0 >"$STATE_EXTENDED" || log "cannot write $STATE_EXTENDED"
        extended=0
    fi
    if [ "$slept" = 1 ] && [ -e "$NEOCMD" ]; then
        log "waking the touch panel ($NEOCMD)"
        echo a >"$NEOCMD" || log "cannot write $NEOCMD"
    fi
    slept=0
}

# shellcheck disable=SC2317 # reached through the trap, which shellcheck does not follow
on_term() {
    log "stopped by a signal"
    undo
    exit 143
}
trap on_term TERM INT HUP

# Waits in the background, so a SIGTERM is handled at once instead of
# after the sleep.
pause() {
    sleep "$1" &
    waiter=$!
    wait "$waiter"
    waiter=""
}

code_name() {
    if [ -n "${PRODUCT:-}" ]; then
        echo "$PRODUCT"
    elif [ -x "$ROOT/bin/kobo_config.sh" ]; then
        "$ROOT/bin/kobo_config.sh" 2>/dev/null | head -n 1
    fi
}

# A charger counts when the battery says anything but Discharging (Full and
# "Not charging" are plugged in too); nothing readable counts as unplugged.
plugged_in() {
    for folder in battery bd71827_bat mc13892_bat; do
        status_file="$ROOT/sys/class/power_supply/$folder/status"
        [ -r "$status_file" ] || continue
        read -r status <"$status_file" || status=""
        case "$status" in
        "" | Discharging | Unknown) return 1 ;;
        *) return 0 ;;
        esac
    done
    return 1
}

module_loaded() {
    [ -r "$MODULES" ] && grep -q "^$1 " "$MODULES"
}

# Power management with the Wi-Fi module loaded crashes some kernels.
wifi_off() {
    for module in ${WIFI_MODULE:-} 8189fs 8192es dhd bcmdhd moal wlan_drv_gen4m sdio_wifi_pwr; do
        module_loaded "$module" || continue
        if [ "$module" != sdio_wifi_pwr ]; then
            log "stopping the Wi-Fi clients"
            killall -TERM wpa_supplicant udhcpc dhcpcd 2>/dev/null
            if [ -n "${INTERFACE:-}" ]; then
                log "taking $INTERFACE down"
                ifconfig "$INTERFACE" down 2>/dev/null
            fi
        fi
        log "unloading $module"
        rmmod "$module" || log "cannot unload $module"
    done
    for module in ${WIFI_MODULE:-} 8189fs 8192es dhd bcmdhd moal wlan_drv_gen4m sdio_wifi_pwr; do
        if module_loaded "$module"; then
            log "not sleeping: Wi-Fi module $module is still loaded"
            return 1
        fi
    done
    return 0
}

log "starting (pid $$)"

case "$(code_name)" in
condor | monza | spaBW | spaColour)
    # The MediaTek kernels hang when put to sleep with a charger in.
    if plugged_in; then
        log "not sleeping: MediaTek device on a charger; looking again in 30 s"
        pause 30
        exit 0
    fi
    ;;
esac

if ! wifi_off; then
    pause 30
    exit 1
fi

log "writing 1 to $STATE_EXTENDED"
extended=1
if ! echo 1 >"$STATE_EXTENDED"; then
    log "cannot write $STATE_EXTENDED"
fi

log "waiting 2 s"
pause 2

log "sync"
sync

log "writing mem to $STATE"
slept=1
if echo mem >"$STATE"; then
    log "woke up"
else
    # EBUSY: a driver refused; the launcher runs us again shortly.
    log "the kernel refused to sleep"
    slept=0
fi
undo
log "done"
exit 0
