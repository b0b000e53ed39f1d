#!/bin/sh
# Installs, when missing, what the armhf (Kobo) cross build, its tests under
# qemu and the bundle need: the cross compiler, Debian's armhf Qt (multiarch),
# the build machine's Qt code generators, qemu user mode, zip and the fonts
# that go into the bundle.
set -eu
HOST_PACKAGES="cmake make file binutils g++ g++-arm-linux-gnueabihf qemu-user zip unzip
qtbase5-dev-tools qttools5-dev qttools5-dev-tools fonts-dejavu-core"
ARMHF_PACKAGES="libc6:armhf qtbase5-dev:armhf qtbase5-private-dev:armhf libqt5test5:armhf
libqt5gui5:armhf"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=""
for p in $HOST_PACKAGES $ARMHF_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

# armhf packages install beside the native ones only once dpkg knows the architecture.
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    echo "Adding the armhf architecture to dpkg"
    $SUDO dpkg --add-architecture armhf
fi
echo "Installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086 # one word per package
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends $missing
