# shellcheck shell=sh
# Sourced by the scripts that drive the built program with real X input, each
# on an X server of its own (tests/own_display.sh). The script sets $program,
# an absolute path, before it starts the program. Gives:
#   $work         a temporary folder, removed at exit with the program ended
#   fail MESSAGE  ends the script as failed, with the program's output
#   need_tools TOOL...          fails unless each is installed
#   within SECONDS COMMAND...   retries COMMAND until it succeeds or time is up
#   start_program MODEL [ARGUMENT...]  starts the program, finds its window, $wid
#   size_window WIDTH HEIGHT, focus_window, shot PICTURE, differing A B,
#   settled PICTURE [BEFORE], await_end HOW, quit_by_ctrl_x (both set $status)

work=$(mktemp -d)
app_log=$work/app.log
app_pid=
wid=
cleanup() {
    if [ -n "$app_pid" ]; then kill -9 "$app_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$app_log" ]; then sed 's/^/  program: /' "$app_log" >&2; fi
    exit 1
}

need_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
}

[ -n "${DISPLAY:-}" ] || fail "no X server: run this under tests/own_display.sh"
need_tools xdotool timeout

# Retries a command every tenth of a second for SECONDS of wall time, so that
# a slow command counts against the bound too.
within() {
    within_end=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$within_end" ] || return 1
        sleep 0.1
    done
}

# The program's top-level window: a child of the root; its own children (the
# menu bar, the drawing area) may come first in a deeper search.
find_window() {
    wid=$(timeout 5 xdotool search --maxdepth 1 --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
    [ -n "$wid" ]
}

# Starts the program in a folder of its own, holding MODEL as Axis.STL or,
# when MODEL is empty, no model, with the ARGUMENTs on its command line; then
# waits for its window to be shown.
start_program() {
    folder=$(mktemp -d "$work/run.XXXXXX")
    if [ -n "$1" ]; then cp "$1" "$folder/Axis.STL" || fail "cannot copy $1"; fi
    shift
    # shellcheck disable=SC2154 # set by the sourcing script
    (cd "$folder" && exec "$program" "$@") >"$app_log" 2>&1 &
    app_pid=$!
    within 20 find_window || fail "the program showed no window"
}

has_size() { timeout 5 xdotool getwindowgeometry "$wid" | grep -q "Geometry: $1x$2"; }
size_window() {
    timeout 5 xdotool windowsize "$wid" "$1" "$2"
    within 10 has_size "$1" "$2" || fail "the window did not take the size $1x$2"
}

# No window manager: the window is given the keyboard focus directly.
focus_window() {
    timeout 10 xdotool windowfocus --sync "$wid" || fail "cannot give window $wid the keyboard focus"
}

shot() { timeout 10 import -silent -window "$wid" "PNG24:$1"; }

# Number of pixels that differ between two pictures.
differing() { timeout 10 compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# One try at a steady picture, kept as PICTURE: two shots 0.4 s apart agree,
# show more than a flat fill and, when BEFORE is given, differ from it. Shots
# taken at once can both catch a passing frame on a loaded machine, where the
# program may wait that long for the processor.
settled() {
    shot "$1" && sleep 0.4 && shot "$work/again.png" || return 1
    [ "$(differing "$1" "$work/again.png")" = 0 ] && [ "$(identify -format %k "$1")" -gt 2 ] \
        && { [ -z "${2:-}" ] || [ "$(differing "$1" "$2")" != 0 ]; }
}

# An ended child stays a zombie until waited for, and kill -0 still finds it.
has_ended() {
    state=$(ps -o stat= -p "$app_pid" 2>/dev/null || true)
    case "$state" in "" | Z*) return 0 ;; *) return 1 ;; esac
}

# Waits for the program to end after HOW (say "Ctrl+X") and sets $status to
# its exit status; fails when it does not end.
# shellcheck disable=SC2034 # read by the sourcing script
await_end() {
    within 20 has_ended || fail "$1 did not end the program"
    status=0
    wait "$app_pid" || status=$?
    app_pid=
}

# Ctrl+X typed on the window, as a user ends the program.
quit_by_ctrl_x() {
    focus_window
    timeout 5 xdotool key ctrl+x || fail "cannot type Ctrl+X"
    await_end "Ctrl+X"
}
