#!/bin/sh
# Configures and builds the armhf (Kobo) cross build: used by the bundle and
# by the test command, so both share one build folder and one set of options.
#   scripts/build-armhf.sh <build folder> [cmake --build options]
set -eu
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQW_WERROR=ON >/dev/null
cmake --build "$dir" "$@"
