# Sourced by the scripts that run the real application: a scratch folder, and an X server
# of their own, and the one way they wait for something to happen.
#
#   wait_until [--every <seconds>] <what> <seconds> <command...>
#
# Runs the command until it succeeds, every 0.1 s (or every <seconds> given), and returns
# 0 then. Returns 1, printing "<what>: not seen within <seconds> s", once that many seconds
# have passed on the clock without it; and, while an application is running (`pid` set),
# printing "<what>: not seen before the application ended" as soon as it has gone and the
# command still fails. The command runs in this shell, so what it sets stays set. The
# seconds are a hang detector, never a verdict: far above what the wait takes on a busy
# machine, so that only something that never comes runs them out. How long a script may
# wait for what, on two cores each shared with a busy process, a sanitizer build:
#   start_wait  the application started: its window shown and painted, the pedal connected,
#               a page of its own ready (idle 6 s; seen 30 to 60 s);
#   step_wait   what one step of the script brings about: a window, a menu or a message
#               shown or gone, the screen changed, a file or a log line written (idle well
#               under a second; seen up to 15 s);
#   quit_wait   the application ended after a quit that does not check a product figure
#               (idle about a second; seen 15 s once connected, 58 s during the start-up).
start_wait=180
step_wait=60
quit_wait=180
wait_until() {
    local every=0.1
    if [[ $1 == --every ]]; then every=$2; shift 2; fi
    local what=$1 seconds=$2
    shift 2
    local deadline=$(( ${EPOCHREALTIME/./} + seconds * 1000000 ))
    while true; do
        "$@" && return 0
        if [[ -n "${pid:-}" ]] && ! kill -0 "$pid" 2>/dev/null; then
            # What the application did just before it ended counts.
            "$@" && return 0
            echo "$what: not seen before the application ended"
            return 1
        fi
        if (( ${EPOCHREALTIME/./} > deadline )); then
            echo "$what: not seen within $seconds s"
            return 1
        fi
        sleep "$every"
    done
}

#   run_with_own_instance_lock "$0" "$@"
#
# The application runs once per machine: the framework keeps its single-instance lock in a
# file of /var/tmp. A script that starts it calls this first: the script runs again, from
# the top, in a mount namespace of its own whose /var/tmp is new and empty (as root, or else
# in a user namespace of its own), so that the instances it starts meet each other and no
# other script's, and scripts run side by side. Where neither is permitted the script goes
# on with the machine's lock, and the tests that start the application take turns instead
# (Tests/CMakeLists.txt asks own_instance_lock_option when it registers them).
run_with_own_instance_lock() {
    [[ -z ${QUORVA_OWN_INSTANCE_LOCK:-} ]] || return 0
    local how
    how=$(own_instance_lock_option) || return 0
    rerun_in_namespaces QUORVA_OWN_INSTANCE_LOCK "$how" "$own_instance_lock_setup" "$@"
}
own_instance_lock_setup='mount -t tmpfs none /var/tmp'
# Prints unshare's option that gives a process /var/tmp of its own here; fails where none does.
own_instance_lock_option() { namespaces_option "$own_instance_lock_setup" -m -rm; }

#   namespaces_option <setup> <unshare option>...
#
# Prints the first of the options (such as -m, then -rm: as root, or else in a user
# namespace of its own) under which this machine lets a process run <setup>, the mounts it
# needs, in namespaces of its own; fails where none does.
namespaces_option() {
    local setup=$1 how
    shift
    for how in "$@"; do
        if unshare "$how" --propagation private sh -c "$setup" >/dev/null 2>&1; then
            echo "$how"
            return 0
        fi
    done
    return 1
}
#   rerun_in_namespaces <variable> <unshare option> <setup> "$0" "$@"
#
# Runs the script again, from the top, in the namespaces of the option, after <setup>, with
# <variable> set to the option, so that the script knows it runs there.
rerun_in_namespaces() {
    local variable=$1 how=$2 setup=$3
    shift 3
    # shellcheck disable=SC2016 # "$0" and "$@" are the inner shell's
    exec env "$variable=$how" unshare "$how" --propagation private \
        bash -c "$setup"' && exec bash "$0" "$@"' "$@"
}

# Whether a line of the application's log ($work/app.log) matches `pattern`.
logged() { grep -q "$1" "$work/app.log"; }
# Whether process <pid> has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }

#   make_scratch_cleaned_on_exit
#
# Sets `work` to a new scratch folder. On exit, however the script ends (a wait that ran out
# among the ways), the application (`pid`), a local server the script started
# (`server_pid`), the X server (`xpid`) and the folder are gone.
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
    local n pid=""
    for n in $(seq "$1" $(($1 + 60))); do
        [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]] || continue
        Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp "${@:2}" >/dev/null 2>&1 &
        XVFB_PID=$!
        # Idle, the server is ready within 0.1 s.
        if ! wait_until --every 0.05 "the X server on :$n" "$step_wait" display_ready_or_server_ended "$n"; then
            kill "$XVFB_PID" 2>/dev/null || true
            return 1
        fi
        if display_ready "$n"; then DISPLAY_NUMBER=:$n; return 0; fi
        wait "$XVFB_PID" 2>/dev/null || true
    done
    echo "no free display"
    return 1
}
# Whether display :<n> is this script's server's ($XVFB_PID): its lock names that server.
display_ready() {
    [[ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$1-lock" || true)" == "$XVFB_PID" && -e /tmp/.X11-unix/X$1 ]]
}
display_ready_or_server_ended() { display_ready "$1" || gone "$XVFB_PID"; }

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
    local command pid=""
    command=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null) || return 0
    [[ $command == /usr/bin/gsettings\ * ]] || return 1
    wait_until "the end of the settings tool $1" "$step_wait" gone_or_zombie "$1"
}
gone_or_zombie() { gone "$1" || [[ "$(ps -o stat= -p "$1" 2>/dev/null)" == Z* ]]; }

