# Sourced by the scripts that drive the real application's windows with xdotool: finding
# them on the X server ($DISPLAY) by title, with or without a window manager's frames, and
# choosing from the main window's menu. The sourcing script sets wid (the main window, as
# find_window does) and gives `must_see <what> <command...>`, which returns once the
# command succeeds (wait_until, up to `step_wait`) and otherwise ends the script saying
# what never showed.
#
#   start_window_manager none|<window manager>
#
# On $DISPLAY (a server started with -noreset), before the application starts: with "none",
# names the atoms of the close request as a window manager would (close_request.py);
# otherwise starts that window manager (openbox), its files in the scratch folder ($work),
# and waits until it runs. It ends with the X server.
start_window_manager() {
    if [[ $1 == none ]]; then
        python3 "$here/close_request.py" --atoms
        return
    fi
    mkdir -p "$work/wm"
    HOME="$work/wm" XDG_CONFIG_HOME="$work/wm" XDG_CACHE_HOME="$work/wm" "$1" --sm-disable >"$work/wm.log" 2>&1 &
    wait_until "$1 ready" "$start_wait" window_manager_ready || { echo "$1 never started:"; cat "$work/wm.log"; exit 1; }
}
# Ready once it names its check window on the root.
window_manager_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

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

# The width of window <id>'s frame on its left and at its top, as the window manager says
# ("0 0" without one).
frame_left_top() {
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= \([0-9]*\), [0-9]*, \([0-9]*\), .*/\1 \2/p' | grep . || echo "0 0"
}

# The ids of the application's message windows now on the screen ("Error"), one a line.
messages() { xwininfo -root -tree | awk '/"Error"/ { print $1 }'; }
count_messages() { messages | grep -c . || true; }

# Drops the files on the IR pool as a file manager does (xdnd_drag.py), over its first
# entry's place, the main window at wx, wy.
drop_on_pool() { # <file> ...
    local entry_x=$((wx + 1140)) entry_y=$((wy + 184))
    python3 "$here/xdnd_drag.py" "$((entry_x - 40)),$((entry_y + 60))" "$entry_x,$((entry_y + 30))" drop "$@" >/dev/null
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
