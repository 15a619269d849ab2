#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, once per case:
# scrolls the IR slot list with the mouse wheel to the user slots, makes one gesture on a
# named slot with xdotool as a person would (a click, an open rename editor with a name
# typed, an open context menu, a drag from the row to the pool), and quits with Ctrl+Q or
# with the window's close request (WM_DELETE_WINDOW, as a window manager's close button
# sends it). Every case must end with exit status 0 within 10 s, without a sanitizer or
# runtime report, leaving no process behind. Screenshots of each gesture, taken just before
# the quit, go to the output folder when one is given.
#
#   quit_after_ir_list_gestures.sh <application binary> [<output folder for screenshots>]
set -euo pipefail
app=$1
out=${2:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
make_scratch_cleaned_on_exit

start_private_display 340 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

# <gesture> <quit>. An open context menu takes the keyboard, as menus do: Ctrl+Q reaches
# the window only once the menu has closed, so the menu is left by the close request alone.
cases=(
    "click ctrl+q" "click close"
    "rename ctrl+q" "rename close"
    "menu close"
    "drag ctrl+q" "drag close"
)

# A checksum of what the screen shows over the slot list's rows.
list_pixels() {
    import -window root -crop "900x480+$((wx + 10))+$((wy + 160))" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

# Waits until the rows show something other than `before`, and then until two looks in a
# row agree (the application has taken every event sent so far). Sets `settled`.
wait_for_change() {
    local before=$1 now previous=""
    settled=""
    for _ in $(seq 150); do
        kill -0 "$pid" 2>/dev/null || return 1
        now=$(list_pixels)
        if [[ "$now" != "$before" && "$now" == "$previous" ]]; then settled=$now; return 0; fi
        previous=$now
        sleep 0.1
    done
    return 1
}

# The slow pointer moves of a drag: a press, steps (a drag starts after a few pixels), a
# release.
drag() {
    local from_x=$1 from_y=$2 to_x=$3 to_y=$4 steps=20 i
    xdotool mousemove "$from_x" "$from_y" mousedown 1
    for i in $(seq 1 $steps); do
        xdotool mousemove $((from_x + (to_x - from_x) * i / steps)) $((from_y + (to_y - from_y) * i / steps))
        sleep 0.05
    done
    xdotool mouseup 1
}

# Cases to run instead of all, comma-separated ("rename close,drag ctrl+q"), when trying one.
[[ -z "${QUORVA_E2E_CASES:-}" ]] || IFS=, read -r -a cases <<<"$QUORVA_E2E_CASES"
failures=0
n=0
for c in "${cases[@]}"; do
    read -r gesture quit <<<"$c"
    n=$((n + 1))
    home="$work/home$n"
    mkdir -p "$home"
    start_application "$home" || { echo "FAIL $c: the pedal never connected:"; cat "$work/app.log"; exit 1; }
    if ! wait_for_first_paint 0 300 || ! find_window; then
        echo "FAIL $c: the window was never shown"; cat "$work/app.log"; exit 1
    fi
    connected=$(list_pixels)
    # Over the name column, halfway down the rows; the pool lies right of the list.
    row_x=$((wx + 340))
    row_y=$((wy + 440))
    pool_x=$((wx + 1150))
    xdotool mousemove "$row_x" "$row_y"
    # 17 notches put slot 052 (named by the pedal, so it can be renamed) under the pointer.
    xdotool click --repeat 17 --delay 20 5
    wait_for_change "$connected" || { echo "FAIL $c: the list never scrolled"; cat "$work/app.log"; exit 1; }
    scrolled=$settled

    case $gesture in
        click) xdotool click 1 ;;
        rename) xdotool click --repeat 2 --delay 120 1; xdotool type --delay 30 "Quit Test" ;;
        menu) xdotool click 3 ;;
        drag) drag "$row_x" "$row_y" "$pool_x" "$row_y" ;;
    esac
    wait_for_change "$scrolled" || { echo "FAIL $c: the gesture changed nothing on the screen"; cat "$work/app.log"; exit 1; }
    [[ -z "$out" ]] || import -window root "$out/quit_after_$gesture.png"

    below=$(descendants "$pid")
    case $quit in
        ctrl+q) xdotool key ctrl+q ;;
        close) find_window && python3 "$here/close_request.py" "$wid" ;;
    esac
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    verdict=""
    status=0
    if kill -0 "$pid" 2>/dev/null; then
        verdict="did not exit within 10 s of the quit"
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    else
        wait "$pid" || status=$?
        [[ $status == 0 ]] || verdict="exited with status $status"
    fi
    pid=""
    if grep -q "Sanitizer\|runtime error\|pure virtual" "$work/app.log"; then verdict="$verdict; a sanitizer or runtime report"; fi
    for child in $below; do
        if kill -0 "$child" 2>/dev/null; then
            verdict="$verdict; process $child left running"
            kill -KILL "$child" 2>/dev/null || true
        fi
    done
    if [[ -n "$verdict" ]]; then
        echo "FAIL $c: $verdict"
        cat "$work/app.log"
        failures=$((failures + 1))
    else
        echo "ok   $c"
    fi
done

[[ $failures == 0 ]] || { echo "$failures of ${#cases[@]} cases failed"; exit 1; }
echo "all ${#cases[@]} cases quit cleanly"
