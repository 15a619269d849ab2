# Sourced by the scripts that run the real application: a scratch folder, and an X server
# of their own.
#
#   make_scratch_cleaned_on_exit
#
# Sets `work` to a new scratch folder. On exit, however the script ends, the application
# (`pid`), a local server the script started (`server_pid`), the X server (`xpid`) and the
# folder are gone.
make_scratch_cleaned_on_exit() {
    work=$(mktemp -d)
    server_pid=""
    trap clean_up_scratch EXIT
}
clean_up_scratch() {
    if [[ -n "${pid:-}" ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
    if [[ -n "${server_pid:-}" ]]; then kill "$server_pid" 2>/dev/null || true; fi
    if [[ -n "${xpid:-}" ]] && kill -0 "$xpid" 2>/dev/null; then kill "$xpid" 2>/dev/null || true; fi
    rm -rf "$work"
}
#
#   start_private_display <first display number to try> [<more options of Xvfb>]
#
# Sets DISPLAY_NUMBER (":N") and XVFB_PID; the caller kills XVFB_PID when it is done.
# Another script may start its own server at the same moment and choose the same number:
# a display counts as this script's only once the server's lock names this server, and a
# server that found the number taken (it ends at once) is started again on the next one.
start_private_display() {
    DISPLAY_NUMBER=""
    local n i owner
    for n in $(seq "$1" $(($1 + 60))); do
        [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]] || continue
        Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp "${@:2}" >/dev/null 2>&1 &
        XVFB_PID=$!
        # Idle, the server is ready within 0.1 s.
        for i in $(seq 1200); do
            kill -0 "$XVFB_PID" 2>/dev/null || break
            owner=$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock" || true)
            if [[ "$owner" == "$XVFB_PID" && -e /tmp/.X11-unix/X$n ]]; then DISPLAY_NUMBER=:$n; return 0; fi
            sleep 0.05
        done
        if kill -0 "$XVFB_PID" 2>/dev/null; then
            kill "$XVFB_PID" 2>/dev/null || true
            echo "the X server did not start on :$n within 60 s"
            return 1
        fi
        wait "$XVFB_PID" 2>/dev/null || true
    done
    echo "no free display"
    return 1
}

# Waits until a line of the application's log ($work/app.log) matches `pattern`, checking
# every 0.1 s up to `tries` times; fails at once when the application ($pid) has ended.
wait_for() {
    local pattern=$1 tries=$2
    for _ in $(seq "$tries"); do
        grep -q "$pattern" "$work/app.log" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Prints the ids of every process below `pid` (children, their children, ...), one a line:
# the web view's helper and whatever it starts. A child that has ended but is not yet reaped
# runs nothing and does not count: the framework's display-scale query gives up on its
# settings tool after 200 ms and leaves it unreaped, which a busy machine makes likely.
descendants() {
    local children child
    children=$(pgrep -P "$1" || true)
    for child in $children; do
        [[ "$(ps -o stat= -p "$child" 2>/dev/null)" == Z* ]] && continue
        echo "$child"
        descendants "$child"
    done
}

# Whether process <pid>, found still running after the application ended, ends by itself:
# the framework asks the desktop's settings tool (gsettings) for the theme and gives up on
# it after 200 ms, so on a busy machine the tool may still be starting when the application
# has gone. It is not the application's to end, and it ends on its own within seconds; any
# other process is left behind at once.
ends_by_itself() { # <pid>
    local command
    command=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null) || return 0
    [[ $command == /usr/bin/gsettings\ * ]] || return 1
    for _ in $(seq 300); do
        kill -0 "$1" 2>/dev/null || return 0
        [[ "$(ps -o stat= -p "$1" 2>/dev/null)" == Z* ]] && return 0
        sleep 0.1
    done
    return 1
}

# Asks the application ($pid) to quit as the desktop does (SIGTERM) and reaps it. Fails,
# showing its log, unless it exits with status 0 within 40 s: a hang detector only (idle,
# a sanitizer build quits in about a second; beside one busy process per core it has taken
# 15 s).
quit_application() {
    kill -TERM "$pid"
    for _ in $(seq 400); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the application did not exit within 40 s of the quit request"; cat "$work/app.log"; return 1
    fi
    local status=0
    wait "$pid" || status=$?
    pid=""
    if [[ $status != 0 ]]; then
        echo "the application exited with status $status:"; cat "$work/app.log"; return 1
    fi
}

#   judge_quit_end <case> <seconds> <processes> [<window id> <window's name>]
#
# After a quit was asked of the application ($pid), as one case of a table: waits up to
# <seconds> for it to end, unless `verdict` already says why it will not, and adds to
# `verdict` what went wrong: it did not end (it is killed; with a window, whether that window
# is still up), a status other than 0, a sanitizer or runtime report in its log, one of
# <processes> (what ran below it before the quit) left running (killed). Prints "ok" or
# "FAIL" with the verdict and the log, and counts a failure in `failures`.
judge_quit_end() {
    local case=$1 seconds=$2 processes=$3 window=${4:-} name=${5:-} status=0 child
    if [[ -z "$verdict" ]]; then
        for _ in $(seq $((seconds * 10))); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    if kill -0 "$pid" 2>/dev/null; then
        [[ -n "$verdict" ]] || verdict="did not exit within $seconds s of the quit"
        if [[ -n "$window" ]] && xwininfo -id "$window" 2>/dev/null | grep -q IsViewable; then
            verdict="$verdict; the $name window is still up"
        fi
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    else
        wait "$pid" || status=$?
        [[ $status == 0 ]] || verdict="exited with status $status"
    fi
    pid=""
    if grep -q "Sanitizer\|runtime error\|pure virtual" "$work/app.log"; then verdict="$verdict; a sanitizer or runtime report"; fi
    for child in $processes; do
        if kill -0 "$child" 2>/dev/null && ! ends_by_itself "$child"; then
            verdict="$verdict; process $child left running"
            kill -KILL "$child" 2>/dev/null || true
        fi
    done
    if [[ -n "$verdict" ]]; then
        echo "FAIL $case: $verdict"
        cat "$work/app.log"
        failures=$((failures + 1))
    else
        echo "ok   $case"
    fi
}

#
#   wait_for_first_paint <start time in ns> <probes>
#
# Waits for the application's ($pid) window on $DISPLAY to be mapped and then painted, and
# sets MAPPED_NS and PAINTED_NS (empty when it never was). "Painted" means that a pixel
# near the bottom of the window, in the page below the navigation bar, shows a colour of
# the window: neither the black of a window that was mapped but not yet drawn nor the black
# and white of the screen's root pattern. The point is taken from the window's own
# geometry, so it holds whatever page is shown. A screen read takes a while under load, so
# the time a read began is taken.
wait_for_first_paint() {
    local probes=$2 id info x y w h probe="" probe_start colour
    MAPPED_NS=""
    PAINTED_NS=""
    for _ in $(seq "$probes"); do
        if [[ -z "$MAPPED_NS" ]]; then
            id=$(xwininfo -root -tree 2>/dev/null | awk '/"Quorva for PX-70QR\+"/ { print $1; exit }')
            if [[ -n "$id" ]]; then
                info=$(xwininfo -id "$id" 2>/dev/null || true)
                if grep -q "IsViewable" <<<"$info"; then
                    MAPPED_NS=$(date +%s%N)
                    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
                    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
                    w=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
                    h=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
                    probe="1x1+$(( x + w / 2 ))+$(( y + h - 40 ))"
                fi
            fi
        fi
        if [[ -n "$MAPPED_NS" ]]; then
            probe_start=$(date +%s%N)
            colour=$(import -window root -crop "$probe" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1 || true)
            if [[ -n "$colour" && "$colour" != "#000000" && "$colour" != "#FFFFFF" ]]; then PAINTED_NS=$probe_start; return 0; fi
        else
            sleep 0.02
        fi
        kill -0 "$pid" 2>/dev/null || return 1
    done
    return 1
}

#
#   start_application <home>
#
# Starts the application ($app) with HOME at <home>, its output in $work/app.log, sets `pid`,
# and waits until the pedal is connected. The application runs once per machine: a start
# that meets another test's instance ends at once with status 0, saying nothing but that
# (in a debug build), and is tried again (for up to 2 minutes).
start_application() {
    local status
    for _ in $(seq 120); do
        HOME="$1" XDG_CONFIG_HOME='' QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 "$app" >"$work/app.log" 2>&1 &
        pid=$!
        wait_for "Device state: Connected" 300 && return 0
        kill -0 "$pid" 2>/dev/null && return 1
        status=0
        wait "$pid" || status=$?
        pid=""
        # A debug build says why it ended; nothing else may have been said.
        [[ $status == 0 ]] && ! grep -qv -e '^JUCE v' -e 'Another instance is running' "$work/app.log" || return 1
        sleep 1
    done
    return 1
}

#
#   find_window
#
# Waits for the application's window to be shown and sets wid, wx, wy (its top-left on
# the screen).
find_window() {
    local info id
    for _ in $(seq 100); do
        # Titled so (other windows of the application carry the name only as their class).
        for id in $(xwininfo -root -tree 2>/dev/null | awk 'index($0, "\"Quorva for PX-70QR+\": (") { print $1 }'); do
            info=$(xwininfo -id "$id" 2>/dev/null || true)
            if grep -q "IsViewable" <<<"$info"; then
                wid=$id
                wx=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
                wy=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
                return 0
            fi
        done
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
