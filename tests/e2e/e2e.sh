#!/bin/sh
# Starts the built viewer as a user would, on an X server of its own (started
# by own_display.sh, so that no other test takes its input), in a directory
# holding Axis.STL and in an empty one; each time waits for its window, ends it
# with Ctrl+X or by closing the window, and wants exit status 0 within a
# bounded wait.
# Usage: e2e.sh PROGRAM CLOSE_WINDOW MODEL
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
[ -x "$1" ] || fail "no program at $1"
[ -x "$2" ] || fail "no close_window at $2"
[ -f "$3" ] || fail "no model at $3"
program=$(realpath "$1")
close_window=$2
model=$3

# run CASE MODEL ENDING: starts the viewer with MODEL as Axis.STL (or none)
# and ends it by ENDING, "ctrl+x" or "close".
run() {
    case_name=$1
    echo "RUN: $case_name"
    start_program "$2"
    case $3 in
    ctrl+x) quit_by_ctrl_x ;;
    close)
        "$close_window" "$wid" || fail "$case_name: cannot ask window $wid to close"
        await_end "closing the window"
        ;;
    esac
    [ "$status" = 0 ] || fail "$case_name: exit status $status, want 0"
    echo "PASS: $case_name"
}

run "Ctrl+X with Axis.STL ends with 0" "$model" ctrl+x
run "Ctrl+X without Axis.STL ends with 0" "" ctrl+x
run "closing the window with Axis.STL ends with 0" "$model" close
run "closing the window without Axis.STL ends with 0" "" close
