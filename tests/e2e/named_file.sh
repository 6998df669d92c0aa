#!/bin/sh
# A file named on the command line opens as the launcher opens it; --classic
# opens it as the plain start opens "Axis.STL"; options given with it apply.
# Usage: named_file.sh PROGRAM DESKTOP_ENTRY
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import compare identify
program=$(realpath "$1")
# The launcher's options, as its entry gives them, without the file.
launcher=$(sed -n 's/^Exec=tessaro \(.*\) %f$/\1/p' "$2")
[ -n "$launcher" ] || fail "no Exec line in $2"

# A 60-unit block 500 units from its origin: a speck at the preset zoom.
awk 'BEGIN {
    print "solid block"
    split("0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1", c, " ")
    split("1 3 2 1 4 3 5 6 7 5 7 8 1 2 6 1 6 5 2 3 7 2 7 6 3 4 8 3 8 7 4 1 5 4 5 8", f, " ")
    for (i = 0; i < 12; i++) {
        print "  facet normal 0 0 0"
        print "    outer loop"
        for (j = 1; j <= 3; j++) {
            k = f[3 * i + j] - 1
            printf "      vertex %d %d %d\n", 500 + 60 * c[3 * k + 1], 500 + 60 * c[3 * k + 2], 500 + 60 * c[3 * k + 3]
        }
        print "    endloop"
        print "  endfacet"
    }
    print "endsolid block"
}' >"$work/block.stl"

# look PICTURE MODEL ARGUMENT...: starts the program (MODEL as Axis.STL, or
# none), keeps its settled picture and its size, then ends it by Ctrl+X.
look() {
    picture=$1
    shift
    start_program "$@"
    within 10 settled "$picture" || fail "$*: the picture did not settle"
    size=$(timeout 5 xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
    quit_by_ctrl_x
    [ "$status" = 0 ] || fail "$*: exit status $status after Ctrl+X"
    [ ! -s "$app_log" ] || fail "$*: the program wrote to its output"
}

same() {
    [ "$(differing "$1" "$2")" = 0 ] || fail "$3: the pictures differ"
}

echo "RUN: a named file opens as the launcher opens it"
# shellcheck disable=SC2086 # the launcher's options are words
look "$work/launcher.png" "" $launcher "$work/block.stl"
launcher_size=$size
look "$work/named.png" "" "$work/block.stl"
[ "$size" = 960x640 ] || fail "the named file's window is $size, want 960x640"
[ "$launcher_size" = "$size" ] || fail "the launcher's window is $launcher_size, the named file's $size"
same "$work/launcher.png" "$work/named.png" "tessaro FILE against the launcher"
echo "PASS: a named file opens as the launcher opens it"

echo "RUN: -geometry gives the named file's window another size"
look "$work/sized.png" "" -geometry 500x400 "$work/block.stl"
[ "$size" = 500x400 ] || fail "the window is $size, want 500x400"
echo "PASS: -geometry gives the named file's window another size"

echo "RUN: --classic opens a named file as the plain start opens Axis.STL"
look "$work/plain.png" "$work/block.stl"
plain_size=$size
look "$work/classic.png" "" --classic "$work/block.stl"
[ "$size" = "$plain_size" ] || fail "--classic's window is $size, the plain start's $plain_size"
[ "$size" != 960x640 ] || fail "--classic kept the launcher's size"
same "$work/plain.png" "$work/classic.png" "--classic FILE against the plain start"
echo "PASS: --classic opens a named file as the plain start opens Axis.STL"

echo "RUN: options given with --classic still apply"
look "$work/plain_fit.png" "$work/block.stl" --fit
look "$work/classic_fit.png" "" --classic --fit "$work/block.stl"
same "$work/plain_fit.png" "$work/classic_fit.png" "--classic --fit FILE against --fit with Axis.STL"
[ "$(differing "$work/plain.png" "$work/plain_fit.png")" != 0 ] || fail "--fit changed nothing"
echo "PASS: options given with --classic still apply"
