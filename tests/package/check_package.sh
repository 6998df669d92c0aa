#!/bin/sh
# Builds the Debian packages from a clean copy of the source tree with
# dpkg-buildpackage (without the test suite, which has just run), then checks
# them: lintian, pedantic and informational, says nothing that is not
# overridden with a reason; the program is hardened; the control fields and
# file lists are as they should be; a program of one's own builds against the
# unpacked module; the autopkgtest installs, runs and purges them (as root
# only); a second build in another folder gives the same bytes.
# Exits 77 (skipped) where dpkg-buildpackage is missing.
# Usage: check_package.sh SOURCE_DIR VERSION APP_ID
set -eu
source_dir=$1
version=$2
app_id=$3

command -v dpkg-buildpackage >/dev/null || { echo "SKIP: dpkg-buildpackage is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in lintian dh hardening-check; do
    command -v "$tool" >/dev/null || fail "$tool is not installed: tools/setup.sh installs it"
done

# The source tree as a clean checkout has it, copied once: both builds start
# from the same files, whatever changes in the working tree meanwhile.
mkdir -p "$work/source"
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/source")
else
    (cd "$source_dir" && tar --exclude='./build*' --exclude='./obj-*' -cf - .) | tar -xf - -C "$work/source"
fi

# build FOLDER: the binary packages of a fresh copy of that tree, in FOLDER.
build() {
    mkdir -p "$1/tessaro"
    cp -a "$work/source/." "$1/tessaro"
    (cd "$1/tessaro" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
        >"$1/build.log" 2>&1 || { tail -n 40 "$1/build.log" >&2; fail "dpkg-buildpackage failed in $1"; }
}

build "$work/first"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
out=$work/first
program=$out/tessaro_${version}_$arch.deb
dev=$out/tessaro-dev_${version}_$arch.deb
dbgsym=$out/tessaro-dbgsym_${version}_$arch.deb
for deb in "$program" "$dev" "$dbgsym"; do
    [ -f "$deb" ] || fail "no $(basename "$deb"); the build made: $(ls "$out")"
done

# Every override says why, on the comment line above it.
for overrides in "$source_dir"/debian/*lintian-overrides "$source_dir"/debian/source/lintian-overrides; do
    [ -f "$overrides" ] || continue
    awk '!/^#/ && NF && prev !~ /^#/ { bad = 1; print FILENAME ": no reason for " $0 } { prev = $0 } END { exit bad }' \
        "$overrides" >&2 || fail "an override without a comment"
done
lintian --pedantic --info --tag-display-limit 0 "$out/tessaro_${version}_$arch.changes" >"$work/lintian.log" 2>&1 \
    || true
grep -v -e 'running with root privileges' "$work/lintian.log" >"$work/lintian.tags" || true
[ ! -s "$work/lintian.tags" ] || { cat "$work/lintian.tags" >&2; fail "lintian reports tags"; }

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
# Found by dpkg-shlibdeps from what the programs link, and Mesa's EGL
# driver and renderer, which the thumbnailer loads at run time.
want_field "$program" Depends 'libqt5widgets5 \(>= [^)]+\)'
want_field "$program" Depends 'libqt5opengl5'
want_field "$program" Depends 'libegl1'
want_field "$program" Depends 'libegl-mesa0'
want_field "$program" Depends 'libgl1-mesa-dri'
want_field "$program" Depends 'libc6 \(>= '
want_field "$dev" Package '^tessaro-dev$'
want_field "$dev" Section '^libdevel$'
want_field "$dev" Multi-Arch '^same$'
want_field "$dev" Depends 'qtbase5-dev'
want_field "$dbgsym" Package '^tessaro-dbgsym$'

# list DEB: the package's files, as paths without the leading dot.
list() { dpkg-deb --contents "$1" | awk '{ print substr($6, 2) }'; }
list "$program" >"$work/program.list"
list "$dev" >"$work/dev.list"
for file in /usr/bin/tessaro \
    /usr/bin/tessaro-thumbnailer \
    "/usr/share/applications/$app_id.desktop" \
    "/usr/share/metainfo/$app_id.metainfo.xml" \
    /usr/share/icons/hicolor/scalable/apps/tessaro.svg \
    /usr/share/icons/hicolor/48x48/apps/tessaro.png \
    /usr/share/icons/hicolor/128x128/apps/tessaro.png \
    /usr/share/icons/hicolor/256x256/apps/tessaro.png \
    /usr/share/man/man1/tessaro.1.gz \
    /usr/share/man/man1/tessaro-thumbnailer.1.gz \
    /usr/share/tessaro/Axis.STL \
    /usr/share/thumbnailers/tessaro.thumbnailer \
    /usr/share/bash-completion/completions/tessaro \
    /usr/share/zsh/vendor-completions/_tessaro \
    /usr/share/fish/vendor_completions.d/tessaro.fish \
    /usr/share/doc/tessaro/copyright \
    /usr/share/doc/tessaro/README.md.gz \
    /usr/share/doc/tessaro/changelog.gz; do
    grep -qx "$file" "$work/program.list" || fail "tessaro lacks $file"
done
for file in /usr/include/tessaro/vertab.h \
    "/usr/lib/$multiarch/cmake/Tessaro/TessaroConfig.cmake" \
    "/usr/lib/$multiarch/cmake/Tessaro/TessaroConfigVersion.cmake" \
    "/usr/lib/$multiarch/pkgconfig/tessaro-vertab.pc" \
    /usr/share/doc/tessaro-dev/copyright \
    /usr/share/doc/tessaro-dev/changelog.gz; do
    grep -qx "$file" "$work/dev.list" || fail "tessaro-dev lacks $file"
done
grep -q "^/usr/lib/$multiarch/tessaro/.*\.o\$" "$work/dev.list" || fail "tessaro-dev holds no object file"
# Each file in one package only, so both install side by side.
grep -v '/$' "$work/program.list" | sort >"$work/program.files"
grep -v '/$' "$work/dev.list" | sort >"$work/dev.files"
shared=$(comm -12 "$work/program.files" "$work/dev.files")
[ -z "$shared" ] || fail "in both packages: $shared"

root=$work/root
dpkg-deb --extract "$program" "$root"
dpkg-deb --extract "$dev" "$root"
for binary in tessaro tessaro-thumbnailer; do
    hardening-check --nocfprotection "$root/usr/bin/$binary" >"$work/hardening.log" 2>&1 \
        || { cat "$work/hardening.log" >&2; fail "$binary is not hardened"; }
done
# The objects for others carry neither debug information nor the build folder.
for object in "$root/usr/lib/$multiarch/tessaro/"*.o; do
    ! readelf -S "$object" | grep -q '\.debug_' || fail "$(basename "$object") carries debug information"
    ! grep -q -a "$work" "$object" || fail "$(basename "$object") names the build folder"
done
grep -qx 'Exec=tessaro --fit --redraw-on-change --fast-draw --show-changes --background-load -qwindowgeometry 960x640 %f' "$root/usr/share/applications/$app_id.desktop" \
    || fail "the unpacked launcher starts the program otherwise"
for size in 48x48 128x128 256x256; do
    [ "$(identify -format %wx%h "$root/usr/share/icons/hicolor/$size/apps/tessaro.png")" = "$size" ] \
        || fail "the unpacked $size icon has another size"
done
MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/tessaro.1.gz" 2>"$work/man.log" | grep -q '^SYNOPSIS' \
    && [ ! -s "$work/man.log" ] || { cat "$work/man.log" >&2; fail "the unpacked manual page does not render cleanly"; }
# The packaged module, its objects untouched by the stripping of the program.
model=$root/usr/share/tessaro/Axis.STL
for find_by in cmake pkg-config; do
    consumer=$work/consumer-$find_by
    PKG_CONFIG_PATH=$root/usr/lib/$multiarch/pkgconfig cmake -S "$source_dir/tests/desktop/vertab_consumer" \
        -B "$consumer" -DFIND_BY="$find_by" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/consumer.log" 2>&1 \
        && cmake --build "$consumer" >>"$work/consumer.log" 2>&1 \
        || { cat "$work/consumer.log" >&2; fail "cannot build a program against the unpacked module ($find_by)"; }
    counted=$("$consumer/count_vertices" "$model") || fail "the unpacked module cannot read $model ($find_by)"
    [ "$counted" = "$(grep -c vertex "$model")" ] || fail "the unpacked module read $counted vertices ($find_by)"
done

# Installed on this machine by apt, tested as installed, then purged.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the autopkgtest installs packages, so it runs as root only"
elif ! command -v autopkgtest >/dev/null; then
    echo "SKIP: autopkgtest is not installed"
elif dpkg-query -W -f='${Status}' tessaro 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIP: tessaro is installed on this machine; the autopkgtest would replace it"
else
    status=0
    autopkgtest "$program" "$dev" "$out/tessaro" -- null >"$work/autopkgtest.log" 2>&1 || status=$?
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tessaro tessaro-dev >>"$work/autopkgtest.log" 2>&1 || true
    ! dpkg-query -W -f='${Status}' tessaro 2>/dev/null | grep -q "installed" || fail "tessaro stayed installed"
    [ "$status" = 0 ] || { tail -n 40 "$work/autopkgtest.log" >&2; fail "the autopkgtest failed ($status)"; }
    echo "PASS: the autopkgtest, installed and purged"
fi

# The same commit built in another folder, later: the same bytes.
build "$work/second/elsewhere"
for deb in "$program" "$dev" "$dbgsym"; do
    again=$work/second/elsewhere/$(basename "$deb")
    if ! cmp -s "$deb" "$again"; then
        command -v diffoscope >/dev/null && diffoscope "$deb" "$again" >&2
        fail "$(basename "$deb") differs between two builds"
    fi
done
echo "PASS: $(basename "$program"), $(basename "$dev") and $(basename "$dbgsym")"
