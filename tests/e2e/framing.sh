#!/bin/sh
# Home and --fit frame the part of the view that the window shows (the view
# is the window's size but starts below the menu bar): screenshots of the real
# program with a cube, an L-shaped part and a part far from its origin, at two
# window sizes and after resizing from one to the other. Run it under
# QT_SCALE_FACTOR=2 too: the sizes are the screen's pixels either way.
# Usage: framing.sh PROGRAM OUTPUT (where a failed picture is kept)
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import compare identify convert awk xwininfo
program=$(realpath "$1")
output=$(realpath "$2")
scale=${QT_SCALE_FACTOR:-1}

# An ASCII model of boxes, each "x0 y0 z0 x1 y1 z1", with outward normals
# and windings.
boxes() {
    echo "$@" | awk '{
        print "solid boxes"
        split("0 1 3 2 4 5 7 6 0 1 5 4 2 3 7 6 0 2 6 4 1 3 7 5", face, " ")
        for (b = 0; 6 * b < NF; b++) {
            for (i = 0; i < 3; i++) { lo[i] = $(6 * b + i + 1); hi[i] = $(6 * b + i + 4); mid[i] = (lo[i] + hi[i]) / 2 }
            for (k = 0; k < 8; k++)
                for (i = 0; i < 3; i++) corner[k, i] = int(k / 2 ^ i) % 2 ? hi[i] : lo[i]
            for (f = 0; f < 6; f++)
                for (t = 0; t < 2; t++) {
                    v[0] = face[4 * f + 1]; v[1] = face[4 * f + 2 + t]; v[2] = face[4 * f + 3 + t]
                    for (i = 0; i < 3; i++) { a[i] = corner[v[1], i] - corner[v[0], i]; c[i] = corner[v[2], i] - corner[v[0], i] }
                    n[0] = a[1] * c[2] - a[2] * c[1]; n[1] = a[2] * c[0] - a[0] * c[2]; n[2] = a[0] * c[1] - a[1] * c[0]
                    out = 0
                    for (i = 0; i < 3; i++) out += n[i] * (corner[v[0], i] - mid[i])
                    if (out < 0) { s = v[1]; v[1] = v[2]; v[2] = s; for (i = 0; i < 3; i++) n[i] = -n[i] }
                    len = sqrt(n[0] ^ 2 + n[1] ^ 2 + n[2] ^ 2)
                    printf "  facet normal %g %g %g\n    outer loop\n", n[0] / len, n[1] / len, n[2] / len
                    for (j = 0; j < 3; j++) printf "      vertex %g %g %g\n", corner[v[j], 0], corner[v[j], 1], corner[v[j], 2]
                    print "    endloop\n  endfacet"
                }
        }
        print "endsolid boxes"
    }'
}

# The origin inside the cube and the L, deep enough that the axis frame stays
# hidden in them: every pixel that is not background is the model's.
boxes -30 -30 -30 30 30 30 >"$work/cube.stl"
boxes -10 -10 -30 50 10 30 -10 10 -30 10 50 30 >"$work/ell.stl"
boxes 1000 2000 -520 1080 2040 -500 >"$work/far.stl"

# The part of the window the view shows, in the screen's pixels: the drawing
# area (the innermost window) clipped by the top-level window, as "x y w h".
visible_view() {
    timeout 5 xwininfo -id "$wid" -tree | awk -v W="$(timeout 5 xdotool getwindowgeometry "$wid" \
        | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')" '
        BEGIN { split(W, win, " ") }
        match($0, /[0-9]+x[0-9]+[+]-?[0-9]+[+]-?[0-9]+  [+]-?[0-9]+[+]-?[0-9]+/) {
            found = substr($0, RSTART, RLENGTH)
            depth = match($0, /[^ ]/)
            if (depth > deepest) { deepest = depth; g = found }
        }
        END {
            split(g, p, /[x+ ]+/)
            x = p[5]; y = p[6]; r = x + p[1]; b = y + p[2]
            if (x < 0) x = 0; if (y < 0) y = 0; if (r > win[1]) r = win[1]; if (b > win[2]) b = win[2]
            print x, y, r - x, b - y
        }'
}

# The model's pixels of PICTURE's visible view white, all else black, in
# mask.png; the view's place in vx, vy, vw, vh.
model_mask() {
    read -r vx vy vw vh <<EOF
$(visible_view)
EOF
    convert "$1" -crop "${vw}x${vh}+${vx}+${vy}" +repage -fill black -opaque "rgb(50,50,50)" \
        -opaque "rgb(255,0,0)" -opaque "rgb(0,255,0)" -opaque "rgb(0,0,255)" -fill white +opaque black \
        "$work/mask.png"
}

