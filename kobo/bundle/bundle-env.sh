# shellcheck shell=sh
# Sourced by the bundle's program scripts, with $bundle set to the bundle's
# folder: refuses what cannot work with a message (a silent black screen
# helps nobody) and sets up the environment the bundled programs need.

qw_fail() {
    echo "quillworks: $*" >&2
    # The launcher's log is where a user looks when nothing appears.
    echo "$(date '+%Y-%m-%d %H:%M:%S') quillworks: $*" >>"${QUILLWORKS_ROOT:-$bundle}/launcher.log" 2>/dev/null
    exit 1
}

# The oldest kernel the bundle starts on: the one that brought the newest
# system call it makes with no fallback (docs/syscall-survey.md). Calls newer
# than Linux 2.6.35 answer ENOSYS on the old Kobo kernels (2.6.35, 3.0.35),
# and the C library or Qt then does the same with older ones; the old-kernel
# tests walk the main paths that way (docs/old-kernels.md).
qw_needs=2.6.27
qw_needs_call=pipe2
# Prints major * 65536 + minor * 256 + patch of a release ("2.6.35-kobo").
qw_release_number() {
    qw_release=${1%%[!0-9.]*}
    qw_ifs=$IFS
    IFS=.
    # shellcheck disable=SC2086 # split at the dots
    set -- $qw_release
    IFS=$qw_ifs
    [ $# -ge 2 ] && [ -n "$1" ] && [ -n "$2" ] || return 1
    echo $(($1 * 65536 + $2 * 256 + ${3:-0}))
}
qw_kernel=$(uname -r 2>/dev/null)
# A release that cannot be read is left to the loader.
if qw_have=$(qw_release_number "$qw_kernel") && [ "$qw_have" -lt "$(qw_release_number "$qw_needs")" ]; then
    qw_fail "this device runs Linux $qw_kernel, which lacks the system call $qw_needs_call" \
        "(Linux $qw_needs); see README.txt for the supported models"
fi

# A file lost in copying shows as a loader error or as text without glyphs:
# name it instead.
[ -r "$bundle/lib/bundle.files" ] || qw_fail "$bundle/lib/bundle.files is missing:" \
    "the bundle is incomplete, copy the whole folder again"
while IFS= read -r qw_file; do
    [ -e "$bundle/$qw_file" ] || qw_fail "$bundle/$qw_file is missing:" \
        "the bundle is incomplete, copy the whole folder again"
done <"$bundle/lib/bundle.files"

# Fonts only from the bundle. The kobo platform reads the folder itself with
# FreeType: no fontconfig set-up to parse and no font cache, which would live
# in /tmp and be rebuilt after every boot. Other platforms (offscreen) go
# through fontconfig, whose setup finds the fonts relative to itself.
export QT_QPA_FONTDIR="$bundle/fonts"
export FONTCONFIG_FILE="$bundle/fonts/fonts.conf"
# The launcher's files live in the bundle's folder unless told otherwise (its
# own default, the program's folder, would be lib/).
export QUILLWORKS_ROOT="${QUILLWORKS_ROOT:-$bundle}"
