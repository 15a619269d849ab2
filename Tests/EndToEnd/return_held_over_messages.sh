#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, with no window
# manager or with openbox, drops three files on the IR pool that it refuses for three
# reasons (a WAV file cut short, an empty one, a text file named like a WAV file), and holds
# Return down over the first of the three messages, for 1.5 s, as a person leaning on the
# key would: the X server's own auto-repeat repeats it meanwhile. The held key answers that
# message alone; the other two are still to be answered afterwards, one at a time, each by a
# click on its OK. Screenshots go to the output folder when one is given.
#
#   return_held_over_messages.sh <application binary> none|openbox [<output folder>]
set -euo pipefail
app=$1
manager=$2
out=${3:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
for tool in xdotool xev sox; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[[ $manager == none ]] || command -v "$manager" >/dev/null || { echo "$manager is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
# shellcheck source=app_windows.sh
source "$here/app_windows.sh"
make_scratch_cleaned_on_exit

start_private_display 460 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
start_window_manager "$manager"

fail() { echo "FAIL ($manager): $1"; [[ -z "$out" ]] || import -window root "$out/return_held_${manager}_failure.png"; exit 1; }

# The test means something only where the server repeats a held key: xev, a client of its
# own, must hear more than one press of a key held down as long as the test holds Return.
xev -geometry 200x200+0+0 -event keyboard >"$work/xev.log" 2>&1 &
xev_pid=$!
# Focused once it shows: a window manager maps it in its own time, and the server refuses
# the focus to a window not yet viewable.
xev_focused() {
    xev_id=$(xdotool search --onlyvisible --name "Event Tester" 2>/dev/null | head -1)
    [[ -n "$xev_id" ]] && xdotool windowfocus "$xev_id" 2>/dev/null && [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$xev_id" ]]
}
wait_until "xev's window focused" "$step_wait" xev_focused || fail "xev's window never showed or never took the focus"
xdotool keydown Return
sleep 1.5
xdotool keyup Return
xev_heard_release() { grep -q "KeyRelease event" "$work/xev.log"; }
wait_until "xev hearing the key go up" "$step_wait" xev_heard_release || fail "xev heard no release"
kill "$xev_pid" 2>/dev/null || true
wait "$xev_pid" 2>/dev/null || true
presses=$(grep -c "KeyPress event" "$work/xev.log" || true)
(( presses > 1 )) || fail "the X server does not repeat a held key (xev heard $presses press): the test would prove nothing"

home="$work/home"
mkdir -p "$home" "$work/Desktop"
# Half a second of a tone, then cut to its first 5000 bytes, written an hour ago.
sox -n -r 44100 -c 1 -b 16 "$work/Desktop/Cut Take.wav" synth 0.5 sine 440
truncate -s 5000 "$work/Desktop/Cut Take.wav"
touch -d '1 hour ago' "$work/Desktop/Cut Take.wav"
: >"$work/Desktop/Zero Length.wav"
printf 'Mic placement for the cab, take 3\n' >"$work/Desktop/Notes Text.wav"

start_application "$home" || { echo "the pedal never connected:"; cat "$work/app.log"; exit 1; }
if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
    echo "the window was never shown"; cat "$work/app.log"; exit 1
fi

# The one message window open, other than those given, in `now`.
now=""
another_message() { now=$(messages | head -1); [[ -n "$now" && " $* " != *" $now "* ]]; }

drop_on_pool "$work/Desktop/Cut Take.wav" "$work/Desktop/Zero Length.wav" "$work/Desktop/Notes Text.wav"

wait_until "the first message" "$step_wait" another_message || fail "no message came"
first=$now
[[ -z "$out" ]] || import -window root "$out/return_held_${manager}_first.png"
# The keys go to the window with the input focus: the message, focused by the window
# manager or by the application itself.
focused() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$((first))" ]]; }
wait_until "the first message focused" "$step_wait" focused || fail "the first message never took the focus"

xdotool keydown Return
sleep 1.5
xdotool keyup Return

# Every key event went out before the clicks below, and the application reads its events in
# the order the server sent them: whatever the held key answered, it answered before the
# first click is read.
gone_first() { ! messages | grep -qx "$first"; }
wait_until "the first message answered" "$step_wait" gone_first || fail "the held Return did not answer the first message"
answered=("$first")
while true; do
    if ! wait_until "the next message" "$step_wait" another_message "${answered[@]}"; then
        break
    fi
    (( ${#answered[@]} == 1 )) && [[ -n "$out" ]] && import -window root "$out/return_held_${manager}_after.png"
    [[ $(count_messages) == 1 ]] || fail "$(count_messages) messages are open at once"
    info=$(xwininfo -id "$now")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    w=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
    h=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
    # The OK button is centred at the bottom of the message: 44 by 26 pixels, 42 from its end.
    xdotool mousemove "$((x + w / 2))" "$((y + h - 29))" click 1
    answered+=("$now")
    gone_now() { ! messages | grep -qx "$now"; }
    wait_until "the clicked message answered" "$step_wait" gone_now || fail "a click on OK did not answer its message"
    (( ${#answered[@]} < 3 )) || break
done
(( ${#answered[@]} == 3 )) || fail "the held Return answered $((4 - ${#answered[@]})) of the 3 messages; $(( ${#answered[@]} - 1 )) were left for the clicks"
none_left() { [[ $(count_messages) == 0 ]]; }
wait_until "no message left" "$step_wait" none_left || fail "a fourth message came"

quit_application || exit 1
echo "ok ($manager): the held Return answered one message, the other two waited for their clicks"
