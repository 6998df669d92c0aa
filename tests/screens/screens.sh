#!/bin/sh
# The seven view presets as a user reaches them: the real program under its
# own X server, each shortcut pressed on its window, and the window's picture
# checked after each. One screenshot per preset stays in OUTPUT for a person
# to look at. A second start, without a model, shows the bare axis frame.
# Usage: screens.sh PROGRAM AXIS_MODEL OUTPUT
set -eu
program=$(realpath "$1")
model=$(realpath "$2")
output=$(realpath "$3")

# The window size asked for; the menu bar takes less than a tenth of it.
width=800
height=600
below_menu=$((height / 10))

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

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
fatal() {
    fail "$@"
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
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
within_10s test -s "$work/display" || fatal "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY
mkdir -p "$output"

# The program's top-level window: a child of the root with its class.
find_window() {
    wid=$(timeout 5 xwininfo -root -children 2>/dev/null | awk '/\("tessaro" "tessaro"\)/ { print $1; exit }')
    [ -n "$wid" ]
}
is_viewable() {
    timeout 5 xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable'
}
has_size() {
    timeout 5 xdotool getwindowgeometry "$wid" | grep -q "Geometry: ${width}x${height}"
}

# Starts the program in a folder of its own, holding the given start-up
# model or none, and gives its window the size and the keyboard focus.
start() {
    folder=$(mktemp -d "$work/run.XXXXXX")
    if [ -n "$1" ]; then cp "$1" "$folder/Axis.STL"; fi
    (cd "$folder" && exec "$program") >"$work/app.log" 2>&1 &
    app_pid=$!
    within_10s find_window || fatal "the program made no window"
    within_10s is_viewable || fatal "the program's window was never shown"
    timeout 5 xdotool windowsize "$wid" "$width" "$height"
    within_10s has_size || fatal "the window did not take the size ${width}x${height}"
    timeout 5 xdotool windowfocus "$wid"
}

# An ended child stays a zombie until waited for, and kill -0 still finds it.
has_ended() {
    state=$(ps -o stat= -p "$app_pid" 2>/dev/null || true)
    case "$state" in "" | Z*) return 0 ;; *) return 1 ;; esac
}

# Ctrl+X must end the program, with status 0.
quit() {
    timeout 5 xdotool key ctrl+x
    within_10s has_ended || fatal "Ctrl+X did not end the program"
    status=0
    wait "$app_pid" || status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "the program ended with status $status after Ctrl+X"
}

shot() {
    timeout 10 import -silent -window "$wid" "PNG24:$1" || fatal "no screenshot of the window"
}

# Number of pixels that differ between two pictures.
differing() {
    timeout 10 compare -metric AE "$1" "$2" null: 2>&1 || true
}

# Takes screenshots until two in a row agree and the picture differs from
# the one before the key press (if given), then keeps it as OUTPUT/NAME.png.
settle() {
    name=$1
    before=$2
    tries=0
    shot "$work/last.png"
    while :; do
        sleep 0.1
        shot "$work/now.png"
        if [ "$(differing "$work/now.png" "$work/last.png")" = 0 ] \
            && { [ -z "$before" ] || [ "$(differing "$work/now.png" "$before")" != 0 ]; }; then
            break
        fi
        mv "$work/now.png" "$work/last.png"
        tries=$((tries + 1))
        if [ "$tries" -ge 50 ]; then
            fail "$name: the picture did not settle into a new one"
            cp "$work/last.png" "$work/now.png"
            break
        fi
    done
    mv "$work/now.png" "$output/$name.png"
}

