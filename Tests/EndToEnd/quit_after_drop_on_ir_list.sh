#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, once per case,
# drops six WAV files made by sox (one larger than a slot takes) on user slot 055 from
# another program over the X drag-and-drop protocol (xdnd_drag.py), and asks the window to
# close (WM_DELETE_WINDOW, as a window manager's close button does). The drag source ends
# its drag as soon as the drop has gone out, without waiting for the drop's end, and then
# either leaves the display alone ("busy": the application's requests for the files wait)
# or goes on answering requests for the files ("serve") until the test ends it.
#
# Cases, each an order that a busy machine can bring about ("<moment> <source>"):
#   with-drop busy       the close request and the drop reach the application together: it
#                        is stopped (SIGSTOP) while the source drops and the request is
#                        sent, so it reads both in one go
#   soon-after busy      the close request half a second after the drop has gone out
#   soon-after serve     the same, with a source that still answers for its files
#   importing busy       the close request while the import's progress dialog is showing
#   after-import busy    the close request once the import has ended; the progress dialog
#                        must have gone by itself first
# Every case must end with exit status 0 after the close request (waited for up to
# `quit_wait`, a hang detector: idle, the ThreadSanitizer build ends in about 1 s; the
# slowest seen beside one busy process per core is 15 s), without a sanitizer or runtime
# report. A failure prints the test's timeline,
# what the drag source said, and the application's log.
#
#   quit_after_drop_on_ir_list.sh <application binary>
set -euo pipefail
app=$1
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit
drag_pid=""
stopped_pid=""
end_helpers() {
    # A stopped application would never see the KILL of the scratch clean-up otherwise.
    if [[ -n "$stopped_pid" ]]; then kill -CONT "$stopped_pid" 2>/dev/null || true; fi
    if [[ -n "$drag_pid" ]]; then kill "$drag_pid" 2>/dev/null || true; wait "$drag_pid" 2>/dev/null || true; fi
    drag_pid=""
    stopped_pid=""
}
trap 'end_helpers; clean_up_scratch' EXIT

started=$(date +%s%N)
# The test's own record of what it did and saw, with milliseconds since it began.
note() { echo "$(( ($(date +%s%N) - started) / 1000000 )) ms: $*" >>"$work/timeline"; }
# Prints a case's failure with everything needed to tell what happened.
report_failure() {
    echo "FAIL $1: $2"
    echo "--- timeline"; cat "$work/timeline" 2>/dev/null || true
    echo "--- drag source"; cat "$work/drag.log" 2>/dev/null || true
    echo "--- application log"; cat "$work/app.log" 2>/dev/null || true
    echo "---"
}

start_private_display 380 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

files=()
for i in 1 2 3; do
    files+=("$work/Drop $i.wav")
    sox -n -r 48000 -b 24 -c 1 "$work/Drop $i.wav" synth 0.3 sine $((300 + 100 * i))
done
# More than a slot takes: the pedal gets its first part.
files+=("$work/Drop Large.wav")
sox -n -r 48000 -b 24 -c 2 "$work/Drop Large.wav" synth 20 sine 200
for i in 4 5; do
    files+=("$work/Drop $i.wav")
    sox -n -r 48000 -b 24 -c 1 "$work/Drop $i.wav" synth 0.3 sine $((300 + 100 * i))
done

cases=("with-drop busy" "soon-after busy" "soon-after serve" "importing busy" "after-import busy")
if [[ -n "${QUORVA_E2E_CASES:-}" ]]; then IFS=, read -r -a cases <<<"$QUORVA_E2E_CASES"; fi

# The number of viewable progress dialogs: titled as the application's and narrower than
# its main window. One look at the window tree per call: the framework destroys a dialog's
# window when the dialog closes, so a listed one is a shown one.
dialogs_shown() {
    xwininfo -root -tree 2>/dev/null \
        | awk 'index($0, "\"Quorva for PX-70QR+\": (") { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, g, "x"); if (g[1] + 0 < 600) n++; break } } END { print n + 0 }'
}

# Waits until the progress dialog is shown (`shown`) or has gone (`gone`), checking every
# 0.02 s; fails at once when the application has ended.
wait_for_dialog() { # shown | gone
    wait_until --every 0.02 "the progress dialog $1" "$step_wait" dialog_is "$1"
}
dialog_is() {
    local count
    count=$(dialogs_shown)
    [[ $1 == shown && $count -gt 0 ]] || [[ $1 == gone && $count -eq 0 ]]
}

