#!/bin/sh
# Pictures the viewer on the delivered model: starts tessaro under a private
# Xvfb in a copy of models/, sizes its window to 800x600, captures it into
# docs/screenshot.png (or the path given), then quits it with Ctrl+X.
# TESSARO names the program to run; by default build/src/tessaro.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshot.png}"
case "$out" in /*) ;; *) out="$(pwd)/$out" ;; esac
program="${TESSARO:-$root/build/src/tessaro}"

if [ -z "${SCREENSHOT_DISPLAY_READY:-}" ]; then
    [ -x "$program" ] || { echo "no program at $program: run tools/setup.sh first" >&2; exit 1; }
    mkdir -p "$(dirname "$out")"
    SCREENSHOT_DISPLAY_READY=1 TESSARO="$program" \
        exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$out"
fi

work="$(mktemp -d)"
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$root"/models/* "$work"
cd "$work"

# The bound ends a program that never shows its window or ignores Ctrl+X.
timeout 60 "$program" &
pid=$!
window="$(timeout 20 xdotool search --sync --onlyvisible --class tessaro | head -n 1)"
[ -n "$window" ] || { echo "tessaro showed no window" >&2; exit 1; }

xdotool windowsize "$window" 800 600
tries=0
until xdotool getwindowgeometry "$window" | grep -q "Geometry: 800x600"; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "the window never took the size 800x600" >&2; exit 1; }
    sleep 0.1
done
# The 25 ms repaint timer draws the new size within a few ticks.
sleep 1

import -window "$window" "$out"

xdotool windowfocus --sync "$window" key ctrl+x
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "tessaro ended with status $status" >&2; exit 1; }
echo "$out"
