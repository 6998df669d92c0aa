#!/bin/sh
# Pictures the viewer on the delivered model: starts tessaro on an X server of
# its own with models/Axis.STL, sizes its window to 800x600, captures it into
# docs/screenshot.png (or the path given) once the picture is steady, then
# quits it with Ctrl+X.
# TESSARO names the program to run; by default build/src/app/tessaro.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshot.png}"
case "$out" in /*) ;; *) out="$(pwd)/$out" ;; esac
program="${TESSARO:-$root/build/src/app/tessaro}"

if [ -z "${SCREENSHOT_DISPLAY_READY:-}" ]; then
    [ -x "$program" ] || { echo "no program at $program: run tools/setup.sh first" >&2; exit 1; }
    mkdir -p "$(dirname "$out")"
    SCREENSHOT_DISPLAY_READY=1 TESSARO="$program" \
        exec sh "$root/tests/own_display.sh" sh "$0" "$out"
fi

# shellcheck source=SCRIPTDIR/../tests/common/e2e.sh
. "$root/tests/common/e2e.sh"
need_tools import compare identify
program=$(realpath "$program")

start_program "$root/models/Axis.STL"
size_window 800 600
within 10 settled "$work/screenshot.png" || fail "the picture never settled"
cp "$work/screenshot.png" "$out"
quit_by_ctrl_x
[ "$status" -eq 0 ] || fail "tessaro ended with status $status"
echo "$out"
