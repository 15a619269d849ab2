#!/usr/bin/env bash
# Starts the real application (a test build) on the virtual pedal under a private X server
# and has its IR list import a WAV file made by sox into the slot numbered 051 (its test
# hook drops the file two seconds after the pedal connects). Passes when the application
# reports the slot named after the file; screenshots of the IR page before and after go to
# the output folder.
#
#   ir_import_on_virtual_pedal.sh <application binary> <output folder for the screenshots>
set -euo pipefail
app=$1
out=$2
mkdir -p "$out"

# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 261
xpid=$XVFB_PID
display=$DISPLAY_NUMBER

wav="$work/E2E Hall.wav"
sox -n -r 48000 -b 24 -c 1 "$wav" synth 0.3 sine 440

mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME= DISPLAY="$display" QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 \
    QUORVA_TEST_IR_DROP="50|$wav" "$app" >"$work/app.log" 2>&1 &
pid=$!

wait_until "the pedal connected" "$start_wait" logged "Device state: Connected" || { echo "the pedal never connected:"; cat "$work/app.log"; exit 1; }
DISPLAY="$display" import -window root "$out/ir_page_before_import.png"

wait_until "slot 051 named after the file" "$step_wait" logged "IR slot 051: E2E Hall$" || { echo "slot 051 was never named after the file:"; cat "$work/app.log"; exit 1; }
sleep 0.5 # the list repaints after the rebuild
DISPLAY="$display" import -window root "$out/ir_page_after_import.png"

quit_application || exit 1
echo "imported into slot 051; screenshots in $out"