# The named model is on screen, framed at the window's first size: it loads
# off the window's thread, and a wheel step before it would be undone by its
# framing.
model_shown() {
    shot "$work/first.png" && model_mask "$work/first.png" \
        && [ "$(convert "$work/mask.png" -format "%[fx:maxima]" info:)" != 0 ]
}

# Checks the model's box in PICTURE, measured in the visible view; CASE names
# it in a failure.
framed() {
    picture=$1 case=$2
    # The model's pixels white, all else black; the box of the white ones.
    model_mask "$picture"
    # A black border, so that the box is taken against black whatever the
    # corners hold; the border's pixel comes off the offsets below.
    box=$(convert "$work/mask.png" -bordercolor black -border 1 -format "%@" info:)
    [ "$(convert "$work/mask.png" -format "%[fx:maxima]" info:)" != 0 ] || fail "$case: no model in the picture"
    verdict=$(echo "$box $vw $vh" | awk -F'[x+ ]' '{
        w = $1; h = $2; x = $3 - 1; y = $4 - 1; W = $5; H = $6
        left = x; right = W - x - w; top = y; bottom = H - y - h
        across = w / W; up = h / H
        if (across >= up) { span = across; a = left; b = right; side = "width" }
        else { span = up; a = top; b = bottom; side = "height" }
        cx = x + w / 2 - W / 2; cy = y + h / 2 - H / 2
        bad = ""
        if (span < 0.88 || span > 0.92) bad = bad " spans " int(1000 * span) / 10 "% of the " side
        if (a - b > 2 || b - a > 2) bad = bad " margins " a " and " b " across the " side
        if (cx > 2 || cx < -2 || cy > 2 || cy < -2) bad = bad " centre off by " cx "," cy
        if (left < 1 || right < 1 || top < 1 || bottom < 1) bad = bad " touches the edge"
        printf "%s|box %dx%d+%d+%d in the visible %dx%d, %.1f%% of the %s\n", bad, w, h, x, y, W, H, 100 * span, side
    }')
    case $verdict in
    "|"*) echo "  $case: ${verdict#|}" ;;
    *) kept="$output/framing-failed-scale$scale.png"
       cp "$picture" "$kept"
       fail "$case:${verdict%%|*} (${verdict#*|}; the picture is $kept)" ;;
    esac
}

# Types KEY on the window and keeps the new steady picture as NAME.png.
press() {
    focus_window
    timeout 5 xdotool key "$1" || fail "cannot type $1"
    within 10 settled "$work/$2.png" "$work/before.png" || fail "$2: $1 did not change the picture"
}

# A wheel step out over the window and its steady picture, so that Home has
# something to undo however the program started.
wheel_out() {
    timeout 5 xdotool mousemove --window "$wid" 50 100 click 5 || fail "cannot turn the wheel"
    within 10 settled "$work/before.png" || fail "the picture after a wheel step did not settle"
}

# Resizes the window and waits for a steady picture at the new size (X
# delivers the resize before any key typed after it).
resize() {
    size_window "$1" "$2"
    within 10 settled "$work/before.png" || fail "the picture at $1x$2 did not settle"
}

for model in cube ell far; do
    echo "RUN: Home frames the $model in the visible view (scale $scale)"
    start_program "" "$work/$model.stl"
    within 10 model_shown || fail "$model: the named model never showed"
    size_window 400 300
    wheel_out
    press Home small
    framed "$work/small.png" "$model at 400x300"
    resize 960 640
    wheel_out
    press Home large
    framed "$work/large.png" "$model resized to 960x640"
    resize 400 300
    wheel_out
    press Home again
    framed "$work/again.png" "$model resized back to 400x300"
    quit_by_ctrl_x
    [ "$status" = 0 ] || fail "exit status $status after Ctrl+X, want 0"
    echo "PASS: Home frames the $model in the visible view (scale $scale)"
done

# Named on the command line, or the start-up model Axis.STL.
for model in ell far Axis.STL; do
    echo "RUN: --fit frames the $model at the start and after a preset (scale $scale)"
    # As the launcher starts it; the toolkit's geometry is in its own units,
    # the screen's pixels / scale.
    geometry="$((960 / scale))x$((640 / scale))"
    if [ "$model" = Axis.STL ]; then
        start_program "$work/cube.stl" --fit --redraw-on-change -qwindowgeometry "$geometry"
    else
        start_program "" --fit --redraw-on-change -qwindowgeometry "$geometry" "$work/$model.stl"
    fi
    within 20 has_size 960 640 || fail "the window did not start at 960x640"
    within 20 settled "$work/before.png" || fail "the $model's first picture did not settle"
    framed "$work/before.png" "$model framed at the start at 960x640"
    press ctrl+f front
    framed "$work/front.png" "$model in the front view at 960x640"
    quit_by_ctrl_x
    [ "$status" = 0 ] || fail "exit status $status after Ctrl+X, want 0"
    echo "PASS: --fit frames the $model at the start and after a preset (scale $scale)"
done
