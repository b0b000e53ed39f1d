#!/bin/sh
# Configures and builds the 32-bit x86 build of the old-kernel tests: the
# device programs, the fake Kobo and enosys, none of the other tests.
#   scripts/build-i386.sh <build folder> [cmake --build options]
set -eu
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/i386-toolchain.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQW_WERROR=ON -DBUILD_TESTING=OFF -DQW_OLD_KERNEL_TESTS=ON >/dev/null
cmake --build "$dir" "$@"
