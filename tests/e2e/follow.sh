#!/bin/sh
# The real program follows its file while another program rewrites it: under
# a camera the user dragged, every picture taken while the file is written in
# pieces is the old model or the new one, never an empty or a torn one; a
# damaged version leaves the picture and writes one line; a good one shows.
# While nothing changes, the program does not touch the file.
# Usage: follow.sh PROGRAM
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import compare identify awk split inotifywait
program=$(realpath "$1")
part=$work/part.stl

# model SIDES: a flat disc of that many facets around the origin, 300 units
# across: a triangle, a square, ... a near-circle, each clearly another picture.
model() {
    awk -v n="$1" 'BEGIN {
        print "solid part"
        for (i = 0; i < n; i++) {
            a = 6.2831853 * i / n; b = 6.2831853 * (i + 1) / n
            print "  facet normal 0 0 1"
            print "    outer loop"
            print "      vertex 0 0 0"
            printf "      vertex %.6f %.6f 0\n", 300 * cos(a), 300 * sin(a)
            printf "      vertex %.6f %.6f 0\n", 300 * cos(b), 300 * sin(b)
            print "    endloop"
            print "  endfacet"
        }
        print "endsolid part"
    }'
}

model 3 >"$part"
model 400 >"$work/new.stl"
model 4 >"$work/last.stl"
sed 's/vertex 0 0 0/vertex 0 zero 0/' "$work/new.stl" >"$work/damaged.stl"

# Whether the program leaves the file alone for SECONDS: each version it
# loads shows as an open and a read of the file.
untouched_for() {
    watched=0
    timeout $(($1 + 10)) inotifywait -qq -t "$1" -e open,access,attrib "$part" 2>/dev/null || watched=$?
    [ "$watched" = 2 ]
}

# Starts the program on MODEL in a 400 x 300 window and turns the model with
# a right-button drag: the camera the reloads must keep. PICTURE: after it.
start_dragged() {
    start_program "" --classic "$1"
    size_window 400 300
    within 10 settled "$work/start.png" || fail "the start-up picture never settled"
    timeout 5 xdotool mousemove --window "$wid" 200 150
    timeout 5 xdotool mousedown 3
    for step in 1 2 3 4 5; do
        timeout 5 xdotool mousemove --window "$wid" $((200 + 8 * step)) $((150 + 6 * step))
    done
    timeout 5 xdotool mouseup 3
    within 10 settled "$2" "$work/start.png" || fail "the drag did not change the picture"
}

start_dragged "$part" "$work/old.png"

echo "RUN: quiet means quiet"
# Opening, reading or even listing the file's attributes shows here.
timeout 3 inotifywait -m -q -e open,access,attrib "$part" >"$work/touched" 2>&1 || true
[ ! -s "$work/touched" ] || fail "with nothing changing, the program touched the file: $(cat "$work/touched")"
echo "PASS: quiet means quiet"

echo "RUN: a rewrite in pieces shows the old model or the new one, never a torn one"
split -n 25 "$work/new.stl" "$work/piece."
# A writer that pauses between its pieces, well within the program's wait for
# a file that is only written.
(
    exec 3>"$part"
    for piece in "$work"/piece.*; do
        cat "$piece" >&3
        sleep 0.04
    done
    exec 3>&-
    : >"$work/written"
) &
shots=0
while [ ! -e "$work/written" ]; do
    shot "$work/during.$shots.png" || fail "cannot take a picture"
    shots=$((shots + 1))
done
within 10 settled "$work/new.png" "$work/old.png" || fail "the new version never showed"
within 30 untouched_for 1 || fail "the program never left the file alone after the new version"
shot "$work/end.png"
[ "$(differing "$work/end.png" "$work/new.png")" = 0 ] || fail "the picture moved on after the new version"
i=0
while [ "$i" -lt "$shots" ]; do
    [ "$(differing "$work/during.$i.png" "$work/old.png")" = 0 ] \
        || [ "$(differing "$work/during.$i.png" "$work/new.png")" = 0 ] \
        || fail "picture $i of $shots while writing is neither version"
    i=$((i + 1))
done
[ ! -s "$app_log" ] || fail "a good rewrite made the program write"
echo "PASS: a rewrite in pieces shows the old model or the new one ($shots pictures)"

echo "RUN: a damaged version leaves the picture and says so once"
mv "$work/damaged.stl" "$part"
# The line comes once the file has been quiet for 1.2 s; a second would be a
# fault, so the log is read again once the program has left the file alone
# for longer than that since the first.
within 30 test -s "$app_log" || fail "the damaged version was never reported"
within 30 untouched_for 2 || fail "the program never left the damaged version alone"
shot "$work/after_damage.png"
[ "$(differing "$work/after_damage.png" "$work/new.png")" = 0 ] || fail "a damaged version changed the picture"
# The line names the file and the first line that breaks the rules.
bad_line=$(grep -n 'vertex 0 zero 0' "$part" | head -n 1 | cut -d: -f1)
[ "$(wc -l <"$app_log")" = 1 ] \
    && grep -qF "\"$part\" changed but does not load (damaged at line $bad_line)" "$app_log" \
    || fail "want one line naming $part and its line $bad_line: $(cat "$app_log")"
echo "PASS: a damaged version leaves the picture and says so once"

echo "RUN: a good version after it shows"
cp "$work/last.stl" "$part"
within 10 settled "$work/last.png" "$work/new.png" || fail "the good version after the damaged one never showed"
echo "PASS: a good version after it shows"

quit_by_ctrl_x
[ "$status" = 0 ] || fail "the program ended with status $status"

echo "RUN: the reloaded picture is the new model under the dragged camera"
start_dragged "$work/new.stl" "$work/fresh.png"
[ "$(differing "$work/fresh.png" "$work/new.png")" = 0 ] || fail "the reload did not keep the camera"
quit_by_ctrl_x
echo "PASS: the reloaded picture is the new model under the dragged camera"
