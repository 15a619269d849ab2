#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, once per case:
# scrolls the IR slot list with the mouse wheel to the user slots, makes one gesture on a
# slot with xdotool as a person would, waits until the window shows the state the gesture
# leaves, and quits with Ctrl+Q or with the window's close request (WM_DELETE_WINDOW, as a
# window manager's close button sends it). Every case must end with exit status 0 (waited
# for up to `quit_wait`, a hang detector: idle, about a second), without a sanitizer or runtime report,
# leaving no process behind. Screenshots of each gesture, taken just before the quit, go to
# the output folder when one is given.
#
# Each gesture leaves the list to go at quit in its own state, which the case waits for:
#   click   an empty slot clicked: its row selected, the keyboard focus on the list itself
#           (an empty slot's name cannot be edited, so its cell does not take the focus);
#   rename  a named slot's rename editor open, with a name typed: the focus in the editor;
#   menu    an empty slot's context menu open: the menu holds the keyboard;
#   drag    an empty slot pressed, dragged over the pool and released there: its row
#           selected, the focus on the list.
# A list that let its rows ask it for their count while it was half destroyed failed every
# case.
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
run_with_own_instance_lock "$0" "$@"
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
wait_for_change() { # <before>
    settled=""
    previous_look=""
    wait_until "a change of the list's rows" "$step_wait" rows_changed_and_settled "$1"
}
rows_changed_and_settled() {
    local now
    now=$(list_pixels)
    if [[ "$now" != "$1" && "$now" == "$previous_look" ]]; then settled=$now; return 0; fi
    previous_look=$now
    return 1
}

# The IR list's rows, in pixels.
row_height=56

# The colour of one pixel of the screen, as #RRGGBB.
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1 || true
}

# A selected row is framed in orange, its left edge at the list's (and window's) left.
row_selected() {
    [[ "$(pixel $((wx + 1)) "$1")" == "#F6AB6D" ]]
}

# The rename editor writes in black on the row, whose own names are white.
black_in_name_cell() {
    import -window root -crop "600x30+$((wx + 130))+$(($1 - 15))" -depth 8 txt:- 2>/dev/null | grep -c '#000000' || true
}
editor_open() {
    editor_before=$(black_in_name_cell "$1")
    [[ $editor_before -gt 0 ]]
}
editor_text_changed() {
    [[ "$(black_in_name_cell "$1")" != "$editor_before" ]]
}

# A popup menu is a window of the application of its own, titled "menu".
menu_open() {
    xwininfo -root -tree 2>/dev/null | grep -q '"menu": ("Quorva for PX-70QR+"'
}

# Waits until `check` holds; otherwise the case cannot reach its teardown: the test ends,
# saying what never showed.
must_see() { # <what> <check...>
    wait_until "$1" "$step_wait" "${@:2}" && return 0
    echo "FAIL $c: $1 never did"
    [[ -z "$out" ]] || import -window root "$out/quit_after_${gesture}_failed.png"
    cat "$work/app.log"
    exit 1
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
    if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
        echo "FAIL $c: the window was never shown"; cat "$work/app.log"; exit 1
    fi
    connected=$(list_pixels)
    # Over the name column, halfway down the rows; the pool lies right of the list.
    row_x=$((wx + 340))
    named_y=$((wy + 440))
    pool_x=$((wx + 1150))
    xdotool mousemove "$row_x" "$named_y"
    # 17 notches put slot 052 (named by the pedal, so it can be renamed) under the pointer,
    # and slot 053 (empty) one row lower. X delivers the notches before any later click, so
    # the rows under the pointer do not depend on how fast the application takes them.
    xdotool click --repeat 17 --delay 20 5
    wait_for_change "$connected" || { echo "FAIL $c: the list never scrolled"; cat "$work/app.log"; exit 1; }
    empty_y=$((named_y + row_height))

    case $gesture in
        click)
            xdotool mousemove "$row_x" "$empty_y" click 1
            must_see "the clicked row shows selected" row_selected "$empty_y" ;;
        rename)
            xdotool click --repeat 2 --delay 120 1
            must_see "the rename editor shows" editor_open "$named_y"
            xdotool type --delay 30 "Quit Test"
            must_see "the typed name shows" editor_text_changed "$named_y" ;;
        menu)
            xdotool mousemove "$row_x" "$empty_y" click 3
            must_see "the context menu shows" menu_open ;;
        drag)
            drag "$row_x" "$empty_y" "$pool_x" "$empty_y"
            must_see "the dragged row shows selected" row_selected "$empty_y" ;;
    esac
    [[ -z "$out" ]] || import -window root "$out/quit_after_$gesture.png"

    below=$(descendants "$pid")
    case $quit in
        ctrl+q) xdotool key ctrl+q ;;
        close) find_window && python3 "$here/close_request.py" "$wid" ;;
    esac
    verdict=""
    judge_quit_end "$c" "$quit_wait" "$below"
done

[[ $failures == 0 ]] || { echo "$failures of ${#cases[@]} cases failed"; exit 1; }
echo "all ${#cases[@]} cases quit cleanly"