# Asks the application ($pid) to quit as the desktop does (SIGTERM) and reaps it. Fails,
# showing its log, unless it exits with status 0 (waited for up to `quit_wait`).
quit_application() {
    kill -TERM "$pid"
    if ! wait_until "the application's end after the quit request" "$quit_wait" gone "$pid"; then
        cat "$work/app.log"; return 1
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
        wait_until "$case: the application's end after the quit" "$seconds" gone "$pid" || true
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
#   wait_for_first_paint <start time in ns> <seconds>
#
# Waits (up to <seconds>) for the application's ($pid) window on $DISPLAY to be mapped and
# then painted, and sets MAPPED_NS and PAINTED_NS (empty when it never was). "Painted" means
# that a pixel near the bottom of the window, in the page below the navigation bar, shows a
# colour of the window: neither the black of a window that was mapped but not yet drawn nor
# the black and white of the screen's root pattern. The point is taken from the window's own
# geometry, so it holds whatever page is shown. A screen read takes a while under load, so
# the time a read began is taken.
wait_for_first_paint() {
    MAPPED_NS=""
    PAINTED_NS=""
    first_paint_probe=""
    wait_until --every 0.02 "the window's first paint" "$2" first_paint_seen
}
# One look for wait_for_first_paint: the window mapped, then a pixel of it painted.
first_paint_seen() {
    local id info x y w h probe_start colour
    if [[ -z "$MAPPED_NS" ]]; then
        id=$(xwininfo -root -tree 2>/dev/null | awk '/"Quorva for PX-70QR\+"/ { print $1; exit }')
        [[ -n "$id" ]] || return 1
        info=$(xwininfo -id "$id" 2>/dev/null || true)
        grep -q "IsViewable" <<<"$info" || return 1
        MAPPED_NS=$(date +%s%N)
        x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
        y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
        w=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
        h=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
        first_paint_probe="1x1+$(( x + w / 2 ))+$(( y + h - 40 ))"
    fi
    probe_start=$(date +%s%N)
    colour=$(import -window root -crop "$first_paint_probe" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1 || true)
    if [[ -n "$colour" && "$colour" != "#000000" && "$colour" != "#FFFFFF" ]]; then PAINTED_NS=$probe_start; return 0; fi
    return 1
}

#
#   start_application <home>
#
# Starts the application ($app) with HOME at <home>, its output in $work/app.log, sets `pid`,
# and waits (up to `start_wait`) until the pedal is connected. The application runs once per
# /var/tmp (run_with_own_instance_lock): where the tests take turns on the machine's, a start
# that meets another test's instance ends at once with status 0, saying nothing but that (in
# a debug build), and is tried again, for up to 2 minutes.
# Each start has a new, empty log before the application is forked, and the application
# appends to it. Emptied by the forked child instead (">"), the log would hold the previous
# start's lines until that child got to run, which a busy core can put off past the first
# look at it: the previous start's "connected" would count for this one. A new file, not the
# old one emptied, so that nothing the previous start left running can write into it.
start_application() {
    local status tried_until=$((SECONDS + 120))
    while true; do
        rm -f "$work/app.log"
        : >"$work/app.log"
        HOME="$1" XDG_CONFIG_HOME='' QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 "$app" >>"$work/app.log" 2>&1 &
        pid=$!
        wait_until "the pedal connected" "$start_wait" connected_or_ended || return 1
        logged "Device state: Connected" && return 0
        # Only an application that has ended is waited for: a plain wait has no bound.
        if ! gone "$pid"; then
            echo "the pedal was not seen connected, and the application still runs"
            return 1
        fi
        status=0
        wait "$pid" || status=$?
        pid=""
        # A debug build says why it ended; nothing else may have been said.
        if [[ $status != 0 ]] || grep -qv -e '^JUCE v' -e 'Another instance is running' "$work/app.log"; then
            echo "the application ended before the pedal was connected, with status $status"
            return 1
        fi
        if (( SECONDS > tried_until )); then
            echo "another instance of the application kept running for 2 minutes"
            return 1
        fi
        sleep 1
    done
}
connected_or_ended() { logged "Device state: Connected" || gone "$pid"; }

#
#   find_window
#
# Waits (up to `start_wait`) for the application's window to be shown and sets wid, wx, wy
# (its top-left on the screen).
find_window() {
    wait_until "the application's window" "$start_wait" main_window_shown
}
main_window_shown() {
    local info id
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
    return 1
}
