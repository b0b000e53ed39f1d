#!/bin/sh
# Builds the launcher and the bare Qt floor programs, then times them side by
# side (bench/bench.py) and prints the table. Not a test: the figures are
# wall-clock times and depend on the machine and its load.
#
#   bench/run.sh [--rounds N] [--entries N] ...   (bench/bench.py --help)
set -eu
cd "$(dirname "$0")/.."
# Beyond the build: the probes' tools, and the profilers used to find where
# the time goes.
scripts/deps.sh python3 xvfb xdotool procps strace linux-perf valgrind

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench -j"$JOBS" >/dev/null
cmake -S bench -B build/bench-floors -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/bench-floors -j"$JOBS" >/dev/null
# The fake Kobo frame buffer, when the tree has the kobo platform plugin: the
# e-ink part of the table runs on it.
if [ -f kobo/tests/fake/fakekobo.c ]; then
    # Its framebuffer mapped whole at mmap, as fbdev maps it: the copy into
    # it is timed without the faults of a file's first writes.
    cc -shared -fPIC -O2 -DFAKEKOBO_POPULATE -o build/bench-floors/fakekobo.so kobo/tests/fake/fakekobo.c -ldl
fi

exec python3 bench/bench.py --build build/bench --floors build/bench-floors "$@"
