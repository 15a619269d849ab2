#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, with no window
# manager or with openbox, opens the main window's menu, and has the main window configured
# where it already is, as a window manager answers a request that moves nothing (and the
# framework's own repaint sends such a request when it makes the window's picture anew). The
# menu must stay open: choosing Preferences from it opens the Preferences. The framework
# used to take every configure event of a window with a title bar for the title bar's drag
# and shut the menu. Then the main window is moved for real with the menu open, and the menu
# must shut, as it always did.
#
#   menu_open_over_a_configure.sh <application binary> none|openbox [<output folder>]
set -euo pipefail
app=$1
manager=$2
out=${3:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }
command -v xev >/dev/null || { echo "xev is missing (scripts/setup.sh installs x11-utils)"; exit 1; }
[[ $manager == none ]] || command -v "$manager" >/dev/null || { echo "$manager is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
# shellcheck source=app_windows.sh
source "$here/app_windows.sh"
make_scratch_cleaned_on_exit

start_private_display 600 -noreset
export DISPLAY=$DISPLAY_NUMBER
start_window_manager "$manager"

fail() {
    echo "FAIL ($manager): $1"
    [[ -z "$out" ]] || import -window root "$out/menu_configure_${manager}_failure.png"
    cat "$work/app.log"
    exit 1
}
must_see() { # <what> <check...>
    wait_until "$1" "$step_wait" "${@:2}" || fail "$1 never showed"
}

# Window <id>'s own top-left on the screen: "<x> <y>".
top_left() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}

# A window of another program's, which the window manager (if any) moves on request: once
# it has moved, every request sent before has been dealt with, the configure event that
# answers it sent.
xev -name "configure sync" -geometry 100x60+1250+780 >/dev/null 2>&1 &
sync_pid=$!
trap 'kill "$sync_pid" 2>/dev/null || true; clean_up_scratch' EXIT
sync_window_shown() { sync_id=$(xdotool search --onlyvisible --name '^configure sync$' 2>/dev/null | head -1) && [[ -n $sync_id ]]; }
must_see "the other program's window" sync_window_shown
at() { # <id> <x> <y>
    [[ "$(top_left "$1")" == "$2 $3" ]]
}
sync_moves=0
# Waits until the window manager has dealt with every request sent so far.
requests_dealt_with() {
    local before
    before=$(top_left "$sync_id")
    sync_moves=$((sync_moves + 1))
    xdotool windowmove "$sync_id" $((1200 - sync_moves * 10)) 780
    must_see "the other program's window moved" eval "! at $sync_id $before"
}

home="$work/home"
mkdir -p "$home"
start_application "$home" || fail "the pedal never connected"
if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
    fail "the window was never shown"
fi

# The top-left of the main window's frame (its own without a window manager): where a
# request that moves nothing asks it to be.
frame_top_left() {
    local x y left top
    read -r x y < <(top_left "$wid")
    read -r left top < <(frame_left_top "$wid")
    echo "$((x - left)) $((y - top))"
}

open_menu
must_see "the menu" window_titled menu
read -r x y < <(frame_top_left)
own=$(top_left "$wid")
xdotool windowmove "$wid" "$x" "$y"
requests_dealt_with
[[ "$(top_left "$wid")" == "$own" ]] || fail "the request that should move nothing moved the main window"
[[ -z "$out" ]] || import -window root "$out/menu_configure_${manager}.png"
window_titled menu || fail "the menu shut when the main window was configured where it stood"
choose $preferences_item
wait_until "the Preferences" "$step_wait" window_titled Preferences ||
    fail "the menu shut when the main window was configured where it stood"
xdotool key Escape
must_see "the Preferences closed" eval '! window_titled Preferences'

# A real move, with the menu open: the menu shuts, as it did before.
open_menu
must_see "the menu" window_titled menu
read -r x y < <(frame_top_left)
xdotool windowmove "$wid" $((x + 40)) $((y + 30))
requests_dealt_with
must_see "the menu shut by the move" eval '! window_titled menu'

quit_application || fail "the quit did not end the application cleanly"
echo "ok ($manager): a menu stayed open while the main window was configured where it stood, and shut when the window moved"
