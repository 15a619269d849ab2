#!/usr/bin/env bash
# The real application on the virtual pedal: the controller's quit thread ends before the
# framework takes its message queue down, however late it gets out of its last post.
#
# The test build holds that thread right after its post (the quit's retry) until this
# script lets it go, through a FIFO; so the retry has run, and the message loop has ended,
# while the thread is still there. The application must wait for the thread before the
# framework's teardown: the script lets the thread go only once the application says which
# of the two comes first, and fails when it is the teardown. Each case quits the
# connected application once: by SIGTERM, and by the window's close request.
#
# A post of ours that is still inside the framework when the loop ends must be out of it
# before the framework's teardown, and refused: the gate of the posts is closed first, and
# waits for it. The test build holds one post inside the gate from the start until this
# script lets it go; the script quits by SIGTERM and lets the post go once the application
# has begun to close the gate, or has gone on without closing it. The application must not
# go past the gate, to the quit thread's join or the teardown, while the post is held.
#
#   quit_thread_before_teardown.sh <application binary>
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 440 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

log="$work/app.log"
hold="$work/hold"

# The number of the first line of the log that matches; empty when none does.
line_of() { { grep -n "$1" "$log" || true; } | head -n 1 | cut -d: -f1; }

# Lets the held thread go: opening the FIFO for writing meets its reader, closing it ends
# the read. Bounded, in case no reader is left.
release() { timeout 10 sh -c ': >"$1"' sh "$hold" || true; }

# Waits until the application ($pid) has ended and reaps it into `status`. Fails when it
# is still running `quit_wait` on.
wait_for_end() { # <what it ends after>
    status=0
    if ! wait_until "the application's end after $1" "$quit_wait" gone "$pid"; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return 1
    fi
    wait "$pid" || status=$?
}

failures=0
fail() { echo "FAIL ($case): $*"; echo "--- application output:"; cat "$log"; failures=$((failures + 1)); }

for case in sigterm close; do
    rm -rf "$work/home" "$hold"
    mkdir -p "$work/home"
    mkfifo "$hold"
    : >"$log"
    env HOME="$work/home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 NO_AT_BRIDGE=1 \
        QUORVA_TEST_HOLD_QUIT_THREAD="$hold" "$app" >"$log" 2>&1 &
    pid=$!

    # The pedal's own connect pause is 5 s; the handshake follows it.
    if ! wait_until "the pedal connected" "$start_wait" logged "Device state: Connected"; then
        fail "the application never reported the pedal connected"; release; kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true; continue
    fi

    case $case in
        sigterm) kill -TERM "$pid" ;;
        close)
            id=$(xwininfo -root -tree 2>/dev/null | awk '/"Quorva for PX-70QR\+"/ { print $1; exit }')
            python3 "$here/close_request.py" "$id" ;;
    esac

    if ! wait_until "the quit thread held after its post" "$step_wait" logged "Quit thread: posted; held"; then
        fail "the quit thread never reached its end"; release; kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true; continue
    fi
    # Whichever the application does first while the thread is held decides.
    wait_until "the join or the teardown" "$step_wait" logged "Application: joining the quit thread\|Application: the framework's teardown follows" || true
    release

    if ! wait_for_end "the quit thread was let go"; then
        fail "still running $quit_wait s after the quit thread was let go"; continue
    fi

    joining=$(line_of "Application: joining the quit thread")
    released=$(line_of "Quit thread: released")
    teardown=$(line_of "Application: the framework's teardown follows")
    if [[ -z "$teardown" ]]; then
        fail "the application never reached its end (status $status)"
    elif [[ -z "$joining" || $joining -gt $teardown ]]; then
        fail "the framework's teardown began while the quit thread was held: nothing waited for it"
    elif [[ -z "$released" || $released -gt $teardown ]]; then
        fail "the framework's teardown began before the quit thread had ended"
    elif [[ $status != 0 ]]; then
        fail "exit status $status"
    elif grep -q "ERROR: AddressSanitizer\|runtime error:\|ThreadSanitizer" "$log"; then
        fail "a sanitizer report"
    else
        echo "$case: the quit thread ended before the framework's teardown; exit status 0"
    fi
done

case=held-post
rm -rf "$work/home" "$hold"
mkdir -p "$work/home"
mkfifo "$hold"
: >"$log"
env HOME="$work/home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 NO_AT_BRIDGE=1 \
    QUORVA_TEST_HOLD_POST="$hold" "$app" >"$log" 2>&1 &
pid=$!
if ! wait_until "the post held in the gate" "$start_wait" logged "Held post: inside the gate; held" ||
    ! wait_until "the pedal connected" "$start_wait" logged "Device state: Connected"; then
    fail "the post was never held in the gate, or the pedal never connected"; release
    kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
else
    kill -TERM "$pid"
    # Closing, the gate waits for the held post; without a gate the application goes on.
    wait_until "the gate closing, the join or the teardown" "$step_wait" \
        logged "Posts' gate: closing\|Application: joining the quit thread\|Application: the framework's teardown follows" || true
    release
    if ! wait_for_end "the held post was let go"; then
        fail "still running $quit_wait s after the held post was let go"
    else
        closing=$(line_of "Posts' gate: closing")
        released=$(line_of "Held post: released")
        joining=$(line_of "Application: joining the quit thread")
        teardown=$(line_of "Application: the framework's teardown follows")
        if [[ -z "$teardown" || -z "$joining" ]]; then
            fail "the application never reached its end (status $status)"
        elif [[ -z "$released" || $released -gt $joining || $released -gt $teardown ]]; then
            fail "the application went on to its end while a post was inside the gate: nothing waited for it"
        elif [[ -z "$closing" || $closing -gt $released ]]; then
            fail "the post was let go before the application began to close the gate"
        elif ! grep -q "Held post: refused" "$log" || grep -q "Held post: ran\|Held post: taken" "$log"; then
            fail "the post held across the end of the loop was not refused"
        elif [[ $status != 0 ]]; then
            fail "exit status $status"
        elif grep -q "ERROR: AddressSanitizer\|runtime error:\|ThreadSanitizer" "$log"; then
            fail "a sanitizer report"
        else
            echo "$case: the gate waited for the post inside it, which was refused; exit status 0"
        fi
    fi
fi

[[ $failures == 0 ]] || exit 1
