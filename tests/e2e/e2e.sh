#!/bin/sh
# Starts the built viewer as a user would, on an X server of its own (started
# by own_display.sh, so that no other test takes its input), in a directory
# holding Axis.STL and in an empty one; each time waits for its window, ends it
# with Ctrl+X or by closing the window, and wants exit status 0 within a
# bounded wait. Then starts it with a model file named on its command line,
# with a missing one and with two.
# Usage: e2e.sh PROGRAM CLOSE_WINDOW MODEL
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import compare identify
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

# The picture of a window started in an empty folder with ARGUMENTs, once
# steady, kept as PICTURE; then Ctrl+X, which must give 0.
picture_of_start() {
    picture=$1
    shift
    start_program "" "$@"
    size_window 400 300
    within 10 settled "$picture" || fail "the window's picture did not settle"
    quit_by_ctrl_x
    [ "$status" = 0 ] || fail "exit status $status after Ctrl+X, want 0"
}

# The toolkit's own options come out of the arguments before the file is looked for.
echo "RUN: a model named on the command line shows, after a toolkit option"
picture_of_start "$work/bare.png"
picture_of_start "$work/named.png" -display "$DISPLAY" "$(realpath "$model")"
[ "$(differing "$work/bare.png" "$work/named.png")" != 0 ] || fail "the named model does not show"
[ ! -s "$app_log" ] || fail "a model that loads made the program write"
echo "PASS: a model named on the command line shows, after a toolkit option"

echo "RUN: a missing model opens an empty window and says so once"
picture_of_start "$work/missing.png" "$work/missing.stl"
[ "$(differing "$work/bare.png" "$work/missing.png")" = 0 ] || fail "the view is not empty"
[ "$(wc -l <"$app_log")" = 1 ] && grep -qF "$work/missing.stl" "$app_log" \
    || fail "want one line naming $work/missing.stl"
echo "PASS: a missing model opens an empty window and says so once"

echo "RUN: two files give the reason, a usage line and status 2, no window"
status=0
timeout 20 "$program" "$model" "$model" >"$app_log" 2>&1 || status=$?
[ "$status" = 2 ] || fail "exit status $status, want 2"
[ "$(wc -l <"$app_log")" = 2 ] && [ "$(head -n 1 "$app_log")" = "tessaro: one file at most" ] \
    && grep -q '^usage: tessaro ' "$app_log" || fail "want the reason and one usage line"
echo "PASS: two files give the reason, a usage line and status 2, no window"

