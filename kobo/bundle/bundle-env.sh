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

# Debian 12's C library needs Linux 3.2.0 or later; older kernels (Kobo Glo:
# 2.6.35, Aura Edition 2: 3.0.35) would fail inside the loader.
qw_kernel=$(uname -r 2>/dev/null)
qw_major=${qw_kernel%%.*}
qw_minor=${qw_kernel#*.}
qw_minor=${qw_minor%%[!0-9]*}
case "$qw_major.$qw_minor" in
*[!0-9.]* | .* | *.) ;; # not a version we can read: the loader decides
*)
    if [ "$qw_major" -lt 3 ] || { [ "$qw_major" -eq 3 ] && [ "$qw_minor" -lt 2 ]; }; then
        qw_fail "this device runs Linux $qw_kernel; the bundle needs Linux 3.2.0 or later" \
            "(see README.txt for the supported models)"
    fi
    ;;
esac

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
