#!/bin/sh
# The seven view presets as a user reaches them: the real program under its
# own X server (own_display.sh), each shortcut pressed on its window, and the
# window's picture checked after each. One screenshot per preset stays in OUTPUT for a person
# to look at. A second start, without a model, shows the bare axis frame.
# Usage: screens.sh PROGRAM AXIS_MODEL OUTPUT
set -eu
# shellcheck source=SCRIPTDIR/../common/e2e.sh
. "$(dirname "$0")/../common/e2e.sh"
need_tools import compare identify convert
program=$(realpath "$1")
model=$(realpath "$2")
output=$(realpath "$3")

# The window size asked for; the menu bar takes less than a tenth of it.
width=800
height=600
below_menu=$((height / 10))

mkdir -p "$output"

# A failed check: reported, counted, and the other checks still run.
failures=0
fail_check() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Starts the program with the given start-up model or none, and gives its
# window the size and the keyboard focus.
start() {
    start_program "$1"
    size_window "$width" "$height"
    focus_window
}

# Ctrl+X must end the program, with status 0.
quit() {
    quit_by_ctrl_x
    [ "$status" -eq 0 ] || fail_check "the program ended with status $status after Ctrl+X"
}

# Keeps as OUTPUT/NAME.png the steady picture, once it differs from the one
# before the key press (if given).
settle() {
    within 5 settled "$output/$1.png" "$2" || fail_check "$1: the picture did not settle into a new one"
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
    [ "$#" -eq 9 ] || { fail_check "$name: cannot read the picture"; return; }
    echo "$name: red $1, green $2, blue $3, background $4, model grey $5 pixels"
    for corner in "$6" "$7" "$8" "$9"; do
        [ "$corner" = 323232 ] || fail_check "$name: a corner shows #$corner, not the background (50, 50, 50)"
    done
    [ "$(seen "$5")" = "$want_grey" ] || fail_check "$name: model grey seen: $(seen "$5"), expected $want_grey"
    [ "$(seen "$1")" = "$want_red" ] || fail_check "$name: red axis line seen: $(seen "$1"), expected $want_red"
    [ "$(seen "$2")" = "$want_green" ] || fail_check "$name: green axis line seen: $(seen "$2"), expected $want_green"
    [ "$(seen "$3")" = "$want_blue" ] || fail_check "$name: blue axis line seen: $(seen "$3"), expected $want_blue"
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
        [ "$n" -gt 1000 ] 2>/dev/null || fail_check "$a_name and $b_name differ in only $n pixels"
    done
done
# The window starts in the isometric view.
n=$(differing "$output/startup.png" "$output/isometric.png")
[ "$n" = 0 ] || fail_check "the start-up picture and the isometric preset differ in $n pixels"
quit

# Without a start-up model the view shows the bare axis frame, all three
# lines in their colours.
start ""
settle empty ""
check empty no yes yes yes
quit

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed; screenshots in $output" >&2; exit 1; }
echo "all checks passed; screenshots in $output"
