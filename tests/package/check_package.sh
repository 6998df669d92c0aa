#!/bin/sh
# Makes the Debian packages of the build with CPack, checks their control
# fields and file lists with dpkg-deb, runs lintian on them (errors and
# warnings fail; accepted ones are in packaging/*.lintian-overrides) and
# unpacks them into a throw-away root to see the desktop's files land in place
# and to build a program of its own against the unpacked vertab module.
# Exits 77 (skipped) where dpkg-deb is missing.
# Usage: check_package.sh CPACK CPACK_CONFIG VERSION APP_ID CONSUMER_SOURCE
set -eu
cpack=$1
config=$2
version=$3
app_id=$4
consumer=$5

command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in lintian dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || fail "$tool is not installed: tools/setup.sh installs it"
done

"$cpack" --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
program=$work/out/tessaro_${version}_$arch.deb
dev=$work/out/tessaro-dev_${version}_$arch.deb
for deb in "$program" "$dev"; do
    [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"
done

# field DEB NAME: one control field of a package.
field() { dpkg-deb --field "$1" "$2"; }
# want_field DEB NAME PATTERN: the field matches the extended regular expression.
want_field() {
    value=$(field "$1" "$2")
    printf '%s\n' "$value" | grep -Eq "$3" || fail "$(basename "$1"): $2 is \"$value\", want /$3/"
}
for deb in "$program" "$dev"; do
    want_field "$deb" Version "^$version\$"
    want_field "$deb" Architecture "^$arch\$"
    want_field "$deb" Maintainer '^[^<]+ <[^@>]+@[^>]+>$'
    want_field "$deb" Homepage '^https://'
    # A synopsis, then a longer text.
    [ "$(field "$deb" Description | wc -l)" -ge 3 ] || fail "$(basename "$deb") has no extended description"
done
want_field "$program" Package '^tessaro$'
want_field "$program" Section '^graphics$'
# Found by dpkg-shlibdeps from what the program links.
want_field "$program" Depends 'libqt5widgets5 \(>= [^)]+\)'
want_field "$program" Depends 'libqt5opengl5'
want_field "$program" Depends 'libegl1'
want_field "$program" Depends 'libegl-mesa0'
want_field "$program" Depends 'libgl1-mesa-dri'
want_field "$program" Depends 'libc6 \(>= '
want_field "$dev" Package '^tessaro-dev$'
want_field "$dev" Section '^libdevel$'
want_field "$dev" Depends 'qtbase5-dev'

# list DEB: the package's files, as paths without the leading dot.
list() { dpkg-deb --contents "$1" | awk '{ print substr($6, 2) }'; }
list "$program" >"$work/program.list"
list "$dev" >"$work/dev.list"
for file in /usr/bin/tessaro \
    "/usr/share/applications/$app_id.desktop" \
    "/usr/share/metainfo/$app_id.metainfo.xml" \
    /usr/share/icons/hicolor/scalable/apps/tessaro.svg \
    /usr/share/icons/hicolor/48x48/apps/tessaro.png \
    /usr/share/icons/hicolor/128x128/apps/tessaro.png \
    /usr/share/icons/hicolor/256x256/apps/tessaro.png \
    /usr/share/man/man1/tessaro.1.gz \
    /usr/share/tessaro/Axis.STL \
    /usr/share/bash-completion/completions/tessaro \
    /usr/bin/tessaro-thumbnailer \
    /usr/share/thumbnailers/tessaro.thumbnailer \
    /usr/share/man/man1/tessaro-thumbnailer.1.gz \
    /usr/share/zsh/vendor-completions/_tessaro \
    /usr/share/fish/vendor_completions.d/tessaro.fish \
    /usr/share/doc/tessaro/copyright \
    /usr/share/doc/tessaro/changelog.gz; do
    grep -qx "$file" "$work/program.list" || fail "tessaro lacks $file"
done
for file in /usr/include/tessaro/vertab.h \
    /usr/lib/cmake/Tessaro/TessaroConfig.cmake \
    /usr/lib/cmake/Tessaro/TessaroConfigVersion.cmake \
    /usr/lib/pkgconfig/tessaro-vertab.pc \
    /usr/share/doc/tessaro-dev/copyright \
    /usr/share/doc/tessaro-dev/changelog.gz; do
    grep -qx "$file" "$work/dev.list" || fail "tessaro-dev lacks $file"
done
grep -q '^/usr/lib/tessaro/.*\.o$' "$work/dev.list" || fail "tessaro-dev holds no object file"
# Each file in one package only, so both install side by side.
grep -v '/$' "$work/program.list" | sort >"$work/program.files"
grep -v '/$' "$work/dev.list" | sort >"$work/dev.files"
shared=$(comm -12 "$work/program.files" "$work/dev.files")
[ -z "$shared" ] || fail "in both packages: $shared"

# Errors and warnings fail; what is accepted stands in the overrides.
lintian --fail-on error,warning --no-tag-display-limit "$program" "$dev" >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian complains"; }
grep -v 'running with root privileges' "$work/lintian.log" || true

root=$work/root
dpkg-deb --extract "$program" "$root"
dpkg-deb --extract "$dev" "$root"
grep -qx 'Exec=tessaro --fit --redraw-on-change -qwindowgeometry 960x640 %f' "$root/usr/share/applications/$app_id.desktop" || fail "the unpacked launcher takes no file"
grep -qx 'Icon=tessaro' "$root/usr/share/applications/$app_id.desktop" || fail "the unpacked launcher names another icon"
for size in 48x48 128x128 256x256; do
    [ "$(identify -format %wx%h "$root/usr/share/icons/hicolor/$size/apps/tessaro.png")" = "$size" ] \
        || fail "the unpacked $size icon has another size"
done
[ -x "$root/usr/bin/tessaro" ] || fail "the unpacked program is not executable"
MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/tessaro.1.gz" 2>"$work/man.log" | grep -q '^SYNOPSIS' \
    && [ ! -s "$work/man.log" ] || { cat "$work/man.log" >&2; fail "the unpacked manual page does not render cleanly"; }
# The packaged module, its objects untouched by the stripping of the program.
model=$root/usr/share/tessaro/Axis.STL
for find_by in cmake pkg-config; do
    build=$work/consumer-$find_by
    PKG_CONFIG_PATH=$root/usr/lib/pkgconfig cmake -S "$consumer" -B "$build" -DFIND_BY="$find_by" \
        -DCMAKE_PREFIX_PATH="$root/usr" >"$work/consumer.log" 2>&1 \
        && cmake --build "$build" >>"$work/consumer.log" 2>&1 \
        || { cat "$work/consumer.log" >&2; fail "cannot build a program against the unpacked module ($find_by)"; }
    counted=$("$build/count_vertices" "$model") || fail "the unpacked module cannot read $model ($find_by)"
    [ "$counted" = "$(grep -c vertex "$model")" ] || fail "the unpacked module read $counted vertices ($find_by)"
done
echo "PASS: $(basename "$program") and $(basename "$dev")"
