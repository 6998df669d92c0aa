#!/bin/sh
# Real X input to the real program: a right-button drag and then a wheel step
# must each change the picture on the screen, and Ctrl+X must end the program
# with status 0. Runs under own_display.sh, so no other test shares the pointer.
# Usage: drag_and_wheel.sh PROGRAM MODEL
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import compare identify
program=$(realpath "$1")
model=$(realpath "$2")

start_program "$model"
timeout 5 xdotool windowmove "$wid" 0 0
size_window 640 480

# Shot NAME, once it differs from shot BEFORE.
changed() {
    shot "$work/$1.png"
    [ "$(differing "$work/$2.png" "$work/$1.png")" != 0 ]
}

within 10 settled "$work/start.png" || fail "the start-up picture never settled"

timeout 5 xdotool mousemove --window "$wid" 320 240
timeout 5 xdotool mousedown 3
for step in 1 2 3 4 5 6; do
    timeout 5 xdotool mousemove --window "$wid" $((320 + 10 * step)) $((240 + 5 * step))
done
timeout 5 xdotool mouseup 3
within 10 changed dragged start || fail "a right-button drag did not change the picture"
within 10 settled "$work/dragged.png" || fail "the picture after the drag never settled"
echo "drag changed $(differing "$work/start.png" "$work/dragged.png") pixels"

# Wheel up: a positive delta, drawn by a later tick of the timer.
timeout 5 xdotool click 4
within 10 changed zoomed dragged || fail "a wheel step did not change the picture"
echo "wheel step changed $(differing "$work/dragged.png" "$work/zoomed.png") pixels"

quit_by_ctrl_x
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "Ctrl+X ended the program with status 0"
