#!/bin/sh
# Installs the Debian packages the build, the demo and the tests need, when missing.
#   scripts/deps.sh [--with-xephyr] [package...]   (more packages for the caller's own needs)
set -eu
PACKAGES="cmake g++ make pkg-config qtbase5-dev qttools5-dev qttools5-dev-tools libx11-dev libxi-dev
xvfb xauth xdotool x11-utils x11-apps imagemagick fonts-dejavu-core"
# The Kobo backend reaches the platform plugin through QPA's private
# headers; the device scripts are checked with shellcheck and run under BusyBox.
PACKAGES="$PACKAGES qtbase5-private-dev shellcheck busybox"
if [ "${1:-}" = "--with-xephyr" ]; then
    PACKAGES="$PACKAGES xserver-xephyr"
    shift
fi
PACKAGES="$PACKAGES $*"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086 # one word per package
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
