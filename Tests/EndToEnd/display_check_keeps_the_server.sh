#!/usr/bin/env bash
# The start's display check must not leave the X server without a client before the
# framework has connected: a server whose last client leaves resets (Xvfb by default, a bare
# xinit or a kiosk session), and the framework's first reply then waits for the reset. So the
# check's connection is to be still open when the framework's arrives, one case each:
#   reset     Xvfb as it comes (resets when its last client leaves);
#   noreset   Xvfb -noreset.
# The server gives each connection the lowest free client slot, and the resource IDs a
# client makes carry its slot: with Xvfb's default of 256 clients, slot N's IDs lie from
# N << 21 on. Nothing else connects before the application does, so its check takes slot 1;
# the framework's connection, which makes the main window, gets slot 2 only while the
# check's is still open. Closed before (or the server reset in between), slot 1 is free again
# and the framework takes it.
# A second start meanwhile meets the first instance and ends before its framework makes a
# window: it closes the check's connection on its way out, by itself and with status 0, and
# the first instance goes on.
#
#   display_check_keeps_the_server.sh <application binary>
set -euo pipefail
app=$1

# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

failures=0
# <case> <more options of Xvfb>
run_case() {
    local case=$1 slot verdict=""
    start_private_display 230 "${@:2}" || exit 1
    xpid=$XVFB_PID
    export DISPLAY=$DISPLAY_NUMBER
    mkdir -p "$work/$case-home"
    start_application "$work/$case-home" || { cat "$work/app.log"; exit 1; }
    find_window || { cat "$work/app.log"; exit 1; }
    slot=$(( wid >> 21 ))
    if (( slot == 1 )); then
        verdict="the main window ($wid) is in the first client's IDs: the framework connected after the check's connection had closed"
    elif (( slot != 2 )); then
        verdict="the main window ($wid) is in client slot $slot, where 2 was expected"
    fi
    local second status=0
    HOME="$work/$case-home" XDG_CONFIG_HOME='' QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 "$app" >"$work/second.log" 2>&1 &
    second=$!
    if wait_until "$case: the second start's end" "$quit_wait" gone "$second"; then
        wait "$second" || status=$?
        (( status == 0 )) || verdict="$verdict; the second start ended with status $status"
    else
        verdict="$verdict; the second start still runs"
        kill -KILL "$second" 2>/dev/null || true
    fi
    xwininfo -id "$wid" >/dev/null 2>&1 || verdict="$verdict; the first instance's window is gone"
    quit_application || verdict="$verdict; no clean quit"
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
    xpid=""
    if [[ -n "$verdict" ]]; then
        echo "FAIL $case: ${verdict#; }"
        failures=$((failures + 1))
    else
        echo "ok   $case: the main window $wid is the second client's"
    fi
}

run_case reset
run_case noreset -noreset
(( failures == 0 ))
