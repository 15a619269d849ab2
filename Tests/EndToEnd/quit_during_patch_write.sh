#!/usr/bin/env bash
# The real application on the virtual pedal, quitting while the pedal's patch memory is
# being written (the test build's slow patch write, 4 s on the pedal):
#  - one SIGTERM: the process waits for the write, so the pedal is never left half
#    written, and then ends with status 0;
#  - a second SIGTERM while that quit waits ends the process at once, by the signal.
#
#   quit_during_patch_write.sh <application binary>
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=private_display.sh
source "$here/private_display.sh"
make_scratch_cleaned_on_exit

start_private_display 380
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER

write_ms=4000

launch() {
    rm -rf "$work/home"
    mkdir -p "$work/home"
    : >"$work/app.log"
    env HOME="$work/home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 NO_AT_BRIDGE=1 \
        QUORVA_TEST_SLOW_PATCH_WRITE=$write_ms \
        "$app" >"$work/app.log" 2>&1 &
    pid=$!
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Waits up to `tries` tenths of a second for the application to end; sets `status`.
wait_for_end() { # <tries>
    for _ in $(seq "$1"); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then return 1; fi
    status=0
    wait "$pid" || status=$?
    return 0
}

failed=0

# One SIGTERM during the write: the quit waits for it, then ends cleanly.
launch
wait_for "Slow patch write started" 600 || { echo "the slow patch write never started"; cat "$work/app.log"; exit 1; }
kill -TERM "$pid"
sent=$(now_ms)
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
    echo "one SIGTERM: the process ended before the patch write had ended"; cat "$work/app.log"; failed=1
elif ! wait_for_end 300; then
    echo "one SIGTERM: still running 30 s later"; kill -KILL "$pid"; wait "$pid" || true; failed=1
else
    ended=$(now_ms)
    if ! grep -q "Slow patch write ended" "$work/app.log"; then echo "one SIGTERM: the write was cut short"; failed=1; fi
    if [[ $status != 0 ]]; then echo "one SIGTERM: exit status $status"; failed=1; fi
    echo "one SIGTERM: ended $((ended - sent)) ms after it, once the write had ended"
fi
pid=""

# A second SIGTERM while the quit waits for the write: the process ends at once.
launch
wait_for "Slow patch write started" 600 || { echo "the slow patch write never started"; cat "$work/app.log"; exit 1; }
kill -TERM "$pid"
sleep 0.5
if ! kill -0 "$pid" 2>/dev/null; then
    echo "two SIGTERMs: the first one did not wait for the write"; failed=1
else
    kill -TERM "$pid"
    sent=$(now_ms)
    # "At once": a second at most, where it takes a few milliseconds.
    if ! wait_for_end 10; then
        echo "two SIGTERMs: still running 1 s after the second"; kill -KILL "$pid"; wait "$pid" || true; failed=1
    else
        ended=$(now_ms)
        if [[ $status != 143 ]]; then echo "two SIGTERMs: exit status $status, not ended by the signal"; failed=1; fi
        echo "two SIGTERMs: ended $((ended - sent)) ms after the second"
    fi
fi
pid=""
exit $failed
