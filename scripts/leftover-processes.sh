#!/bin/sh
# Run by ctest after the tests: fails, listing them, when processes that the
# tests of the build tree $1 started are still running, and ends them. Ours
# are those whose environment holds this tree's mark (QW_TEST_TREE, given to
# every test and inherited by all they start) or whose program lies in the
# tree. Nothing else on the machine is looked at: another tree's tests carry
# another mark.
set -u
tree=$1
mark="QW_TEST_TREE=$tree"

ours() {
    {
        # grep and find are started from here, without the mark.
        grep -lzxF -- "$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
        find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$tree/*" 2>/dev/null | cut -d/ -f3
    } | sort -un | while read -r pid; do
        # Not this check itself, nor what it has started.
        [ "$pid" = "$$" ] && continue
        [ -r "/proc/$pid/cmdline" ] || continue
        echo "$pid"
    done
}

# A test's last processes may still be on their way out: give them a moment.
tries=0
left=$(ours)
while [ -n "$left" ] && [ "$tries" -lt 20 ]; do
    sleep 0.5
    tries=$((tries + 1))
    left=$(ours)
done
if [ -z "$left" ]; then
    echo "No process of the tests in $tree is left running."
    exit 0
fi
echo "Left running by the tests in $tree:"
for pid in $left; do
    printf '  %s (parent %s): %s\n' "$pid" "$(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)" \
        "$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)"
done
# Ended here, so that they do not run on for hours; the run still fails.
for pid in $left; do
    kill -KILL "$pid" 2>/dev/null
done
exit 1
