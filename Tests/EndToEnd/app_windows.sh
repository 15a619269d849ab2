# Sourced by the scripts that drive the real application's windows with xdotool: finding
# them on the X server ($DISPLAY) by title, with or without a window manager's frames, and
# choosing from the main window's menu. The sourcing script sets wid (the main window, as
# find_window does) and gives `must_see <what> <command...>`, which returns once the
# command succeeds (wait_until, up to `step_wait`) and otherwise ends the script saying
# what never showed.
#
# The application's viewable top-level windows: "<id> <title>", one a line.
app_windows() {
    local id title
    xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "\(.*\)": ("Quorva for PX-70QR+" "Quorva for PX-70QR+").*/\1 \2/p' |
        while read -r id title; do
            xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" && echo "$id $title"
        done || true
}

# Sets `found` (and fx, fy, fh: its top-left and height) to a viewable window of the
# application titled `title` (without the spaces a title may end with) that is none of the
# ids given.
window_titled() { # <title> [<id> ...]
    local title=$1 id rest info
    shift
    found=""
    while read -r id rest; do
        [[ "$rest" == "$title" ]] || continue
        [[ " $* " == *" $id "* ]] && continue
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        fx=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
        fy=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
        fh=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
        found=$id
        return 0
    done < <(app_windows)
    return 1
}

# Chooses the item `offset` pixels below the top of the popup menu that is open. A menu
# takes no click in its first 250 ms (a click that opened it is no choice), so the click
# waits 0.3 s after the menu shows, which is later than that on the application's clock.
choose() { # <offset>
    must_see "a menu" window_titled menu
    sleep 0.3
    xdotool mousemove $((fx + 40)) $((fy + $1)) click 1
}

# Opens the main window's menu ("Quorva for PX-70QR+", left in the bar).
open_menu() {
    click_in_window 20 10 1
}

# Clicks with `button` at (x, y) in the main window, taken from where the window is now: a
# window manager, and the application fitting the window into the manager's frame, can move
# it after it was first shown.
click_in_window() { # <x> <y> <button> [<more options of xdotool's click>]
    xdotool mousemove --window "$wid" "$1" "$2" click "${@:4}" "$3"
}

# The items of the main window's menu, from its top; Quit is last.
preferences_item=12
version_item=34
quit_from_bottom=14
