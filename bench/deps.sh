#!/bin/sh
# Installs what the benchmark needs beyond the build (scripts/deps.sh), and
# the profilers used to find where its time goes, when missing.
set -eu
PACKAGES="python3 xvfb xdotool procps strace linux-perf valgrind"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
