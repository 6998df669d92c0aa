#!/bin/sh
# Starts the built viewer as a user would, on an X server of its own (started
# by own_display.sh, so that no other test takes its input), in a directory
# holding Axis.STL and in an empty one; each time waits for its window, ends it
# with Ctrl+X or by closing the window, and wants exit status 0 within a
# bounded wait.
# Usage: e2e.sh PROGRAM CLOSE_WINDOW MODEL
set -u
program=$1
close_window=$2
model=$3
wait_limit=20   # seconds, for the window to appear and for the exit

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -n "${DISPLAY:-}" ] || fail "no X server: run this under tests/own_display.sh"
for tool in xdotool timeout; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$program" ] || fail "no program at $program"
[ -x "$close_window" ] || fail "no close_window at $close_window"
[ -f "$model" ] || fail "no model at $model"
# The viewer is started from other directories.
case $program in /*) ;; *) program=$PWD/$program ;; esac

work=$(mktemp -d) || fail "no temporary directory"
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Waits, up to the limit, for process $1 to end; sets status to its exit
# status, or to "hung" after killing it. Runs in this shell, the process's parent.
wait_exit() {
    ticks=0
    while kill -0 "$1" 2>/dev/null; do
        if [ "$ticks" -ge $((wait_limit * 10)) ]; then
            kill -9 "$1" 2>/dev/null
            wait "$1" 2>/dev/null
            status=hung
            return
        fi
        ticks=$((ticks + 1))
        sleep 0.1
    done
    wait "$1"
    status=$?
}

# run CASE DIRECTORY ENDING: starts the viewer in DIRECTORY and ends it by
# ENDING, "ctrl+x" or "close".
run() {
    case_name=$1
    directory=$2
    output="$directory.$3.out"
    (cd "$directory" && exec "$program") >"$output" 2>&1 &
    app_pid=$!

    window=$(timeout "$wait_limit" xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] || fail "$case_name: no window within $wait_limit s; output: $(cat "$output")"

    case $3 in
    ctrl+x)
        # No window manager: give the window the input focus directly, then
        # type the shortcut as real key presses.
        xdotool windowfocus --sync "$window" || fail "$case_name: cannot focus window $window"
        xdotool key ctrl+x || fail "$case_name: cannot type Ctrl+X"
        ;;
    close)
        "$close_window" "$window" || fail "$case_name: cannot ask window $window to close"
        ;;
    esac

    wait_exit "$app_pid"
    app_pid=""
    [ "$status" = 0 ] || fail "$case_name: exit status $status, want 0; output: $(cat "$output")"
    echo "PASS: $case_name"
}

mkdir "$work/with-model" "$work/empty"
cp "$model" "$work/with-model/Axis.STL" || fail "cannot copy $model"
run "Ctrl+X with Axis.STL ends with 0" "$work/with-model" ctrl+x
run "Ctrl+X without Axis.STL ends with 0" "$work/empty" ctrl+x
run "closing the window with Axis.STL ends with 0" "$work/with-model" close
run "closing the window without Axis.STL ends with 0" "$work/empty" close
