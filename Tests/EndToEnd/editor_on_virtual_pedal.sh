#!/usr/bin/env bash
# Starts the real application (a test build) on the virtual pedal under a private X server.
# It starts on the IR page, connected; the Editor page hook then clicks the navigation bar's
# Editor button and reports where knob 0 of the first pedal is. The knob is turned with
# xdotool, as a person would with the mouse, and the test passes when the virtual pedal's
# edit buffer, which the other hook writes to a file, holds the value the knob sent, and the
# application quits cleanly. Screenshots of the IR page and of the Editor page before and
# after the turn go to the output folder.
#
#   editor_on_virtual_pedal.sh <application binary> <output folder for the screenshots>
set -euo pipefail
app=$1
out=$2
mkdir -p "$out"
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 384
xpid=$XVFB_PID
display=$DISPLAY_NUMBER

buffer="$work/edit_buffer.txt"
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME= DISPLAY="$display" QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 \
    QUORVA_TEST_EDITOR_PAGE=1 QUORVA_TEST_EDIT_BUFFER="$buffer" "$app" >"$work/app.log" 2>&1 &
pid=$!

fail() {
    echo "$1"; echo "--- application log:"; cat "$work/app.log"
    [[ -f "$buffer" ]] && { echo "--- edit buffer:"; cat "$buffer"; }
    exit 1
}

# One value of the edit buffer as the pedal holds it: slot $1, value index $2, from the
# hook's file or the copy $3.
buffer_value() {
    local file=${3:-$buffer}
    [[ -f "$file" ]] || return 0
    awk -v slot="slot $1:" -v index_="$2" '$1 " " $2 == slot { print $(3 + index_) }' "$file"
}

# The pedal's own connect pause is 5 s; the whole handshake follows it. The hook reads the
# pedal's patches once it is connected and clicks the Editor button two seconds later, so
# the IR page shows until then: its picture is taken then, unless a busy machine let the
# click come first (it is only a picture; the hook says whether the Editor page was hidden).
wait_until "the pedal connected" "$start_wait" logged "Device state: Connected" || fail "the pedal never connected"
if logged "^Editor test hook: the Editor page is"; then
    echo "the hook clicked before the IR page's picture was taken: no picture of it"
else
    DISPLAY="$display" import -window root "$out/editor_ir_page_connected.png"
fi
wait_until "the hook's click on the Editor button" "$start_wait" logged "^Editor test hook: the Editor page is" \
    || fail "the hook never clicked the Editor button"
logged "^Editor test hook: the Editor page is hidden; clicking the Editor button$" \
    || fail "the Editor page was showing before its button was clicked"

wait_until "the Editor page ready" "$start_wait" logged "^Editor page ready$" || fail "the Editor page never showed its pedals"
sleep 0.5 # the page paints its pedals
export DISPLAY=$display
import -window root "$out/editor_before_knob_turn.png"
[[ -f "$buffer" ]] && cp "$buffer" "$work/edit_buffer_before.txt"

knob_reports() { grep -c "^Editor knob 0 sent " "$work/app.log" || true; }
knob_reported_more() { (( $(knob_reports) > reports )); }

# The knob follows vertical drags: up turns it up. Turn it away from the end it is nearer.
# A gesture that reaches a window still busy painting, or a knob the page replaced, is
# made again, at the position last reported, up to three times; each report may take its
# time on a loaded machine.
turned=false
for attempt in 1 2 3; do
    read -r knob_x knob_y position < <(sed -n \
        's/^Editor knob 0 of pedal 0 at \([0-9-]*\) \([0-9-]*\) position \([0-9.]*\)$/\1 \2 \3/p' "$work/app.log" | tail -1)
    [[ -n "${knob_x:-}" ]] || fail "no knob position reported"
    if [[ -z "${step:-}" ]]; then
        if awk -v p="$position" 'BEGIN { exit !(p < 0.5) }'; then step=-4; else step=4; fi
    fi
    reports=$(knob_reports)
    xdotool mousemove "$knob_x" "$knob_y"
    sleep 0.3
    xdotool mousedown 1
    for i in $(seq 1 12); do
        xdotool mousemove "$knob_x" $((knob_y + step * i))
        sleep 0.05
    done
    sleep 0.2
    xdotool mouseup 1
    if wait_until "attempt $attempt: the knob's report of the drag" "$step_wait" knob_reported_more; then
        turned=true
        break
    fi
    gone "$pid" && fail "the application ended during the turn"
done
$turned || fail "the knob reported no drag"
read -r sent slot index < <(sed -n \
    's/^Editor knob 0 sent \([0-9]*\) to slot \([0-9]*\) value \([0-9]*\)$/\1 \2 \3/p' "$work/app.log" | tail -1)
[[ -n "${sent:-}" ]] || fail "the knob's report names no plain parameter"
before=$(buffer_value "$slot" "$index" "$work/edit_buffer_before.txt")
[[ -n "$before" ]] || fail "the edit buffer was never written before the turn"
[[ "$before" != "$sent" ]] || fail "the knob sent $sent, the value it had before the turn"

held=""
buffer_holds_sent() { held=$(buffer_value "$slot" "$index"); [[ "$held" == "$sent" ]]; }
wait_until "the sent value in the edit buffer" "$step_wait" buffer_holds_sent || fail "the knob sent $sent, but the pedal's edit buffer holds ${held:-nothing} (slot $slot, value $index)"
sleep 0.3 # the pedal's read-out repaints
import -window root "$out/editor_after_knob_turn.png"

quit_application || exit 1
echo "knob 0 of the first pedal sent $sent; the edit buffer holds it; screenshots in $out"
