#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server and drags over
# the IR slot list as a person does:
#   header       an IR pool entry dragged with xdotool from the pool along the list's right
#                edge, where the list's viewport scrolls whichever way it can, and dropped
#                on a preset slot (which takes nothing): the list's header, with the "IR
#                Number" column's edge, must show the same during and after the drag as
#                before it. Columns wider than the rows' view let the rows (and the header
#                with them) scroll sideways.
#   vanish       a WAV file dragged from another program (xdnd_drag.py) over a user slot,
#                whose source ends there without a word; the pointer then moves on over
#                the list;
#   question     the same drag dropped while the delete question is up, which the
#                framework refuses without a word to the list; the question is then
#                cancelled with Escape. No drop frame may show over the blocked list.
# After each of the last two, what the screen shows of the slot's row and the next must be
# what it showed before the drag, pixel for pixel: no drop frame is left. Screenshots of each case,
# during and after the drag, go to the output folder when one is given.
#
#   ir_list_drags.sh <application binary> [<output folder for screenshots>]
set -euo pipefail
app=$1
out=${2:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 420 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

home="$work/home"
mkdir -p "$home" "$work/Desktop"
sox -n -r 48000 -b 24 -c 1 "$work/Desktop/Good Hall.wav" synth 0.3 sine 440
sox -n -r 48000 -b 24 -c 1 "$work/Desktop/Second Room.wav" synth 0.2 sine 660

start_application "$home" || { echo "the pedal never connected:"; cat "$work/app.log"; exit 1; }
if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
    echo "the window was never shown"; cat "$work/app.log"; exit 1
fi

# The list fills the page's left: its header from 122 pixels below the window's top, its
# rows (56 pixels each) from 157, its rows' view 988 pixels wide with the scroll bar right
# of it; the pool lies right of the list, from 1010.
header_crop="980x26+$((wx + 2))+$((wy + 124))"
list_crop="940x480+$((wx + 2))+$((wy + 160))"
crop_pixels() { import -window root -crop "$1" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
file_pixels() { convert "$1" -depth 8 rgb:- | md5sum | cut -d' ' -f1; }

# Waits until the part of the screen `crop` shows something other than `before`, and then
# until two looks in a row agree (the application has taken every event sent so far).
# Sets `settled`.
wait_for_change() { # <crop> <before>
    settled=""
    previous_look=""
    wait_until "a change on the screen at $1" "$step_wait" changed_and_settled "$1" "$2"
}
changed_and_settled() {
    local now
    now=$(crop_pixels "$1")
    if [[ "$now" != "$2" && "$now" == "$previous_look" ]]; then settled=$now; return 0; fi
    previous_look=$now
    return 1
}

# Waits until the part of the screen `crop` shows `expected` (a checksum).
wait_for_pixels() { # <crop> <expected>
    wait_until "the same picture as before the drag at $1" "$step_wait" shows_pixels "$1" "$2"
}
shows_pixels() { [[ "$(crop_pixels "$1")" == "$2" ]]; }

# The application's message windows: titled as the application and narrower than its main
# window. The framework destroys a window when it closes, so a listed one is a shown one.
questions_shown() {
    xwininfo -root -tree 2>/dev/null \
        | awk 'index($0, "\"Quorva for PX-70QR+\": (") { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, g, "x"); if (g[1] + 0 < 600) n++; break } } END { print n + 0 }'
}
wait_for_questions() { # <count>
    wait_until "$1 questions shown" "$step_wait" questions_are "$1"
}
questions_are() { [[ "$(questions_shown)" == "$1" ]]; }

# A popup menu is a window of the application of its own, titled "menu".
menu_open() {
    xwininfo -root -tree 2>/dev/null | grep -q '"menu": ("Quorva for PX-70QR+"'
}

failures=0
fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}

# --- header: a pool entry dragged along the list's right edge.
pool_entry_x=$((wx + 1140))
pool_entry_y=$((wy + 184))
pool_crop="250x60+$((wx + 1020))+$((wy + 160))"
empty_pool=$(crop_pixels "$pool_crop")
python3 "$here/xdnd_drag.py" "$((pool_entry_x - 40)),$((pool_entry_y + 60))" "$pool_entry_x,$((pool_entry_y + 30))" \
    "$pool_entry_x,$((pool_entry_y + 5))" drop "$work/Desktop/Good Hall.wav" >/dev/null
wait_for_change "$pool_crop" "$empty_pool" || { echo "the pool never showed the dropped file"; [[ -z "$out" ]] || import -window root "$out/ir_list_no_pool_entry.png"; cat "$work/app.log"; exit 1; }
header_before=$(crop_pixels "$header_crop")
[[ -z "$out" ]] || import -window root "$out/ir_list_before_drags.png"

# Within the viewport's 20-pixel scrolling border at the right of the rows' view (the
# rows' scroll bar lies right of it), over the preset slots the list shows at the top.
edge_x=$((wx + 975))
preset_y=$((wy + 300))
xdotool mousemove "$pool_entry_x" "$pool_entry_y" mousedown 1
steps=20
for i in $(seq 1 $steps); do
    xdotool mousemove $((pool_entry_x + (edge_x - pool_entry_x) * i / steps)) $((pool_entry_y + (preset_y - pool_entry_y) * i / steps))
    sleep 0.05
done
for i in $(seq 1 10); do
    xdotool mousemove "$edge_x" $((preset_y + (i % 2) * 4))
    sleep 0.05
done
import -window root -crop "$header_crop" "$work/header_during.png"
[[ -z "$out" ]] || import -window root "$out/ir_list_drag_along_the_edge_held.png"
xdotool mousemove $((wx + 400)) "$preset_y"
sleep 0.05
xdotool mousemove $((wx + 402)) "$preset_y" mouseup 1
# A pointer that moves on over the list after the drag.
xdotool mousemove $((wx + 400)) $((preset_y + 40)) mousemove $((wx + 400)) $((preset_y + 60))
[[ "$(file_pixels "$work/header_during.png")" == "$header_before" ]] || fail header "the header moved during the drag"
if ! wait_for_pixels "$header_crop" "$header_before"; then
    fail header "the header does not show what it showed before the drag"
else
    echo "ok   header"
fi
[[ -z "$out" ]] || import -window root "$out/ir_list_drag_along_the_edge_after.png"

# --- question and vanish: drags from another program over a user slot.
# 17 notches of the wheel put slot 052 (named by the pedal) under the pointer at 440 pixels
# below the window's top; X delivers them before any later click.
list_x=$((wx + 340))
named_y=$((wy + 440))
xdotool mousemove "$list_x" "$named_y"
rows_top=$(crop_pixels "$list_crop")
xdotool click --repeat 17 --delay 20 5
wait_for_change "$list_crop" "$rows_top" || { echo "the list never scrolled"; cat "$work/app.log"; exit 1; }
# The named slot selected: the one the question would delete.
xdotool click 1
wait_for_change "$list_crop" "$settled" || { echo "the clicked slot never showed selected"; cat "$work/app.log"; exit 1; }
# Slot 055, three rows lower: below the question, which stands over the middle of the list.
# Its row and the next are where a drop frame would show (the question, once gone, leaves
# the rows it covered drawn again, with their text's edges a shade apart).
slot_x=$((wx + 500))
slot_y=$((named_y + 3 * 56))
slot_crop="960x112+$wx+$((slot_y - 28))"
slot_before=$(crop_pixels "$slot_crop")
over_slot=("$((slot_x + 300)),$((slot_y - 60))" "$((slot_x + 100)),$((slot_y - 10))" "$slot_x,$slot_y")

for name in vanish question; do
    if [[ $name == question ]]; then
        xdotool mousemove "$list_x" "$named_y" click 3
        wait_until "the context menu" "$step_wait" menu_open || { echo "FAIL $name: the context menu never showed"; cat "$work/app.log"; exit 1; }
        # The menu holds the keyboard: its one item, "Delete".
        xdotool key Down Return
        wait_for_questions 1 || { echo "FAIL $name: the delete question never showed"; cat "$work/app.log"; exit 1; }
        ending=drop
    else
        ending=vanish
    fi
    python3 "$here/xdnd_drag.py" --held "import -window root $work/held_screen.png" \
        "${over_slot[@]}" "$ending" "$work/Desktop/Second Room.wav" >/dev/null || true
    if [[ $name == question ]]; then
        xdotool key Escape
        wait_for_questions 0 || { echo "FAIL $name: the delete question never went"; cat "$work/app.log"; exit 1; }
    fi
    # A pointer that moves on over the list after the drag, below the slots that matter.
    xdotool mousemove "$slot_x" $((slot_y + 100)) mousemove "$slot_x" $((slot_y + 110))
    [[ -z "$out" ]] || cp "$work/held_screen.png" "$out/ir_list_drag_${name}_held.png"
    held_slot=$(convert "$work/held_screen.png" -crop "$slot_crop" -depth 8 rgb:- | md5sum | cut -d' ' -f1)
    if [[ $name == vanish && "$held_slot" == "$slot_before" ]]; then
        fail "$name" "the list showed no drop frame while the drag was held over it (the case tests nothing)"
    elif [[ $name == question && "$held_slot" != "$slot_before" ]]; then
        fail "$name" "the list showed a drop frame while the question blocked it"
    elif wait_for_pixels "$slot_crop" "$slot_before"; then
        echo "ok   $name"
    else
        fail "$name" "the slot's rows do not show what they showed before the drag"
    fi
    [[ -z "$out" ]] || import -window root "$out/ir_list_drag_${name}_after.png"
done
quit_application || exit 1
[[ $failures == 0 ]] || { echo "$failures checks failed"; exit 1; }
echo "the list's header stayed in place and its drop frame went with every end of a drag"
