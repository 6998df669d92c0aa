#!/bin/sh
# A big model named on the command line: the window shows at once with the
# empty view, and the model appears in its right picture, never drawn with
# a projection that is not yet the window's, nor, framed, with the pan it had
# before the fit.
# Usage: named_start.sh PROGRAM
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import compare identify convert awk
program=$(realpath "$1")

# 300,000 small facets over a cube 600 units across: a frame takes a while.
awk 'BEGIN {
    srand(7)
    print "solid big"
    for (i = 0; i < 300000; i++) {
        x = 600 * rand() - 300; y = 600 * rand() - 300; z = 600 * rand() - 300
        print "  facet normal 0 0 1"
        print "    outer loop"
        printf "      vertex %.3f %.3f %.3f\n", x, y, z
        printf "      vertex %.3f %.3f %.3f\n", x + 6, y, z
        printf "      vertex %.3f %.3f %.3f\n", x, y + 6, z
        print "    endloop"
        print "  endfacet"
    }
    print "endsolid big"
}' >"$work/big.stl"

# Whether a picture holds any of the model: pixels below the menu bar that
# are neither the background, nor the axis frame's pure colours, nor the
# window's own fill before its first frame.
holds_model() {
    [ "$(convert "$1" -chop 0x40 -fill black -opaque "rgb(50,50,50)" -opaque "rgb(255,0,0)" -opaque "rgb(0,255,0)" \
        -opaque "rgb(0,0,255)" -opaque "rgb(239,239,239)" -opaque white -format "%[fx:maxima]" info:)" != 0 ]
}

# Starts the program on the big model with the ARGUMENTs and checks every
# picture from the window's appearance to the settled one: empty views, then
# only the final picture. LABEL names the start; NEED_EMPTY "seen" asks that an
# empty view was caught. A model drawn from a buffer (--fast-draw, as a
# named file implies) may be on screen before the first picture is taken.
only_right_picture() {
    label=$1
    need_empty=$2
    shift 2
    echo "RUN: a named big model$label shows only in its right picture"
    start_program "" -geometry 400x300 "$@" "$work/big.stl"
    rm -f "$work"/start.*.png
    shots=0
    until [ "$shots" -ge 400 ]; do
        shot "$work/start.$shots.png" || fail "cannot take a picture"
        shots=$((shots + 1))
        if holds_model "$work/start.$((shots - 1)).png"; then
            # Two more, to see the picture stay.
            shot "$work/start.$shots.png" && shots=$((shots + 1))
            shot "$work/start.$shots.png" && shots=$((shots + 1))
            break
        fi
    done
    within 20 settled "$work/final.png" || fail "the model's picture never settled"
    holds_model "$work/final.png" || fail "the model never showed"
    empty=0
    i=0
    while [ "$i" -lt "$shots" ]; do
        if holds_model "$work/start.$i.png"; then
            [ "$(differing "$work/start.$i.png" "$work/final.png")" = 0 ] \
                || fail "picture $i of $shots shows the model, but not in its final picture"
        else
            empty=$((empty + 1))
        fi
        i=$((i + 1))
    done
    [ "$empty" -gt 0 ] || [ "$need_empty" != seen ] || fail "the window never showed the empty view first"
    quit_by_ctrl_x
    [ "$status" = 0 ] || fail "the program ended with status $status"
    echo "PASS: a named big model$label shows only in its right picture ($empty empty, $((shots - empty)) final)"
}

only_right_picture " opened as the plain start does" seen --classic
# Framed, as a named file opens: the fitted pan is in force before the
# model's first frame.
only_right_picture "" maybe
only_right_picture " with --classic --fit" seen --classic --fit
