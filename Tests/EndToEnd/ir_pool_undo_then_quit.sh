#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server and, as a user
# would: drops "Good Hall.wav" on the IR pool from a drag source of its own (xdnd_drag.py),
# right-clicks the new entry and chooses "Undo", drops "Second Room.wav", and quits. The
# undone step is then one that only a redo could bring back: the quit must leave nothing of
# it for the end of the program (a sanitizer build reports leaked objects there, and a
# file removed then lands after the pool has cleared its parking folder). Passes when the
# application exits with status 0 and prints no leak, assertion, sanitizer or runtime report,
# and the pool holds "Second Room" alone.
#
#   ir_pool_undo_then_quit.sh <application binary> [<output folder for screenshots>]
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

start_private_display 380 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

home="$work/home"
mkdir -p "$home" "$work/Desktop"
sox -n -r 48000 -b 24 -c 1 "$work/Desktop/Good Hall.wav" synth 0.3 sine 440
sox -n -r 48000 -b 24 -c 1 "$work/Desktop/Second Room.wav" synth 0.2 sine 660
pool_folder="$home/Documents/Quorva for PX-70QR+/ImpulseResponses"

start_application "$home" || { echo "the pedal never connected:"; cat "$work/app.log"; exit 1; }
if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
    echo "the window was never shown"; cat "$work/app.log"; exit 1
fi

# Waits until the pool's folder holds exactly the WAV files matching the patterns given.
wait_for_pool_files() {
    have=""
    wait_until "the IR pool's folder holding [$*]" "$step_wait" pool_files_are "$*" && return 0
    echo "the IR pool's folder holds [$have], not [$*]"
    return 1
}
pool_files_are() {
    have=$(cd "$pool_folder" 2>/dev/null && ls -- *.wav 2>/dev/null | sed 's/-[0-9]*\.wav$//' | sort | paste -sd, || true)
    [[ "$have" == "$1" ]]
}

# The middle of the pool's first entry, on the page's right (the pool's tree begins 171
# pixels below the window's top; entries are 26 pixels high).
entry_x=$((wx + 1140))
entry_y=$((wy + 171 + 13))

python3 "$here/xdnd_drag.py" "$((entry_x - 40)),$((entry_y + 60))" "$entry_x,$((entry_y + 40))" drop "$work/Desktop/Good Hall.wav"
wait_for_pool_files "Good Hall" || { cat "$work/app.log"; exit 1; }

xdotool mousemove "$entry_x" "$entry_y" click 3
# The context menu is open once its window is there; it holds the keyboard from then on.
menu_open() { xwininfo -root -tree 2>/dev/null | grep -q '"menu": ("Quorva for PX-70QR+"'; }
wait_until "the context menu" "$step_wait" menu_open || { echo "the pool entry's context menu never showed"; cat "$work/app.log"; exit 1; }
# Rename, Delete, Undo: the third.
[[ -z "$out" ]] || import -window root "$out/ir_pool_menu_before_undo.png"
xdotool key Down Down Down Return
wait_for_pool_files "" || { cat "$work/app.log"; exit 1; }

python3 "$here/xdnd_drag.py" "$((entry_x - 40)),$((entry_y + 60))" "$entry_x,$((entry_y + 40))" drop "$work/Desktop/Second Room.wav"
wait_for_pool_files "Second Room" || { cat "$work/app.log"; exit 1; }
[[ -z "$out" ]] || import -window root "$out/ir_pool_after_undo_and_drop.png"

quit_application || exit 1
if grep -q "Leaked objects\|JUCE Assertion\|Sanitizer\|runtime error" "$work/app.log"; then
    echo "a leak, assertion, sanitizer or runtime report at the end:"; cat "$work/app.log"; exit 1
fi
echo "the undone drop left nothing behind at the quit"
