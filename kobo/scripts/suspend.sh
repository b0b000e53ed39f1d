#!/bin/sh
# Puts a Kobo to sleep once and returns when it wakes. The launcher runs it
# while the device is asleep (again a second after each end), logs what it
# prints, and stops it with SIGTERM when the user wakes the device: at any
# point that leaves the kernel's sleep state undone. The front light is
# already off (the launcher does that first). Ends with 1 when it gave the
# attempt up for a fault (Wi-Fi stuck, sleep flag refused), 88 when the
# wake alarm woke the device (KOReader's status for "halt"; the launcher
# then powers it off), else 0.
#
# QUILLWORKS_POWEROFF_IN, when set, is what is left (in seconds) of the
# time the device may sleep before it powers off: the real-time clock's
# wake alarm is armed for then through /sys/class/rtc/rtc0/wakealarm, as the
# peers do (Plato crates/plato/src/app.rs sets rtc0's alarm before its
# suspend and reads it after; KOReader frontend/device/wakeupmgr.lua, which
# notes that some models, the Aura H2O, take the alarm only through the
# /dev/rtc0 ioctl: there the alarm does not fire and the device sleeps on).
#
# QUILLWORKS_DEVICE_ROOT, when set, is put in front of every device path.

ROOT="${QUILLWORKS_DEVICE_ROOT:-}"
STATE="$ROOT/sys/power/state"
STATE_EXTENDED="$ROOT/sys/power/state-extended"
NEOCMD="$ROOT/sys/devices/virtual/input/input1/neocmd"
MODULES="$ROOT/proc/modules"
VERSION="$ROOT/mnt/onboard/.kobo/version"
WMT_WIFI="$ROOT/dev/wmtWifi"
NTX_IO="$ROOT/dev/ntx_io"
RTC="$ROOT/sys/class/rtc/rtc0"
WAKEALARM="$RTC/wakealarm"
# The status that tells the launcher the wake alarm woke the device.
ALARM_WAKE=88

log() {
    echo "suspend.sh: $*"
}

extended=0
slept=0
waiter=""
alarm=""

# The real-time clock's time, in seconds since the epoch: the clock the
# wake alarm is set in (the system clock where rtc0 does not tell it).
rtc_now() {
    now=""
    if [ -r "$RTC/since_epoch" ]; then
        read -r now <"$RTC/since_epoch" || now=""
    fi
    case "$now" in
    "" | *[!0-9]*) now=$(date +%s) ;;
    esac
    echo "$now"
}

arm_alarm() {
    seconds="${QUILLWORKS_POWEROFF_IN:-}"
    case "$seconds" in
    "" | *[!0-9]* | 0) return 0 ;;
    esac
    if [ ! -e "$WAKEALARM" ]; then
        log "no wake alarm ($WAKEALARM): asleep until woken"
        return 0
    fi
    at=$(($(rtc_now) + seconds))
    log "arming the wake alarm for $at (in $seconds s)"
    # The kernel takes no new alarm while one is set: clear it first.
    echo 0 >"$WAKEALARM" 2>/dev/null
    if echo "$at" >"$WAKEALARM"; then
        alarm=$at
    else
        log "cannot write $WAKEALARM"
    fi
}

clear_alarm() {
    if [ -n "$alarm" ]; then
        log "clearing the wake alarm"
        echo 0 >"$WAKEALARM" || log "cannot write $WAKEALARM"
        alarm=""
    fi
}

# Back to a whole, awake state: state-extended 0 when we set it, and the IR
# touch panel woken when we slept.
undo() {
    if [ -n "$waiter" ]; then
        kill "$waiter" 2>/dev/null
        waiter=""
    fi
    clear_alarm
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

# The device id: the last three characters of the version file.
device_id() {
    line=""
    if [ -r "$VERSION" ]; then
        read -r line <"$VERSION" || true
    fi
    case "$line" in
    *[0-9][0-9][0-9]) echo "${line#"${line%???}"}" ;;
    esac
}

