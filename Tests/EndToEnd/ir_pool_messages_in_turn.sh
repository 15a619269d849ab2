#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server (no window
# manager) and drops two files named like WAV files that the IR pool refuses for different reasons on it,
# from a drag source of its own (xdnd_drag.py): an empty file and a text file named like a
# WAV file, refused for the same reason whenever they were written (a WAV cut short is told
# as still being written moments after its last write and as cut short once it has rested,
# which a slow start would decide). Each reason
# is told; the messages open one at a time, and the one shown answers its own OK: the first
# a click on its OK button, the next the Return key. Screenshots of each message go to the
# output folder when one is given.
#
#   ir_pool_messages_in_turn.sh <application binary> [<output folder for screenshots>]
set -euo pipefail
app=$1
out=${2:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
# shellcheck source=app_windows.sh
source "$here/app_windows.sh"
make_scratch_cleaned_on_exit

start_private_display 420 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER

home="$work/home"
mkdir -p "$home" "$work/Desktop"
: >"$work/Desktop/Zero Length.wav"
printf 'Mic placement for the cab, take 3\n' >"$work/Desktop/Notes Text.wav"

start_application "$home" || { echo "the pedal never connected:"; cat "$work/app.log"; exit 1; }
if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
    echo "the window was never shown"; cat "$work/app.log"; exit 1
fi

# Waits until `count` message windows (or, with "+", at least that many) are on the
# screen.
wait_for_messages() { # <count> [+]
    wait_until "$1${2:-} messages" "$step_wait" messages_are "$@"
}
messages_are() {
    local now
    now=$(count_messages)
    [[ $now == "$1" || ( -n ${2:-} && $now -gt $1 ) ]]
}
fail() { echo "FAIL: $1"; [[ -z "$out" ]] || import -window root "$out/ir_pool_messages_failure.png"; exit 1; }

drop_on_pool "$work/Desktop/Zero Length.wav" "$work/Desktop/Notes Text.wav"

wait_for_messages 1 + || fail "no message came"
[[ $(count_messages) == 1 ]] || fail "$(count_messages) messages are open at once"
first=$(messages)
[[ -z "$out" ]] || import -window root "$out/ir_pool_first_message.png"

# The OK button is centred at the bottom of the message: 44 by 26 pixels, 42 from its end.
info=$(xwininfo -id "$first")
x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
w=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
h=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
xdotool mousemove "$((x + w / 2))" "$((y + h - 29))" click 1

# The first goes and the second comes in its place.
now=""
another_message() { now=$(messages | head -1); [[ -n "$now" && "$now" != "$first" ]]; }
wait_until "the second message in the first's place" "$step_wait" another_message || fail "the click on the first message's OK did not close it, or no second message came"
[[ $(count_messages) == 1 ]] || fail "$(count_messages) messages are open after the first was answered"
[[ -z "$out" ]] || import -window root "$out/ir_pool_second_message.png"

xdotool key Return
wait_for_messages 0 || fail "Return did not close the second message"

quit_application || exit 1
echo "the drop's messages came one at a time, each answering its own OK"
