#!/usr/bin/env bash
# The real application on the virtual pedal takes an X event that a round trip of its own
# read off the X connection, with nothing sent after it: a close request, and Ctrl+Q.
#
# The test build holds the message thread (QUORVA_TEST_X_ROUND_TRIP); the event is sent
# while it is held, and then the thread makes one round trip to the X server, which reads
# the event into Xlib's queue and leaves the socket empty, as a sync when a menu goes or a
# property read does. The application must then end on its own, with nothing more sent to
# it.
#
#   x_events_after_round_trip.sh <application binary>
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 460 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

log="$work/app.log"
fifo="$work/round_trip"
mkfifo "$fifo"

failures=0
fail() { echo "FAIL ($case): $*"; echo "--- application output:"; cat "$log"; failures=$((failures + 1)); }
# A write to the FIFO, bounded in case the application has gone.
tell() { timeout 10 sh -c 'printf %s "$1" >"$2"' sh "$1" "$fifo" || true; }
stop() { tell g; kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }

for case in close-request ctrl-q; do
    rm -rf "$work/home"
    mkdir -p "$work/home"
    # Started again while another test's application holds the one instance.
    if ! QUORVA_TEST_X_ROUND_TRIP="$fifo" NO_AT_BRIDGE=1 start_application "$work/home" || ! find_window; then
        fail "the application never showed its window connected"; stop; continue
    fi
    if [[ $case == ctrl-q ]]; then
        # Keys go to the window under the pointer on a server without a window manager.
        xdotool mousemove $((wx + 300)) $((wy + 200))
    fi

    tell h
    if ! wait_until "the message thread held" "$step_wait" logged "X round trip: held"; then
        fail "the message thread was never held"; stop; continue
    fi
    case $case in
        # Both close their connection to the server, which waits until it has taken what
        # they sent.
        close-request) python3 "$here/close_request.py" "$wid" ;;
        ctrl-q) xdotool key ctrl+q ;;
    esac
    tell g
    if ! wait_until "the round trip's end" "$step_wait" logged "X round trip: done"; then
        fail "the round trip never ended"; stop; continue
    fi
    done_line=$(grep "X round trip: done" "$log" | head -n 1)
    if ! grep -q "; [1-9][0-9]* events in Xlib's queue, 0 bytes unread" <<<"$done_line"; then
        fail "the round trip did not leave the event waiting in Xlib's queue: $done_line"; stop; continue
    fi

    # Nothing more is sent: the application ends on what it has, or not at all.
    if ! wait_until "the application's end after the round trip" "$quit_wait" gone "$pid"; then
        fail "still running $quit_wait s after the round trip ($done_line)"; stop; continue
    fi
    status=0
    wait "$pid" || status=$?
    if [[ $status != 0 ]]; then
        fail "exit status $status"
    elif grep -q "ERROR: AddressSanitizer\|runtime error:\|ThreadSanitizer" "$log"; then
        fail "a sanitizer report"
    else
        echo "$case: taken from Xlib's queue after the round trip ($done_line); exit status 0"
    fi
done

[[ $failures == 0 ]] || exit 1
