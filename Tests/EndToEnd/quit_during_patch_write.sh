#!/usr/bin/env bash
# The real application on the virtual pedal, quitting while the pedal's patch memory is
# being written (the test build's slow patch write, 4 s on the pedal), the quit started
# by a SIGTERM or from the window (Ctrl+Q or the close button, then the SIGTERM of a system
# shutdown):
#  - one SIGTERM: the quit waits for the write, so the pedal is never left half written,
#    and the process then ends with status 0; a SIGTERM after a quit from the window joins
#    that quit the same way;
#  - a second SIGTERM while that quit waits ends the process at once, by the signal.
#
#   quit_during_patch_write.sh <application binary>
set -euo pipefail
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }
app=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=private_display.sh
source "$here/private_display.sh"
make_scratch_cleaned_on_exit

start_private_display 380 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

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

asked() { grep -c "Quit test hook: quit asked" "$work/app.log" || true; }

# Waits until the main content has been asked to quit `count` times (the hook's lines),
# checking every 0.1 s up to 10 s; fails at once when the application has ended.
wait_for_asked() { # <count>
    for _ in $(seq 100); do
        (( $(asked) >= $1 )) && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Line number in the log of the n-th line that matches `pattern`; empty when there is none.
line_of() { # <pattern> <n>
    grep -n "$1" "$work/app.log" | sed -n "$2p" | cut -d: -f1
}

# Quits from the window as a person does: Ctrl+Q (the Quit command's key) typed into it, or
# its close button (the window manager's close request).
quit_from_window() { # ctrl+q | close
    local id
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"Quorva for PX-70QR\+"/ { print $1; exit }')
    [[ -n "$id" ]] || return 1
    case $1 in
        ctrl+q) xdotool windowfocus --sync "$id" && xdotool key ctrl+q ;;
        close) python3 "$here/close_request.py" "$id" ;;
    esac
}

failed=0

# One case: the quit started by <how> (signal: a SIGTERM; ctrl+q or close: from the window,
# then a SIGTERM that joins it) while the write runs, then <more> further SIGTERMs (0 or 1).
run_case() { # <how> <more>
    local how=$1 more=$2 name sent ended signal_line ended_line
    name="$how, then $more more SIGTERM"
    launch
    wait_for "Slow patch write started" 600 || { echo "$name: the slow patch write never started"; cat "$work/app.log"; failed=1; return; }
    if [[ $how != signal ]]; then
        if ! quit_from_window "$how" || ! wait_for_asked 1; then
            echo "$name: the window's $how never asked for the quit"; cat "$work/app.log"
            failed=1; kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; return
        fi
    fi
    local before
    before=$(asked)
    kill -TERM "$pid"
    sent=$(now_ms)
    # The signal asks the main content to quit: it started the quit, or joined the one under way.
    if ! wait_for_asked $((before + 1)); then
        if kill -0 "$pid" 2>/dev/null; then
            echo "$name: the SIGTERM never asked for the quit"
        else
            wait "$pid" && status=0 || status=$?
            echo "$name: the first SIGTERM ended the process (status $status) before the patch write had ended"
            cat "$work/app.log"
        fi
        failed=1; kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; return
    fi
    signal_line=$(line_of "Quit test hook: quit asked" $((before + 1)))

    if [[ $more == 1 ]]; then
        if grep -q "Slow patch write ended" "$work/app.log"; then
            echo "$name: the write had ended before the second SIGTERM: nothing was tested"; failed=1
        fi
        kill -TERM "$pid"
        sent=$(now_ms)
        # "At once": a second at most, where it takes a few milliseconds.
        if ! wait_for_end 10; then
            echo "$name: still running 1 s after the second SIGTERM"; kill -KILL "$pid"; wait "$pid" || true; failed=1
        else
            ended=$(now_ms)
            if [[ $status != 143 ]]; then echo "$name: exit status $status, not ended by the signal"; failed=1; fi
            echo "$name: ended $((ended - sent)) ms after the second SIGTERM"
        fi
        pid=""
        return
    fi

    if ! wait_for_end 300; then
        echo "$name: still running 30 s after the SIGTERM"; kill -KILL "$pid"; wait "$pid" || true; failed=1; pid=""; return
    fi
    ended=$(now_ms)
    pid=""
    # The pedal's word on the write, which the hook reports once the write has ended.
    if ! grep -q "Slow patch write ended: written; the pedal's slot 0 holds the patch sent" "$work/app.log"; then
        echo "$name: the write did not end whole:"; cat "$work/app.log"; failed=1
    fi
    ended_line=$(line_of "Slow patch write ended" 1)
    if [[ -n "$ended_line" ]] && (( ended_line < signal_line )); then
        echo "$name: the write had ended before the SIGTERM was taken: nothing was tested"; failed=1
    fi
    if [[ $status != 0 ]]; then echo "$name: exit status $status"; failed=1; fi
    echo "$name: ended $((ended - sent)) ms after the SIGTERM, once the write had ended"
}

for how in signal ctrl+q close; do
    for more in 0 1; do
        run_case "$how" "$more"
    done
done
exit $failed