# Waits until the drag source says `line` (a whole line of its output); fails when it has
# ended without saying it. The source bounds each answer it waits for by 30 s of its own,
# and says which it missed: it is given the time of a start-up for the few of them.
wait_for_source() { # <line>
    wait_until --every 0.05 "the drag source saying \"$1\"" "$start_wait" source_said_or_ended "$1" &&
        grep -qx "$1" "$work/drag.log"
}
source_said_or_ended() { grep -qx "$1" "$work/drag.log" || gone "$drag_pid"; }

# Whether the application has ended; puts the dialogs into the timeline every 5 s while it
# has not.
ended_noting_dialogs() {
    gone "$pid" && return 0
    if (( SECONDS >= next_note )); then
        note "still running ($(dialogs_shown) progress dialogs showing)"
        next_note=$((SECONDS + 5))
    fi
    return 1
}

failures=0
n=0
for c in "${cases[@]}"; do
    read -r moment source <<<"$c"
    n=$((n + 1))
    home="$work/home$n"
    mkdir -p "$home"
    rm -f "$work/drag.log" "$work/timeline"
    : >"$work/drag.log"
    note "case $c: starting the application"
    start_application "$home" || { report_failure "$c" "the pedal never connected"; exit 1; }
    note "pedal connected"
    if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then report_failure "$c" "the window was never shown"; exit 1; fi
    note "window $wid shown at $wx,$wy"
    # Over the name column; 17 wheel notches there put slot 052 under this point, and so
    # slot 055 three rows (56 pixels each) lower.
    row_x=$((wx + 340))
    xdotool mousemove "$row_x" $((wy + 440))
    xdotool click --repeat 17 --delay 20 5
    slot_y=$((wy + 440 + 3 * 56))
    pool_x=$((wx + 1150))
    path=("$pool_x,$slot_y" "$(( (pool_x + row_x) / 2 )),$slot_y" "$((row_x + 40)),$slot_y" "$row_x,$slot_y")

    held=()
    if [[ $moment == with-drop ]]; then
        # The source stops the application at the drop point, before the drop goes out.
        held=(--held "kill -STOP $pid")
        stopped_pid=$pid
    fi
    note "drag begins ($source)"
    python3 "$here/xdnd_drag.py" "${held[@]}" --after "$source:600" "${path[@]}" drop "${files[@]}" \
        >"$work/drag.log" 2>&1 &
    drag_pid=$!
    verdict=""
    if wait_for_source "drop sent"; then
        note "drop sent"
    else
        verdict="the drag source did not drop"
    fi
    if [[ -z "$verdict" ]]; then
        case $moment in
            soon-after)
                sleep 0.5
                ;;
            importing)
                if wait_for_dialog shown; then note "progress dialog shown"; else verdict="the import's progress dialog never showed"; fi
                ;;
            after-import)
                if wait_for_dialog shown; then note "progress dialog shown"; else verdict="the import's progress dialog never showed"; fi
                if [[ -z "$verdict" ]]; then
                    if wait_for_dialog gone; then note "progress dialog gone"; else verdict="the progress dialog was still showing $step_wait s after it came"; fi
                fi
                ;;
        esac
    fi

    asked=$(date +%s%N)
    python3 "$here/close_request.py" "$wid"
    note "close request sent ($(dialogs_shown) progress dialogs showing)"
    if [[ -n "$stopped_pid" ]]; then kill -CONT "$pid"; stopped_pid=""; note "application let go on"; fi
    # The close request must end the application; a look at the window tree every 5 s puts
    # the dialogs into the timeline.
    next_note=$((SECONDS + 5))
    wait_until "$c: the application's end after the close request" "$quit_wait" ended_noting_dialogs || true
    status=0
    if kill -0 "$pid" 2>/dev/null; then
        note "still running $quit_wait s after the close request ($(dialogs_shown) progress dialogs showing); killed"
        verdict="${verdict:+$verdict; }did not exit within $quit_wait s of the close request"
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    else
        wait "$pid" || status=$?
        note "ended with status $status"
        [[ $status == 0 ]] || verdict="${verdict:+$verdict; }exited with status $status"
    fi
    took=$(( ($(date +%s%N) - asked) / 1000000 ))
    pid=""
    end_helpers
    if grep -q "Sanitizer\|runtime error\|pure virtual" "$work/app.log"; then verdict="${verdict:+$verdict; }a sanitizer or runtime report"; fi
    if [[ -n "$verdict" ]]; then
        report_failure "$c" "$verdict"
        failures=$((failures + 1))
    else
        echo "ok   $c (ended $took ms after the close request, to within 0.1 s)"
    fi
done

[[ $failures == 0 ]] || { echo "$failures of ${#cases[@]} cases failed"; exit 1; }
echo "all ${#cases[@]} cases quit cleanly"
