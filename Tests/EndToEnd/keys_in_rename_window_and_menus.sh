#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, once per case,
# with no window manager or with openbox, and types as a person would:
#   rename       double-clicks the IR pool's entry "Hall"; once the "Rename IR" window shows,
#                types "Room" and Return, without a click: the window must close and the
#                pool's index on disk must name the entry "Room" (the name field has the
#                focus, its text selected). Then Ctrl+Q.
#   slot-menu    Ctrl+Q while an IR slot's context menu is open,
#   pool-menu    ... the IR pool entry's context menu,
#   main-menu    ... the main window's own menu,
#   dialog-menu  ... the main window's menu, opened over the Preferences (without a window
#                manager only: with one, that menu does not open over a dialog).
# Every case must then end with exit status 0 after the Ctrl+Q (waited for up to
# `quit_wait`, a hang detector: idle, about a second), without a sanitizer or runtime report, leaving no process behind.
# What the application shows just before the keys goes to the output folder when one is
# given.
#
# Without a window manager the X server sends keys to the window under the pointer or the one
# the application focused itself; with one, the window manager gives the focus to a window
# once it has mapped it: the application must hand the keys on either way.
#
#   keys_in_rename_window_and_menus.sh <application binary> none|openbox [<output folder>]
set -euo pipefail
app=$1
manager=$2
out=${3:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }
[[ $manager == none ]] || command -v "$manager" >/dev/null || { echo "$manager is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
# shellcheck source=app_windows.sh
source "$here/app_windows.sh"
make_scratch_cleaned_on_exit

start_private_display 560 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
start_window_manager "$manager"

cases=(rename slot-menu pool-menu main-menu dialog-menu)
# Under a window manager the main window's menu does not open over a dialog (a fault of its
# own, not this test's).
[[ $manager == none ]] || cases=(rename slot-menu pool-menu main-menu)
# Cases to run instead of all, comma-separated ("rename,main-menu").
[[ -z "${QUORVA_E2E_CASES:-}" ]] || IFS=, read -r -a cases <<<"$QUORVA_E2E_CASES"

# Waits until `check` holds; otherwise the case cannot go on: the test ends, saying what
# never showed.
must_see() { # <what> <check...>
    wait_until "$1" "$step_wait" "${@:2}" && return 0
    echo "FAIL $c ($manager): $1 never showed"
    [[ -z "$out" ]] || import -window root "$out/keys_${manager}_${c}_failed.png"
    cat "$work/app.log"
    exit 1
}

# Whether the "Rename IR" window has gone and the pool's index names the entry "Room".
renamed() {
    ! window_titled "Rename IR" && [[ "$(python3 "$here/pool_fixture.py" names "$home" 2>/dev/null)" == Room ]]
}

# Under a window manager a click on slot 001 comes first, giving the window the keyboard
# focus as a user's click does.
focus_first() {
    [[ $manager == none ]] || click_in_window 340 190 1
}

failures=0
n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    home="$work/home$n"
    mkdir -p "$home"
    # An IR pool with one entry, "Hall".
    python3 "$here/pool_fixture.py" make "$home"
    start_application "$home" || { echo "FAIL $c: the pedal never connected:"; cat "$work/app.log"; exit 1; }
    if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
        echo "FAIL $c: the window was never shown"; cat "$work/app.log"; exit 1
    fi

    found=""
    verdict=""
    case $c in
        rename)
            click_in_window 1140 184 1 --repeat 2 --delay 100
            must_see "the Rename IR window" window_titled "Rename IR"
            [[ -z "$out" ]] || import -window root "$out/keys_${manager}_rename.png"
            xdotool type --delay 50 Room
            xdotool key Return
            if ! wait_until "the entry renamed" "$step_wait" renamed; then
                verdict="typing \"Room\" and Return renamed nothing: the pool holds \"$(python3 "$here/pool_fixture.py" names "$home" | paste -sd " ")\""
                window_titled "Rename IR" && verdict="$verdict, the Rename IR window is still up"
                [[ -z "$out" ]] || import -window root "$out/keys_${manager}_rename_failed.png"
                # The window takes no keys: Escape would be lost as well.
                kill -TERM "$pid"
            fi ;;
        slot-menu)
            focus_first
            # Slot 001, named, at the top of the IR list.
            click_in_window 340 190 3 ;;
        pool-menu)
            focus_first
            click_in_window 1140 184 3 ;;
        main-menu)
            focus_first
            open_menu ;;
        dialog-menu)
            focus_first
            open_menu
            choose $preferences_item
            must_see "the Preferences" window_titled "Preferences"
            open_menu ;;
    esac
    if [[ $c == *-menu ]]; then
        must_see "the menu" window_titled menu
        [[ -z "$out" ]] || import -window root "$out/keys_${manager}_${c}.png"
    fi
    menu=$found

    below=$(descendants "$pid")
    [[ -n "$verdict" ]] || xdotool key ctrl+q
    judge_quit_end "$c ($manager)" "$quit_wait" "$below" "$menu" "$c"
done

[[ $failures == 0 ]] || { echo "$failures of ${#cases[@]} cases failed"; exit 1; }
echo "all ${#cases[@]} cases took their keys"
