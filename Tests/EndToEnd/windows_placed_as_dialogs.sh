#!/usr/bin/env bash
# Starts the real application on the virtual pedal ten times under a private X server, with
# no window manager or with openbox, on two cores kept busy by four busy loops (two a core),
# as a loaded machine would keep them, and looks at where its windows go:
# - the main window comes up where it asked to be, centred on the screen (under a window
#   manager, its frame's top-left may take the place asked for instead of the window's);
# - once it has been moved elsewhere (to another place in each start), Preferences, Version
#   and a message (the IR pool's refusal of an empty file) each open centred over it, name it
#   as their owner (WM_TRANSIENT_FOR) and are typed as dialogs (_NET_WM_WINDOW_TYPE_DIALOG);
# - the main window and each of those carry the program's icon (_NET_WM_ICON) at 16, 32, 48,
#   64 and 128 pixels, as the icon files are drawn (window_icon.py).
# Screenshots of the first start go to the output folder when one is given, and of a failure.
#
#   windows_placed_as_dialogs.sh <application binary> none|openbox [<output folder>]
set -euo pipefail
app=$1
manager=$2
out=${3:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
icons="$here/../../Resources/Icons/hicolor"
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }
[[ $manager == none ]] || command -v "$manager" >/dev/null || { echo "$manager is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
# shellcheck source=app_windows.sh
source "$here/app_windows.sh"
make_scratch_cleaned_on_exit

# The screen is 1400 by 900 pixels, with nothing taking room on it.
start_private_display 600 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
start_window_manager "$manager"

# Two of the cores this script may run on (one, where it has only one), and the busy loops
# on them, ended with the rest.
all_cores=$(taskset -pc $$ | sed 's/.*: //')
cores=$(python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2]))')
busy=()
for core in ${cores//,/ }; do
    for _ in 1 2; do
        taskset -c "$core" bash -c 'while :; do :; done' &
        busy+=($!)
    done
done
trap 'kill "${busy[@]}" 2>/dev/null || true; clean_up_scratch' EXIT

mkdir -p "$work/Desktop"
: >"$work/Desktop/Zero Length.wav"

fail() {
    echo "FAIL ($manager, start $n): $1"
    echo "the keyboard focus on window $(xdotool getwindowfocus 2>&1), the main window ${wid:-not found}; the program's windows on the screen:"
    app_windows
    [[ -z "$out" ]] || import -window root "$out/windows_${manager}_failure.png"
    cat "$work/app.log"
    exit 1
}
must_see() { # <what> <check...>
    wait_until "$1" "$step_wait" "${@:2}" || fail "$1 never showed"
}

# Sets gx, gy, gw, gh to window <id>'s place and size on the screen (its own, not its frame's).
geometry() {
    local info
    info=$(xwininfo -id "$1")
    gx=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    gy=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    gw=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
    gh=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
}
# Whether the main window stands at <x>, <y>: its own top-left, or its frame's.
main_at_either() { # <x> <y>
    local left top
    geometry "$wid"
    read -r left top < <(frame_left_top "$wid")
    [[ "$gx,$gy" == "$1,$2" || "$gx,$gy" == "$(($1 + left)),$(($2 + top))" ]]
}

# Checks the dialog titled <title>, open now: centred over the main window, owned by it,
# typed as a dialog, with the icon.
judge_dialog() { # <title> <id>
    local title=$1 id=$2 mx my owner type dx dy
    geometry "$wid"
    mx=$((gx * 2 + gw))
    my=$((gy * 2 + gh))
    geometry "$id"
    # Twice the distance between the centres: a difference of one pixel's rounding each way.
    dx=$((gx * 2 + gw - mx))
    dy=$((gy * 2 + gh - my))
    (( dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2 )) || fail "$title is not centred over the main window: its centre is $((dx / 2)), $((dy / 2)) from the main window's"
    owner=$(xprop -id "$id" WM_TRANSIENT_FOR | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
    [[ -n "$owner" ]] && (( owner == wid )) || fail "$title names $(xprop -id "$id" WM_TRANSIENT_FOR) as its owner, not the main window $wid"
    type=$(xprop -id "$id" _NET_WM_WINDOW_TYPE | sed 's/.*= //')
    [[ $type == _NET_WM_WINDOW_TYPE_DIALOG ]] || fail "$title is typed $type"
    python3 "$here/window_icon.py" "$icons" 16,32,48,64,128 "$id" || fail "$title carries another icon"
}

# Opens the window titled <title> from the main window's menu item <offset>.
open_from_menu() { # <offset> <title>
    open_menu
    choose "$1"
    wait_until "$2" "$step_wait" window_titled "$2" && return 0
    # A window made but never shown is the program's fault as much as a menu that shut.
    ! xdotool search --name "^$2\$" >/dev/null 2>&1 || fail "$2 was made but never shown"
    fail "$2 never showed: the menu shut before the choice reached it"
}

for n in $(seq 1 10); do
    home="$work/home$n"
    mkdir -p "$home"
    # The application runs on the busy cores, and so does what it starts.
    taskset -pc "$cores" $$ >/dev/null
    start_application "$home" || fail "the pedal never connected"
    taskset -pc "$all_cores" $$ >/dev/null
    if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
        fail "the window was never shown"
    fi

    # Centred on the screen, as the framework centres a window: the client area's top-left,
    # or under a window manager, possibly its frame's.
    geometry "$wid"
    asked_x=$((700 - gw / 2))
    asked_y=$((450 - gh / 2))
    main_at_either "$asked_x" "$asked_y" || fail "the main window is at $gx, $gy, not where it asked to be ($asked_x, $asked_y)"
    python3 "$here/window_icon.py" "$icons" 16,32,48,64,128 "$wid" || fail "the main window carries another icon"

    # Away from the middle, to a place of its own in each start.
    to_x=$((10 + 9 * n))
    to_y=$((20 + 6 * n))
    xdotool windowmove "$wid" "$to_x" "$to_y"
    must_see "the main window moved" main_at_either "$to_x" "$to_y"
    # The menu is opened with no click in the window before it: after a few idle seconds
    # the click that opens it also makes the window's picture anew, which under a window
    # manager brings a configure event after the menu.
    open_from_menu $preferences_item Preferences
    [[ $n != 1 || -z "$out" ]] || import -window root "$out/windows_${manager}_preferences.png"
    judge_dialog Preferences "$found"
    xdotool key Escape
    must_see "the Preferences closed" eval '! window_titled Preferences'

    open_from_menu $version_item Version
    [[ $n != 1 || -z "$out" ]] || import -window root "$out/windows_${manager}_version.png"
    judge_dialog Version "$found"
    xdotool key Escape
    must_see "the Version window closed" eval '! window_titled Version'

    drop_on_pool "$work/Desktop/Zero Length.wav"
    must_see "the message" window_titled "Error"
    [[ $n != 1 || -z "$out" ]] || import -window root "$out/windows_${manager}_message.png"
    judge_dialog "The message" "$found"
    xdotool key Return
    must_see "the message answered" eval '! window_titled Error'

    quit_application || fail "the quit did not end the application cleanly"
done
echo "ok ($manager): in 10 starts on busy cores the main window stood where it asked to be, and Preferences, Version and a message opened centred over it, owned by it, as dialogs, all with the icon"
