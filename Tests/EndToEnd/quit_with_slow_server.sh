#!/usr/bin/env bash
# The real application on the virtual pedal against a download server on 127.0.0.1 that
# keeps it waiting: (a) one that accepts and never answers, (b) one that answers the
# network check at once and holds every download. With each, the window is painted within
# 1.5 s (the network is never waited for on the message thread), and a quit (SIGTERM) at
# any moment of the start-up, the check or the stalled download ends the process within
# 2 s, with status 0 and no process of its own left behind.
#
#   quit_with_slow_server.sh <application binary>
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=private_display.sh
source "$here/private_display.sh"
make_scratch_cleaned_on_exit

start_private_display 320
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER

start_server() { # <mode>
    if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    coproc SERVER { exec python3 "$here/slow_server.py" "$1"; }
    server_pid=$SERVER_PID
    read -r port <&"${SERVER[0]}"
}

launch() { # <log name>
    mkdir -p "$work/home"
    launched_ns=$(date +%s%N)
    # A session of its own, so that whatever it starts can be found afterwards.
    env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
        HOME="$work/home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 NO_AT_BRIDGE=1 \
        QUORVA_SERVER_URL="http://127.0.0.1:$port" \
        setsid "$app" >"$work/$1.log" 2>&1 &
    pid=$!
}

# Sends SIGTERM and fails unless the application has exited with status 0 within 2 s and
# nothing of its session is left.
quit_within_two_seconds() { # <what>
    local sent ended status=0
    kill -TERM "$pid"
    sent=$(date +%s%N)
    for _ in $(seq 400); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    ended=$(date +%s%N)
    if kill -0 "$pid" 2>/dev/null; then
        echo "$1: still running 2 s after SIGTERM"; top -b -n 1 -p "$pid" | tail -n 2
        # The next launch must not meet this one (a single instance runs at a time).
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=""
        return 1
    fi
    wait "$pid" || status=$?
    local session=$pid
    pid=""
    if [[ $status != 0 ]]; then echo "$1: exit status $status"; return 1; fi
    # Anything of its session still running; a zombie has ended and only waits for its reaper.
    local left
    left=$(ps -e -o pid=,sid=,stat=,args= | awk -v s="$session" '$2 == s && $3 !~ /^Z/')
    if [[ -n "$left" ]]; then echo "$1: processes left behind: $left"; return 1; fi
    echo "$1: ended $(( (ended - sent) / 1000000 )) ms after SIGTERM"
}

failed=0
for mode in silent ping-only; do
    start_server "$mode"

    launch "$mode-paint"
    if wait_for_first_paint "$launched_ns" 600; then
        paint_ms=$(( (PAINTED_NS - launched_ns) / 1000000 ))
        echo "$mode server: first paint after $paint_ms ms"
        if (( paint_ms > 1500 )); then echo "$mode server: the window waited for the server"; failed=1; fi
    else
        echo "$mode server: the window was never painted"; cat "$work/$mode-paint.log"; failed=1
    fi
    quit_within_two_seconds "$mode server, after the paint" || failed=1

    # Moments from the start-up through the network check (2-7 s with the silent server)
    # and, with the answering one, the stalled download of the version list.
    for moment in 0.5 1.2 2 3 5; do
        launch "$mode-$moment"
        sleep "$moment"
        quit_within_two_seconds "$mode server, SIGTERM at $moment s" || { cat "$work/$mode-$moment.log"; failed=1; }
    done
done
exit $failed
