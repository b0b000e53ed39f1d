#!/bin/sh
# Installs, when missing, what the 32-bit x86 build of the old-kernel tests
# needs: the cross compiler and Debian's i386 Qt (multiarch) beside the
# build machine's Qt code generators.
set -eu
HOST_PACKAGES="cmake make g++-i686-linux-gnu qtbase5-dev-tools qttools5-dev qttools5-dev-tools"
I386_PACKAGES="libc6:i386 qtbase5-dev:i386 qtbase5-private-dev:i386 libqt5gui5:i386"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=""
for p in $HOST_PACKAGES $I386_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture to dpkg"
    $SUDO dpkg --add-architecture i386
fi
echo "Installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086 # one word per package
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends $missing
