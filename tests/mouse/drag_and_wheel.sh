#!/bin/sh
# Real X input to the real program: a right-button drag and then a wheel step
# must each change the picture on the screen, and Ctrl+X must end the program
# with status 0. Runs its own X server, so no other test shares the pointer.
# Usage: drag_and_wheel.sh PROGRAM MODEL
set -eu
program=$(realpath "$1")
model=$(realpath "$2")

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/app.log" ]; then sed 's/^/  program: /' "$work/app.log" >&2; fi
    exit 1
}

# Retries a command every tenth of a second, for ten seconds at most.
within_10s() {
    tries=0
    while ! "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || return 1
        sleep 0.1
    done
}

# The server picks a free display itself: no race with other servers.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
within_10s test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY

cp "$model" "$work/Axis.STL"
cd "$work"
"$program" >"$work/app.log" 2>&1 &
app_pid=$!

find_window() {
    wid=$(timeout 5 xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
    [ -n "$wid" ]
}
within_10s find_window || fail "the program showed no window"

timeout 5 xdotool windowmove "$wid" 0 0
timeout 5 xdotool windowsize "$wid" 640 480
has_size() { timeout 5 xdotool getwindowgeometry "$wid" | grep -q 'Geometry: 640x480'; }
within_10s has_size || fail "the window did not take the size 640x480"

shot() { timeout 10 import -silent -window "$wid" "$work/$1.ppm"; }

# Pixels that differ between two shots.
differing() { compare -metric AE "$work/$1.ppm" "$work/$2.ppm" null: 2>&1 | cut -d' ' -f1; }

# Shot NAME, once two shots in a row agree and show more than the background.
settled() {
    shot "$1"
    shot "$1.again"
    [ "$(identify -format %k "$work/$1.ppm")" -gt 2 ] && [ "$(differing "$1" "$1.again")" = 0 ]
}

# Shot NAME, once it differs from shot BEFORE.
changed() {
    shot "$1"
    [ "$(differing "$2" "$1")" != 0 ]
}

within_10s settled start || fail "the start-up picture never settled"

timeout 5 xdotool mousemove --window "$wid" 320 240
timeout 5 xdotool mousedown 3
for step in 1 2 3 4 5 6; do
    timeout 5 xdotool mousemove --window "$wid" $((320 + 10 * step)) $((240 + 5 * step))
done
timeout 5 xdotool mouseup 3
within_10s changed dragged start || fail "a right-button drag did not change the picture"
within_10s settled dragged || fail "the picture after the drag never settled"
echo "drag changed $(differing start dragged) pixels"

# Wheel up: a positive delta, drawn by a later tick of the timer.
timeout 5 xdotool click 4
within_10s changed zoomed dragged || fail "a wheel step did not change the picture"
echo "wheel step changed $(differing dragged zoomed) pixels"

timeout 10 xdotool windowfocus --sync "$wid"
timeout 5 xdotool key ctrl+x
# A child that has exited stays a zombie until waited for.
running() { [ -e "/proc/$app_pid" ] && ! grep -q ') Z' "/proc/$app_pid/stat"; }
stopped() { ! running; }
within_10s stopped || fail "Ctrl+X did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "Ctrl+X ended the program with status 0"
