#!/bin/bash
# Builds the Kobo bundle: one folder (and a .zip of it) to copy to
# /mnt/onboard/.adds/, holding the armhf launcher, its libraries, the Qt
# plugins, Debian's C library loader and every library they need, fonts and
# the device scripts. Nothing of the device's own system is used when it runs.
#
#   scripts/bundle.sh [output folder]      (default build/armhf/bundle)
#
# Makes <output>/quillworks/ and <output>/quillworks.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$(pwd)
BUILD=build/armhf
OUT=$(realpath -m "${1:-$BUILD/bundle}")
NAME=quillworks
ARCH=arm-linux-gnueabihf
ARCHLIB=/usr/lib/$ARCH
QTPLUGINS=$ARCHLIB/qt5/plugins
STRIP=$ARCH-strip
JOBS=$(nproc 2>/dev/null || echo 2)

scripts/deps-armhf.sh
scripts/build-armhf.sh "$BUILD" -j"$JOBS"

STAGE=$OUT/stage
B=$OUT/$NAME
rm -rf "$STAGE" "$B" "$OUT/$NAME.zip"
cmake --install "$BUILD" --prefix "$STAGE" >/dev/null
mkdir -p "$B/lib" "$B/fonts" "$B/licenses"

is_elf() { [ "$(head -c4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }
has_interp() { readelf -l "$1" 2>/dev/null | grep -q 'Requesting program interpreter'; }

# Every program and library runs from lib/: the loader, the programs and all
# libraries side by side, the plugins in lib/plugins/. Qt takes its
# application folder from /proc/self/exe, which is the loader when the loader
# starts the program, so qt.conf and plugins/ beside both are found either
# way. Where the install put a program, a small script of the same name
# starts it through the bundled loader.
wrapper_for() { # <relative path of the program in the bundle>
    local rel=$1 name up="" d
    name=$(basename "$rel")
    d=$(dirname "$rel")
    while [ "$d" != . ]; do up="$up/.."; d=$(dirname "$d"); done
    mkdir -p "$B/$(dirname "$rel")"
    sed -e "s|@NAME@|$name|g" -e "s|@UP@|$up|g" "$SRC/kobo/bundle/wrapper.sh.in" >"$B/$rel"
    chmod 755 "$B/$rel"
}

(cd "$STAGE" && find . -type f -o -type l) | sed 's|^\./||' | sort | while read -r rel; do
    src=$STAGE/$rel
    if [ -L "$src" ]; then
        continue # library name links: the loader wants the SONAME, copied below
    elif is_elf "$src" && has_interp "$src"; then
        cp "$src" "$B/lib/$(basename "$rel")"
        wrapper_for "$rel"
    elif is_elf "$src" && [[ "$rel" == plugins/* ]]; then
        mkdir -p "$B/lib/$(dirname "$rel")"
        cp "$src" "$B/lib/$rel"
    elif is_elf "$src"; then
        soname=$(readelf -d "$src" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        cp "$src" "$B/lib/${soname:-$(basename "$rel")}"
    else
        mkdir -p "$B/$(dirname "$rel")"
        cp -p "$src" "$B/$rel"
    fi
done

# Qt plugins from Debian: the platforms the programs use (offscreen, for
# checking a bundle without a screen; the Kobo platform comes from our own
# install above) and every image format plugin, for wallpapers and covers.
mkdir -p "$B/lib/plugins/platforms" "$B/lib/plugins/imageformats"
cp "$QTPLUGINS/platforms/libqoffscreen.so" "$B/lib/plugins/platforms/"
cp "$QTPLUGINS"/imageformats/*.so "$B/lib/plugins/imageformats/"

# The C library's loader and every library needed, found by walking the
# NEEDED entries of every ELF file in the bundle until nothing new appears.
cp -L /lib/ld-linux-armhf.so.3 "$B/lib/"
resolve() { # <soname>: the armhf file that provides it
    local dir
    for dir in "$B/lib" "$ARCHLIB" "/lib/$ARCH"; do
        [ -e "$dir/$1" ] && { echo "$dir/$1"; return 0; }
    done
    return 1
}
while :; do
    added=0
    while read -r so; do
        [ -e "$B/lib/$so" ] && continue
        file=$(resolve "$so") || { echo "bundle: no armhf file provides $so" >&2; exit 1; }
        cp -L "$file" "$B/lib/$so"
        added=1
    done < <(find "$B/lib" -type f -print0 |
        xargs -0 readelf -d 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
    [ "$added" = 0 ] && break
done

# Licences of everything taken from Debian, from the packages that ship it.
# dpkg knows some files under /lib, others under /usr/lib (merged /usr): ask
# for both; the names it does not know are ignored.
for f in "$B"/lib/* "$B"/lib/plugins/*/*; do
    rel=${f#"$B"/lib/plugins/}
    for p in "$ARCHLIB/$(basename "$f")" "$QTPLUGINS/$rel"; do
        [ -f "$p" ] || continue
        p=$(realpath "$p")
        echo "$p"
        echo "${p#/usr}"
    done
done | sort -u | xargs -r dpkg -S 2>/dev/null | cut -d: -f1 | sort -u >"$OUT/packages.txt" || true
printf '%s\n' libc6 fonts-dejavu-core | sort -u - "$OUT/packages.txt" | while read -r pkg; do
    [ -f "/usr/share/doc/$pkg/copyright" ] && cp "/usr/share/doc/$pkg/copyright" "$B/licenses/$pkg.txt"
done
rm "$OUT/packages.txt"

# Fonts (the DejaVu files Debian ships) and a fontconfig setup that reads only them.
dpkg -L fonts-dejavu-core | grep '\.ttf$' | xargs -I{} cp {} "$B/fonts/"
cp "$SRC/kobo/bundle/fonts.conf" "$B/fonts/"

cp "$SRC/kobo/bundle/qt.conf" "$SRC/kobo/bundle/bundle-env.sh" "$B/lib/"
cp "$SRC/kobo/bundle/README.txt" "$B/"

# Debian's libraries are stripped already; ours and the plugins are not.
find "$B/lib" -type f ! -name 'ld-linux-*' -print0 | while IFS= read -r -d '' f; do
    is_elf "$f" && "$STRIP" --strip-unneeded "$f"
done

# The list of files, which the start-up check uses to name what is missing.
(cd "$B" && find . -type f ! -name bundle.files | sed 's|^\./||' | sort) >"$B/lib/bundle.files"

rm -rf "$STAGE"
(cd "$OUT" && zip -qr -X "$NAME.zip" "$NAME")
echo "Bundle: $B ($(du -sh "$B" | cut -f1)), $OUT/$NAME.zip ($(du -h "$OUT/$NAME.zip" | cut -f1))"
