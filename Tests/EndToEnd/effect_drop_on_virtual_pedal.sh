#!/usr/bin/env bash
# Starts the real application (a test build) on the virtual pedal under a private X server
# with its Effect page hook: the page shows, its pool offers modules the pedal lacks. Drags
# the "Spring" module from the pool onto the device effect list with xdotool, as a person
# would with the mouse, and passes when the list shows its row. Screenshots of the page
# before and after go to the output folder.
#
#   effect_drop_on_virtual_pedal.sh <application binary> <output folder for the screenshots>
set -euo pipefail
app=$1
out=$2
mkdir -p "$out"
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 322
xpid=$XVFB_PID
display=$DISPLAY_NUMBER

mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME= DISPLAY="$display" QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 \
    QUORVA_TEST_EFFECT_PAGE=1 "$app" >"$work/app.log" 2>&1 &
pid=$!

wait_until "the Effect page ready" "$start_wait" logged "^Effect page ready$" || { echo "the Effect page never got ready:"; cat "$work/app.log"; exit 1; }
if grep -q "^Effect row: Spring " "$work/app.log"; then
    echo "the list shows the module before it was dropped:"; cat "$work/app.log"; exit 1
fi
DISPLAY="$display" import -window root "$out/effect_page_before_drop.png"

read -r from_x from_y < <(sed -n 's/^Effect pool item: Spring at \([0-9-]*\) \([0-9-]*\)$/\1 \2/p' "$work/app.log" | tail -1)
read -r to_x to_y < <(sed -n 's/^Effect list at \([0-9-]*\) \([0-9-]*\)$/\1 \2/p' "$work/app.log" | tail -1)
[[ -n "${from_x:-}" && -n "${to_x:-}" ]] || { echo "no positions reported:"; cat "$work/app.log"; exit 1; }

# Press on the pool item, move in steps (a drag starts after a few pixels), release over the
# list.
export DISPLAY=$display
xdotool mousemove "$from_x" "$from_y"
sleep 0.3
xdotool mousedown 1
sleep 0.2
steps=20
for i in $(seq 1 $steps); do
    xdotool mousemove $((from_x + (to_x - from_x) * i / steps)) $((from_y + (to_y - from_y) * i / steps))
    sleep 0.05
done
sleep 0.3
xdotool mouseup 1

wait_until "the dropped module's row" "$step_wait" logged "^Effect row: Spring \[0\]$" || { echo "the list never showed the dropped module:"; cat "$work/app.log"; exit 1; }
sleep 0.5 # the waiting window closes and the list repaints
import -window root "$out/effect_page_after_drop.png"

quit_application || exit 1
echo "dropped Spring onto the effect list; screenshots in $out"
