#!/bin/sh
# Real wheel steps to the real program: 700 steps in take the model out of
# view, and stepping back out brings it into view again within 600 steps; the
# same from 700 steps out, stepping back in. Ctrl+X then ends the program with
# status 0. Runs under own_display.sh, so no other test shares the pointer.
# Usage: zoom_turns_back.sh PROGRAM MODEL
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import
program=$(realpath "$1")
model=$(realpath "$2")

# Sets $pixels to the number of the model's pixels on screen. The model is lit
# grey, the background a flat grey of 50 and the axis frame pure red, green and
# blue, so any other grey pixel is the model's. The shot leaves out the top 40
# rows, where the menu bar's greys are. A shot that fails counts as neither in
# nor out of view.
model_pixels() {
    colours=$(timeout 10 import -silent -window "$wid" -crop 100000x100000+0+40 -depth 8 \
        -format %c histogram:info:-) || return 1
    pixels=$(echo "$colours" | awk -F '[(,)]' '$2 == $3 && $3 == $4 && $2 != 50 { n += $1 } END { print n + 0 }')
}
in_view() { model_pixels && [ "$pixels" -gt 0 ]; }
out_of_view() { model_pixels && [ "$pixels" = 0 ]; }

# Wheel button 4 turns the wheel away from the user (in), 5 towards (out).
wheel() { timeout 20 xdotool click --repeat "$2" --delay 0 "$1"; }

# turn_back BUTTON BACK NAME: 700 steps with BUTTON must take the model out of
# view, and steps with BACK bring it in again within 600. It is in view over a
# few dozen steps of zoom only, so the picture is looked at every 5 steps.
turn_back() {
    wheel "$1" 700
    within 10 out_of_view || fail "700 wheel steps ($3) left the model in view"
    echo "700 wheel steps ($3) took the model out of view"
    steps=0
    while [ "$steps" -lt 600 ]; do
        wheel "$2" 5
        steps=$((steps + 5))
        if in_view; then
            echo "$steps steps back brought the model into view again"
            return
        fi
    done
    # The last steps may still be on their way to the picture.
    within 5 in_view || fail "600 wheel steps back after 700 ($3) did not bring the model into view"
    echo "600 steps back brought the model into view again"
}

start_program "$model"
timeout 5 xdotool windowmove "$wid" 0 0
size_window 320 260
within 10 in_view || fail "the model is not in view at start-up"
timeout 5 xdotool mousemove --window "$wid" 160 150

turn_back 4 5 in
turn_back 5 4 out

quit_by_ctrl_x
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "Ctrl+X ended the program with status 0"