# Counts, in the drawing area below the menu bar, the pixels of each axis
# colour, of the background and of the lit greys of the model, and reads the
# four corners of that area: "red green blue background grey c1 c2 c3 c4".
survey() {
    counts=$(timeout 20 convert "$1" -crop "${width}x$((height - below_menu))+0+${below_menu}" +repage \
        -depth 8 -format %c histogram:info:- | awk '
        function byte(s) { return (index("0123456789ABCDEF", substr(s, 1, 1)) - 1) * 16 \
                                  + index("0123456789ABCDEF", substr(s, 2, 1)) - 1 }
        {
            n = $1 + 0
            for (i = 2; i <= NF; i++) if (substr($i, 1, 1) == "#") hex = toupper(substr($i, 2, 6))
            if (hex == "FF0000") red += n
            else if (hex == "00FF00") green += n
            else if (hex == "0000FF") blue += n
            else if (hex == "323232") background += n
            else if (substr(hex, 1, 2) == substr(hex, 3, 2) && substr(hex, 3, 2) == substr(hex, 5, 2) \
                     && byte(hex) >= 60) grey += n
        }
        END { printf "%d %d %d %d %d\n", red, green, blue, background, grey }')
    left=2
    right=$((width - 3))
    top=$((below_menu + 2))
    bottom=$((height - 3))
    corners=$(timeout 10 convert "$1" -depth 8 \
        -format "%[hex:p{$left,$top}] %[hex:p{$right,$top}] %[hex:p{$left,$bottom}] %[hex:p{$right,$bottom}]" info:)
    echo "$counts $corners"
}

# A colour counts as seen from 20 pixels on, so that a line peeking out of
# the model by a stray pixel does not.
seen() { if [ "$1" -ge 20 ]; then echo yes; else echo no; fi; }

# Checks one picture: background in the four corners, the model's greys
# when a model is shown, and which axis colours are seen ("yes" or "no").
check() {
    name=$1; want_grey=$2; want_red=$3; want_green=$4; want_blue=$5
    # shellcheck disable=SC2046
    set -- $(survey "$output/$name.png")
    [ "$#" -eq 9 ] || { fail "$name: cannot read the picture"; return; }
    echo "$name: red $1, green $2, blue $3, background $4, model grey $5 pixels"
    for corner in "$6" "$7" "$8" "$9"; do
        [ "$corner" = 323232 ] || fail "$name: a corner shows #$corner, not the background (50, 50, 50)"
    done
    [ "$(seen "$5")" = "$want_grey" ] || fail "$name: model grey seen: $(seen "$5"), expected $want_grey"
    [ "$(seen "$1")" = "$want_red" ] || fail "$name: red axis line seen: $(seen "$1"), expected $want_red"
    [ "$(seen "$2")" = "$want_green" ] || fail "$name: green axis line seen: $(seen "$2"), expected $want_green"
    [ "$(seen "$3")" = "$want_blue" ] || fail "$name: blue axis line seen: $(seen "$3"), expected $want_blue"
}

# With the delivered model, whose arrows start beyond the axis lines: each
# line shows unless it is seen end-on (red along model X, blue along model Y,
# green along model -Z); colours per preset are red:green:blue.
start "$model"
settle startup ""
check startup yes yes yes yes
previous="$output/startup.png"
presets="front:ctrl+f:yes:no:yes rear:ctrl+e:yes:no:yes left:ctrl+l:no:yes:yes right:ctrl+r:no:yes:yes \
top:ctrl+t:yes:yes:no bottom:ctrl+b:yes:yes:no isometric:ctrl+i:yes:yes:yes"
for preset in $presets; do
    IFS=: read -r name key red green blue <<EOF_PRESET
$preset
EOF_PRESET
    timeout 5 xdotool key "$key"
    settle "$name" "$previous"
    check "$name" yes "$red" "$green" "$blue"
    previous="$output/$name.png"
done

# Every preset shows a picture of its own.
for a in $presets; do
    later=false
    for b in $presets; do
        if [ "$b" = "$a" ]; then later=true; continue; fi
        $later || continue
        a_name=${a%%:*}
        b_name=${b%%:*}
        n=$(differing "$output/$a_name.png" "$output/$b_name.png")
        [ "$n" -gt 1000 ] 2>/dev/null || fail "$a_name and $b_name differ in only $n pixels"
    done
done
# The window starts in the isometric view.
n=$(differing "$output/startup.png" "$output/isometric.png")
[ "$n" = 0 ] || fail "the start-up picture and the isometric preset differ in $n pixels"
quit

# Without a start-up model the view shows the bare axis frame, all three
# lines in their colours.
start ""
settle empty ""
check empty no yes yes yes
quit

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed; screenshots in $output" >&2; exit 1; }
echo "all checks passed; screenshots in $output"