# The MediaTek boards: their e-ink controller (hwtcon) has a command file in
# /proc, and the version file names one of their ids (Elipsa 2E, Libra
# Colour, Clara BW on either board, Clara Colour).
mediatek() {
    [ -e "$ROOT/proc/hwtcon/cmd" ] && return 0
    case "$(device_id)" in
    389 | 390 | 391 | 393 | 395) return 0 ;;
    esac
    return 1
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

# The Wi-Fi modules, in the order they come out: moal before mlan, which it
# needs, and the power module last. MediaTek's wlan_drv_gen4m is not among
# them: it is loaded once and stays; its chip is switched off instead.
WIFI_MODULES="8189fs 8192es 8821cs dhd bcmdhd moal mlan sdio_wifi_pwr"

# ntx_io's CM_WIFI_CTRL: 0 cuts the Wi-Fi chip's power (boards whose module
# has no power module of its own).
wifi_chip_off() {
    if command -v ioctl >/dev/null 2>&1; then
        log "cutting the Wi-Fi chip's power (ntx_io 208 0)"
        ioctl -q -v 0 "$NTX_IO" 208 || log "cannot cut the Wi-Fi chip's power"
    else
        log "no ioctl tool: the Wi-Fi chip's power stays on"
    fi
}

# Power management with the Wi-Fi module loaded crashes some kernels.
wifi_off() {
    mediatek_wifi=""
    module_loaded wlan_drv_gen4m && mediatek_wifi=1
    found=""
    for module in ${WIFI_MODULE:-} $WIFI_MODULES; do
        [ "$module" = wlan_drv_gen4m ] && continue
        module_loaded "$module" && found="$found $module"
    done
    if [ -n "$found$mediatek_wifi" ]; then
        log "stopping the Wi-Fi clients"
        killall -TERM wpa_supplicant udhcpc dhcpcd 2>/dev/null
        if [ -n "${INTERFACE:-}" ]; then
            log "taking $INTERFACE down"
            ifconfig "$INTERFACE" down 2>/dev/null
        fi
    fi
    if [ -n "$mediatek_wifi" ]; then
        log "switching the MediaTek Wi-Fi chip off ($WMT_WIFI)"
        echo 0 >"$WMT_WIFI" || log "cannot write $WMT_WIFI"
    fi
    ntx_power=""
    for module in $found; do
        case "$module" in
        moal | mlan) ntx_power=1 ;;
        esac
        module_loaded "$module" || continue
        log "unloading $module"
        rmmod "$module" || log "cannot unload $module"
    done
    [ -n "$ntx_power" ] && wifi_chip_off
    for module in $found; do
        if module_loaded "$module"; then
            log "not sleeping: Wi-Fi module $module is still loaded"
            return 1
        fi
    done
    return 0
}

log "starting (pid $$)"

# The MediaTek kernels hang when put to sleep with a charger in.
if mediatek && plugged_in; then
    log "not sleeping: MediaTek device on a charger; looking again in 30 s"
    pause 30
    exit 0
fi

if ! wifi_off; then
    pause 30
    exit 1
fi

# Without the flag the kernel would only stand by, with the touch panel and
# other parts still powered: no sleep this time.
log "writing 1 to $STATE_EXTENDED"
if ! echo 1 >"$STATE_EXTENDED"; then
    log "not sleeping: cannot write $STATE_EXTENDED; trying again in 30 s"
    pause 30
    exit 1
fi
extended=1

log "waiting 2 s"
pause 2

log "sync"
sync

arm_alarm

log "writing mem to $STATE"
slept=1
woken_by_alarm=""
if echo mem >"$STATE"; then
    log "woke up"
    # The alarm's time has come: it woke the device, not a key or the cover.
    if [ -n "$alarm" ] && [ "$(rtc_now)" -ge "$alarm" ]; then
        woken_by_alarm=1
    fi
else
    # EBUSY: a driver refused; the launcher runs us again shortly.
    log "the kernel refused to sleep"
    slept=0
fi
undo
if [ -n "$woken_by_alarm" ]; then
    log "woken by the wake alarm"
    exit "$ALARM_WAKE"
fi
log "done"
exit 0
