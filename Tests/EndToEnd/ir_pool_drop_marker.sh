#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, drops a WAV
# file on the IR pool from a drag source of its own (xdnd_drag.py), and then drags another
# over the pool, where the pool marks the place a drop would land, and ends the drag in
# each way a drag ends without landing there: it leaves over the IR list, it is dropped on
# the header, it leaves the window, its source ends without a word (and the pointer moves
# on over the pool), and it is dropped on the pool while a message box is up (which
# refuses it). After each, what the screen shows of the pool must be what it showed before
# the drag, pixel for pixel: no marker is left. Screenshots of each case, during and after
# the drag, go to the output folder when one is given.
#
#   ir_pool_drop_marker.sh <application binary> [<output folder for screenshots>]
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

start_private_display 400 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

home="$work/home"
mkdir -p "$home" "$work/Desktop"
sox -n -r 48000 -b 24 -c 1 "$work/Desktop/Good Hall.wav" synth 0.3 sine 440
sox -n -r 48000 -b 24 -c 1 "$work/Desktop/Second Room.wav" synth 0.2 sine 660
# Refused by the pool with a message: a file of the kernel behind a WAV file's name.
ln -s /proc/cpuinfo "$work/Desktop/Proc Room.wav"

start_application "$home" || { echo "the pedal never connected:"; cat "$work/app.log"; exit 1; }
if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
    echo "the window was never shown"; cat "$work/app.log"; exit 1
fi

# The pool's column on the page's right, below its title; its first entry begins 171
# pixels below the window's top and is 26 pixels high.
pool_crop="250x480+$((wx + 1020))+$((wy + 160))"
pool_pixels() { import -window root -crop "$pool_crop" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
entry_x=$((wx + 1140))
entry_y=$((wy + 184))
# A path that ends over the pool's first entry, where a drop would go in before it.
over_pool=("$((entry_x - 40)),$((entry_y + 60))" "$entry_x,$((entry_y + 30))" "$entry_x,$((entry_y + 5))")

# Waits until the pool shows `expected` (a checksum).
wait_for_pool() {
    wait_until "the pool as it was before the drag" "$step_wait" pool_shows "$1"
}
pool_shows() { [[ "$(pool_pixels)" == "$1" ]]; }

empty=$(pool_pixels)
python3 "$here/xdnd_drag.py" "${over_pool[@]}" drop "$work/Desktop/Good Hall.wav" >/dev/null
# The pool shows the dropped entry once its file is in the pool's folder and the pool's
# picture, no longer the empty pool's, holds still over three looks in a row.
pool_folder="$home/Documents/Quorva for PX-70QR+/ImpulseResponses"
dropped() { compgen -G "$pool_folder/Good Hall*.wav" >/dev/null; }
before="" same=0
dropped_and_shown() {
    dropped || return 1
    local now
    now=$(pool_pixels)
    if [[ "$now" != "$empty" && "$now" == "$before" ]]; then
        same=$((same + 1))
    else
        same=0
    fi
    before=$now
    ((same >= 2))
}
wait_until "the dropped file in the pool" "$step_wait" dropped_and_shown || { echo "the pool never showed the dropped file"; cat "$work/app.log"; exit 1; }
[[ -z "$out" ]] || import -window root "$out/ir_pool_before_drags.png"

message_shown() { xwininfo -root -tree | grep -q '"Error"'; }
no_message_shown() { ! message_shown; }

# <name> <whether the pool is blocked by a message box> <end of the path> <ending>
cases=(
    "leave_over_the_list no $((wx + 600)),$((wy + 300)) leave"
    "drop_on_the_header no $((wx + 900)),$((wy + 60)) drop"
    "leave_the_window no - leave"
    "source_vanishes no - vanish"
    "refused_while_a_message_box_is_up yes - drop"
)
failures=0
for c in "${cases[@]}"; do
    read -r name blocked end ending <<<"$c"
    if [[ $blocked == yes ]]; then
        python3 "$here/xdnd_drag.py" "${over_pool[@]}" drop "$work/Desktop/Proc Room.wav" >/dev/null
        # The message names the file; it stands in the middle of the window, not over the pool.
        wait_until "the message box" "$step_wait" message_shown || { echo "FAIL $name: no message box"; cat "$work/app.log"; exit 1; }
    fi
    path=("${over_pool[@]}")
    [[ $end == - ]] || path+=("$end")
    held="$work/held.png"
    python3 "$here/xdnd_drag.py" --held "import -window root -crop $pool_crop $held; import -window root $work/held_screen.png" \
        "${path[@]}" "$ending" "$work/Desktop/Second Room.wav" >/dev/null
    # A pointer that moves on over the pool after the drag.
    xdotool mousemove "$entry_x" "$((entry_y + 100))" mousemove "$entry_x" "$((entry_y + 120))"
    verdict=""
    held_pixels=$(convert "$held" -depth 8 rgb:- | md5sum | cut -d' ' -f1)
    if [[ $blocked == no && $end == - && "$held_pixels" == "$before" ]]; then
        verdict="the pool showed no marker while the drag was held over it (the case tests nothing)"
    elif ! wait_for_pool "$before"; then
        verdict="the pool does not show what it showed before the drag"
    fi
    if [[ -n "$out" ]]; then
        cp "$work/held_screen.png" "$out/ir_pool_drag_${name}_held.png"
        import -window root "$out/ir_pool_drag_${name}_after.png"
    fi
    if [[ $blocked == yes ]]; then
        xdotool key Return
        wait_until "the message box gone" "$step_wait" no_message_shown || verdict="${verdict:+$verdict; }Return did not close the message box"
    fi
    if [[ -n "$verdict" ]]; then
        echo "FAIL $name: $verdict"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
done

quit_application || exit 1
[[ $failures == 0 ]] || { echo "$failures of ${#cases[@]} cases failed"; exit 1; }
echo "the pool's drop marker went with every end of a drag"
