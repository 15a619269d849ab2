#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, waits until it
# reports the pedal connected, takes a screenshot, checks that no process runs below it
# (the News page, hidden, starts no browser engine), asks it to quit as the system does
# (SIGTERM) and checks that it exits cleanly.
#
#   app_on_virtual_pedal.sh <application binary> <output folder for the screenshot>
set -euo pipefail
app=$1
out=$2
mkdir -p "$out"

# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 200
xpid=$XVFB_PID
display=$DISPLAY_NUMBER

mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME= DISPLAY="$display" QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 \
    "$app" >"$work/app.log" 2>&1 &
pid=$!

# The pedal's own connect pause is 5 s; the whole handshake follows it.
if ! wait_until "the pedal connected" "$start_wait" logged "Device state: Connected"; then
    echo "the application never reported the pedal connected:"; cat "$work/app.log"; exit 1
fi

DISPLAY="$display" import -window root "$out/app_connected.png"
[[ -s "$out/app_connected.png" ]] || { echo "no screenshot"; exit 1; }

below=$(descendants "$pid")
count=$(grep -c . <<<"$below" || true)
if [[ $count != 0 ]]; then
    echo "$count processes run below the application while the News page is hidden:"
    # shellcheck disable=SC2086
    ps -o pid,ppid,args -p $(echo $below | tr ' ' ','); exit 1
fi

quit_application || exit 1
echo "connected, screenshot in $out/app_connected.png, quit cleanly"
