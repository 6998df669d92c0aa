#!/bin/sh
# The real program with and without --redraw-on-change: after a drag, a wheel
# step and a load (the file saved again), the pictures are the same.
# Usage: resting.sh PROGRAM MODEL
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import compare identify
program=$(realpath "$1")
model=$2
other=$work/other.stl
printf 'solid other\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 300 0 0\n   vertex 0 300 0\n  endloop\n endfacet\nendsolid other\n' >"$other"

# pictures MODE [OPTION]: the four pictures as MODE.{start,drag,wheel,load}.png
pictures() {
    mode=$1
    shift
    cp "$model" "$work/part.stl"
    start_program "" "$@" "$work/part.stl"
    size_window 400 300
    within 10 settled "$work/$mode.start.png" || fail "$mode: the start-up picture never settled"
    timeout 5 xdotool mousemove --window "$wid" 200 150
    timeout 5 xdotool mousedown 3
    for step in 1 2 3 4; do
        timeout 5 xdotool mousemove --window "$wid" $((200 + 9 * step)) $((150 + 4 * step))
    done
    timeout 5 xdotool mouseup 3
    within 10 settled "$work/$mode.drag.png" "$work/$mode.start.png" || fail "$mode: the drag showed nothing"
    timeout 5 xdotool click 4
    within 10 settled "$work/$mode.wheel.png" "$work/$mode.drag.png" || fail "$mode: the wheel showed nothing"
    cp "$other" "$work/part.stl.new" && mv "$work/part.stl.new" "$work/part.stl"
    within 10 settled "$work/$mode.load.png" "$work/$mode.wheel.png" || fail "$mode: the load showed nothing"
    quit_by_ctrl_x
    [ "$status" = 0 ] || fail "$mode: exit status $status"
}

echo "RUN: the same pictures with and without --redraw-on-change"
pictures always --classic
pictures resting --classic --redraw-on-change
for picture in start drag wheel load; do
    [ "$(differing "$work/always.$picture.png" "$work/resting.$picture.png")" = 0 ] \
        || fail "the pictures after the $picture differ with --redraw-on-change"
done
echo "PASS: the same pictures with and without --redraw-on-change"
