#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, once per case:
# opens one kind of window of the program as a person would, and quits while it is up, with
# Ctrl+Q, with the "Quit" item of the main window's menu, or with the main window's close
# request (WM_DELETE_WINDOW, as a window manager's close button sends it). Every case must
# close what is open and end with exit status 0 after the quit (waited for up to
# `quit_wait`, a hang detector: idle, about a second), without a sanitizer or runtime report, leaving no process behind.
# Screenshots of each window, taken just before the quit, go to the output folder when one
# is given.
#
# The windows, each modal, each its own window with the keyboard focus:
#   preferences  "Preferences", from the menu;
#   version      "Version", from the menu;
#   message      the "Language" message box, from the Preferences' "Japanese" choice, over
#                the Preferences;
#   rename       the IR pool's "Rename IR" window, from its entry's context menu;
#   question     the question before IRs are deleted, from an IR slot's context menu;
#   progress     the "Deleting IRs..." progress, from the question's OK: the virtual pedal
#                holds its answer to the deletion (the test build's QUORVA_TEST_HELD_IR_DELETE),
#                so the progress stays up however busy the machine is.
# The menu opens over the dialog, with only what can be done from there enabled: its Quit.
# Ctrl+Q and the menu were dropped by every window here; the close request quit from each.
#
#   quit_from_every_window.sh <application binary> [<output folder for screenshots>]
set -euo pipefail
app=$1
out=${2:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
# shellcheck source=app_windows.sh
source "$here/app_windows.sh"
make_scratch_cleaned_on_exit

start_private_display 440 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
export QUORVA_TEST_HELD_IR_DELETE=1
python3 "$here/close_request.py" --atoms

cases=()
for window in preferences version message rename question progress; do
    for quit in ctrl+q menu close; do cases+=("$window $quit"); done
done

# Waits until `check` holds; otherwise the case cannot reach its quit: the test ends,
# saying what never showed.
must_see() { # <what> <check...>
    wait_until "$1" "$step_wait" "${@:2}" && return 0
    echo "FAIL $c: $1 never showed"
    [[ -z "$out" ]] || import -window root "$out/quit_from_${window}_failed.png"
    cat "$work/app.log"
    exit 1
}

failures=0
n=0
# Cases to run instead of all, comma-separated ("rename menu,progress ctrl+q"), when trying one.
[[ -z "${QUORVA_E2E_CASES:-}" ]] || IFS=, read -r -a cases <<<"$QUORVA_E2E_CASES"
for c in "${cases[@]}"; do
    read -r window quit <<<"$c"
    n=$((n + 1))
    home="$work/home$n"
    mkdir -p "$home"
    # An IR pool with one entry, "Hall", for the rename window.
    python3 "$here/pool_fixture.py" make "$home"
    start_application "$home" || { echo "FAIL $c: the pedal never connected:"; cat "$work/app.log"; exit 1; }
    if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
        echo "FAIL $c: the window was never shown"; cat "$work/app.log"; exit 1
    fi

    case $window in
        preferences)
            open_menu
            choose $preferences_item
            must_see "the Preferences" window_titled "Preferences" ;;
        version)
            open_menu
            choose $version_item
            must_see "the Version window" window_titled "Version" ;;
        message)
            open_menu
            choose $preferences_item
            must_see "the Preferences" window_titled "Preferences"
            # The "Japanese" choice, below LANGUAGE.
            xdotool mousemove $((fx + 211)) $((fy + 253)) click 1
            must_see "the Language message box" window_titled "Language" ;;
        rename)
            # The pool's first entry, on the page's right.
            xdotool mousemove $((wx + 1140)) $((wy + 184)) click 3
            choose 12
            must_see "the Rename IR window" window_titled "Rename IR" ;;
        question | progress)
            # Slot 001, named, at the top of the IR list.
            xdotool mousemove $((wx + 340)) $((wy + 190)) click 3
            choose 13
            must_see "the question" window_titled "Quorva for PX-70QR+" "$wid"
            if [[ $window == progress ]]; then
                question=$found
                # OK, the question's first button.
                xdotool key Return
                must_see "the progress" window_titled "Quorva for PX-70QR+" "$wid" "$question"
            fi ;;
    esac
    dialog=$found
    [[ -z "$out" ]] || import -window root "$out/quit_from_${window}.png"

    below=$(descendants "$pid")
    verdict=""
    case $quit in
        ctrl+q) xdotool key ctrl+q ;;
        menu)
            open_menu
            if wait_until "the menu over the $window window" "$step_wait" window_titled menu; then
                sleep 0.3
                [[ -z "$out" ]] || import -window root "$out/quit_from_${window}_menu.png"
                xdotool mousemove $((fx + 40)) $((fy + fh - quit_from_bottom)) click 1
            else
                verdict="the menu never opened over the $window window"
            fi ;;
        close) python3 "$here/close_request.py" "$wid" ;;
    esac
    judge_quit_end "$c" "$quit_wait" "$below" "$dialog" "$window"
done

[[ $failures == 0 ]] || { echo "$failures of ${#cases[@]} cases failed"; exit 1; }
echo "all ${#cases[@]} cases quit cleanly"
