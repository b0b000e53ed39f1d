#!/bin/sh
# Powers a Kobo off. The launcher runs it on its way out when the battery
# is empty or the device has slept for "poweroff_after" hours, once the
# settings are stored and its last picture is on the panel, and logs what
# it prints. The power-off itself waits a second in the background, so that
# the launcher ends first; start.sh, seeing the flag file, then neither
# brings Nickel back nor touches the screen.
#
# The sequence is the peers': the wake alarm cleared first, as Nickel does
# (KOReader frontend/device/kobo/device.lua, Kobo:powerOff), a flag file
# for the start script (Plato /tmp/power_off, contrib/plato.sh), sync, then
# "poweroff -f" without init's help; sunxi and MediaTek boards go through
# init (plain "poweroff", KOReader).
#
# QUILLWORKS_DEVICE_ROOT, when set, is put in front of every device path.

ROOT="${QUILLWORKS_DEVICE_ROOT:-}"
VERSION="$ROOT/mnt/onboard/.kobo/version"
WAKEALARM="$ROOT/sys/class/rtc/rtc0/wakealarm"
FLAG="$ROOT/tmp/quillworks/poweroff"
# poweroff lives there; a spawn from Nickel may not have it.
PATH="${PATH:+$PATH:}/sbin:/usr/sbin"

log() {
    echo "poweroff.sh: $*"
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

if [ -e "$WAKEALARM" ]; then
    log "clearing the wake alarm ($WAKEALARM)"
    echo 0 >"$WAKEALARM" || log "cannot write $WAKEALARM"
fi

log "telling start.sh not to bring Nickel back ($FLAG)"
if ! { mkdir -p "${FLAG%/*}" && : >"$FLAG"; }; then
    log "cannot create $FLAG"
fi

log "sync"
sync

# Sage and Elipsa (sunxi), and the MediaTek boards.
command="poweroff -f"
[ -e "$ROOT/proc/hwtcon/cmd" ] && command="poweroff"
case "$(device_id)" in
383 | 387 | 389 | 390 | 391 | 393 | 395) command="poweroff" ;;
esac

log "powering off in 1 s ($command)"
# shellcheck disable=SC2086 # the command and its option
(sleep 1 && sync && $command) </dev/null >/dev/null 2>&1 &
exit 0
