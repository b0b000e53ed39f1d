#!/bin/sh
# Builds and runs every test: a normal build, the armhf (Kobo) build under
# qemu-arm with its bundle, and one under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_WERROR=ON
cmake --build build/ci -j"$JOBS"
# Each ctest run ends with leftover_processes, which fails when anything the
# tests of that build tree started is still running.
ctest --test-dir build/ci --output-on-failure -j"$JOBS"

# The Kobo build: armhf, its tests under qemu-arm user mode (offscreen), then
# the bundle made from it and checked as a user gets it. The end-to-end tests
# stay with the native builds: they drive the program on an X server with
# xdotool, and the build machine cannot start ARM programs by themselves.
scripts/bundle.sh
ctest --test-dir build/armhf --output-on-failure -j"$JOBS" -LE e2e

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQW_SANITIZE=ON -DQW_WERROR=ON
cmake --build build/asan -j"$JOBS"
# The sanitizers' options are in each test's environment (CMakeLists.txt).
ctest --test-dir build/asan --output-on-failure -j"$JOBS"
echo "All tests passed (normal, armhf under qemu, and sanitizer builds)."
