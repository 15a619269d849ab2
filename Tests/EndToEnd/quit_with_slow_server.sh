#!/usr/bin/env bash
# The real application on the virtual pedal with servers that keep it waiting:
#   offline     the default address, which names no real host;
#   silent      a server on 127.0.0.1 that accepts and never answers;
#   ping-only   one that answers the network check at once and holds every download;
#   trickle     one that answers at once and then sends a byte every 0.5 s;
#   dns         a host name whose name server never answers (a private network and mount
#               namespace whose resolv.conf names a silent listener on 127.0.0.1:53; needs
#               root, and is skipped with a reason where unshare is not permitted).
# With each, the window is painted before the network check could have ended (the network
# is never waited for on the message thread), the pedal is connected within 10 s of the
# paint (nothing the pedal needs waits for the server), and a quit (SIGTERM) at any moment
# of the start-up, the check, the stalled download or the connected pedal ends the process
# within the quit limit, with status 0 and no process of its own left behind. The limit is
# the product's figure, 2 s, for the shipped build, and more for the test suite's sanitizer
# build, which is many times slower (quit_limit_ms below).
#
#   quit_with_slow_server.sh <application binary> [kind...]
set -euo pipefail
app=$1
app_path=$(readlink -f "$app")
shift
kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(offline silent ping-only trickle dns)
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=private_display.sh
source "$here/private_display.sh"
make_scratch_cleaned_on_exit
dns_pid=""
stop_name_server() {
    if [[ -z "$dns_pid" && -s "$work/dns.pid" ]]; then dns_pid=$(cat "$work/dns.pid"); fi
    if [[ -n "$dns_pid" ]]; then kill "$dns_pid" 2>/dev/null || true; fi
    dns_pid=""
    rm -f "$work/dns.pid"
}
trap 'stop_name_server; clean_up_scratch' EXIT

start_private_display 320
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER

# The product's network check gives up after 7 s: a window painted 6.5 s or more after the
# server (or the name server) saw the check's request waited for it (one that did not came
# 4 s after it at the most on a machine loaded five times over). The paint is timed from
# that request, so a slow start does not count against it.
paint_limit_ms=6500
connect_limit_ms=10000

# The quit limit. The shipped build holds the product's 2 s (Bench/app_quit.sh runs this
# script on it). Under AddressSanitizer a quit at any of the moments below took up to 0.24 s
# on a quiet machine and as long with a competing job on every core, but up to 1.7 s at a
# load of 27, and other quits there up to 2.3 s: the sanitizer build gets 5 s, twenty times
# its quiet figure. That still fails a quit that waits for the network check (7 s) or the
# name look-up (10 s).
# (grep reads the whole list: one that stopped early would fail nm's write, and the pipe.)
if nm -D "$app_path" 2>/dev/null | grep ' __[at]san_init$' >/dev/null; then
    build_kind="sanitizer build"
    quit_limit_ms=5000
else
    build_kind="shipped build"
    quit_limit_ms=2000
fi
echo "quit limit: $quit_limit_ms ms ($build_kind)"

# The silent name server of the dns kind, a Python program, was listening 0.2 to 0.7 s
# after its start on a busy machine. Without it the kind would test a name server that
# cannot be reached instead of one that never answers: one not listening after 10 s fails
# the kind.
listen_limit_ms=10000

start_server() { # <mode>
    if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    server_pid=""
    port=""
    case $1 in
    offline | dns) return 0 ;;
    esac
    coproc SERVER { exec python3 "$here/slow_server.py" "$1" "$work/requests"; }
    server_pid=$SERVER_PID
    read -r port <&"${SERVER[0]}"
}

# Whether this machine lets the test make the private namespaces of the dns kind.
namespaces_permitted() {
    unshare -mn sh -c 'ip link set lo up && mount --bind /dev/null /etc/resolv.conf' >/dev/null 2>&1
}

launch() { # <kind> <log name>
    mkdir -p "$work/home"
    # env's options come before its assignments.
    local server_env=(-u QUORVA_SERVER_URL)
    case $1 in
    offline) ;;
    dns) server_env=(QUORVA_SERVER_URL="http://downloads.quorva-test.example:8080") ;;
    *) server_env=(QUORVA_SERVER_URL="http://127.0.0.1:$port") ;;
    esac
    : >"$work/requests"
    launched_ns=$(date +%s%N)
    # A session of its own, so that whatever it starts can be found afterwards.
    if [[ $1 == dns ]]; then
        printf 'nameserver 127.0.0.1\n' >"$work/resolv.conf"
        rm -f "$work/dns.out" "$work/dns.pid"
        env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY "${server_env[@]}" \
            HOME="$work/home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 NO_AT_BRIDGE=1 \
            unshare -mn bash -c '
                ip link set lo up && mount --bind "$1/resolv.conf" /etc/resolv.conf || exit 97
                # The silent name server, in a session of its own so that it is not taken
                # for something the application left behind.
                setsid python3 "$2/slow_server.py" dns "$1/requests" >"$1/dns.out" 2>&1 &
                echo $! >"$1/dns.pid"
                started=$(date +%s%N)
                deadline=$(( started + $4 * 1000000 ))
                until grep -qx ready "$1/dns.out" 2>/dev/null; do
                    if (( $(date +%s%N) > deadline )); then
                        echo "the silent name server was not listening $4 ms after its start:"
                        cat "$1/dns.out"
                        exit 96
                    fi
                    sleep 0.02
                done
                echo "the silent name server was listening $(( ($(date +%s%N) - started) / 1000000 )) ms after its start"
                exec setsid "$3"' bash "$work" "$here" "$app" "$listen_limit_ms" >"$work/$2.log" 2>&1 &
    else
        env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY "${server_env[@]}" \
            HOME="$work/home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 NO_AT_BRIDGE=1 \
            setsid "$app" >"$work/$2.log" 2>&1 &
    fi
    pid=$!
}

# Waits until the application has blocked the quit signals (the first thing its main does):
# a SIGTERM before that ends it the default way, which no program can prevent.
# The process must be the application by then, not a shell that starts it: the mask is read
# only once it is, as the shell of the dns kind blocks every signal while it forks, and a
# mask read from the shell just before its exec would let the signal come too early.
wait_for_blocked_signals() {
    local mask
    for _ in $(seq 3000); do
        if [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$app_path" ]]; then
            mask=$(awk '/^SigBlk:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
            if [[ -n "$mask" ]] && (( 0x$mask & 0x4000 )); then
                return 0
            fi
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}

# Waits until `ms` milliseconds have passed since the launch.
sleep_until() { # <ms after the launch>
    local left=$(( $1 - ($(date +%s%N) - launched_ns) / 1000000 ))
    if (( left > 0 )); then sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"; fi
}

# Whether the application ($pid) has ended: gone, or with no memory left, its program over
# and only the kernel's teardown of it to come, which two busy cores can make take seconds
# (the sanitizer's address space is large). Its status is still waited for.
has_ended() {
    ! kill -0 "$pid" 2>/dev/null && return 0
    local pages
    pages=$(cut -d' ' -f1 "/proc/$pid/statm" 2>/dev/null || echo 0)
    [[ "$pages" == 0 ]]
}

# Sends SIGTERM and fails unless the application has exited with status 0 within the quit
# limit and nothing of its session is left.
quit_within_limit() { # <what>
    local sent ended status=0
    kill -TERM "$pid"
    sent=$(date +%s%N)
    while ! has_ended && (( ($(date +%s%N) - sent) / 1000000 <= quit_limit_ms )); do
        sleep 0.005
    done
    ended=$(date +%s%N)
    local took=$(( (ended - sent) / 1000000 ))
    if ! has_ended || (( took > quit_limit_ms )); then
        echo "$1: still running $quit_limit_ms ms after SIGTERM"; top -b -n 1 -p "$pid" | tail -n 2 || true
        # The next launch must not meet this one (a single instance runs at a time).
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=""
        stop_name_server
        return 1
    fi
    wait "$pid" || status=$?
    local session=$pid
    pid=""
    stop_name_server
    if [[ $status != 0 ]]; then echo "$1: exit status $status"; return 1; fi
    # Anything of its session still running; a zombie has ended and only waits for its reaper.
    local left process
    left=$(ps -e -o pid=,sid=,stat=,args= | awk -v s="$session" '$2 == s && $3 !~ /^Z/ { print $1 }')
    for process in $left; do
        if ! ends_by_itself "$process"; then
            echo "$1: processes left behind: $(ps -o pid=,sid=,stat=,args= -p "$(echo $left | tr " " ",")" 2>/dev/null)"; return 1
        fi
    done
    echo "$1: ended $took ms after SIGTERM"
    quit_times+=("$took")
}

# The launch of <log name> ended before the application had blocked its signals: says why
# and reaps what is left of it.
ended_at_start() { # <log name>
    if grep -q "the silent name server was not listening" "$work/$1.log"; then
        echo "$kind: the silent name server was not listening in time, so nothing was tested:"
    else
        echo "$kind: the application ended at its start:"
    fi
    cat "$work/$1.log"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    stop_name_server
}

# Waits for the pedal to be reported connected in the log, at most `limit` ms after `from`.
wait_for_connected() { # <log name> <from, ns> <limit, ms>
    while ! grep -q "Device state: Connected" "$work/$1.log"; do
        kill -0 "$pid" 2>/dev/null || return 1
        (( ($(date +%s%N) - $2) / 1000000 <= $3 + 5000 )) || return 1
        sleep 0.05
    done
    CONNECTED_NS=$(date +%s%N)
}

failed=0
summary=()
for kind in "${kinds[@]}"; do
    if [[ $kind == dns ]] && ! namespaces_permitted; then
        echo "dns: skipped: unshare of a private network and mount namespace is not permitted here (needs root)"
        continue
    fi
    start_server "$kind"
    quit_times=()

    launch "$kind" "$kind-paint"
    if ! wait_for_blocked_signals; then
        ended_at_start "$kind-paint"; failed=1; continue
    fi
    if wait_for_first_paint "$launched_ns" 1200; then
        paint_ms=$(( (PAINTED_NS - launched_ns) / 1000000 ))
        echo "$kind: first paint after $paint_ms ms"
        first_request=$(awk '{ print $2; exit }' "$work/requests")
        if [[ -n "$first_request" ]] && (( PAINTED_NS > first_request )); then
            after_ms=$(( (PAINTED_NS - first_request) / 1000000 ))
            echo "$kind: first paint $after_ms ms after the first request to the server"
            if (( after_ms > paint_limit_ms )); then echo "$kind: the window waited for the server"; failed=1; fi
        fi
        if wait_for_connected "$kind-paint" "$PAINTED_NS" "$connect_limit_ms"; then
            connect_ms=$(( (CONNECTED_NS - PAINTED_NS) / 1000000 ))
            echo "$kind: pedal connected $connect_ms ms after the paint ($(( (CONNECTED_NS - launched_ns) / 1000000 )) ms after the start)"
            if (( connect_ms > connect_limit_ms )); then echo "$kind: the pedal waited for the server"; failed=1; fi
        else
            echo "$kind: the pedal was never reported connected"; cat "$work/$kind-paint.log"; failed=1
        fi
    else
        echo "$kind: the window was never painted"; cat "$work/$kind-paint.log"; failed=1
    fi
    if [[ $kind == dns ]]; then
        # The kind tests what it claims only when the application did ask the name server.
        queries=$(grep -c request "$work/requests" 2>/dev/null || true)
        if [[ ${queries:-0} -lt 1 ]]; then echo "dns: the silent name server was never asked"; failed=1; fi
        grep -h "the silent name server was listening" "$work/$kind-paint.log" | sed 's/^/dns: /' || true
    fi
    quit_within_limit "$kind, connected" || failed=1

    # Moments from the start-up through the network check (up to 7 s with the silent
    # server; the name look-up takes 10 s to give up) and the stalled or trickling download
    # of the version list, before and after the pedal's connect pause of 5 s.
    for moment in 0.5 1.5 3 6 8; do
        launch "$kind" "$kind-$moment"
        if ! wait_for_blocked_signals; then
            ended_at_start "$kind-$moment"; failed=1; continue
        fi
        sleep_until "$(awk -v m="$moment" 'BEGIN { print int(m * 1000) }')"
        quit_within_limit "$kind, SIGTERM at $moment s" || { cat "$work/$kind-$moment.log"; failed=1; }
    done
    summary+=("$kind: ${quit_times[*]:-none} ms")
done
echo "quit times (ms after SIGTERM: connected, then at 0.5 1.5 3 6 8 s):"
printf '  %s\n' "${summary[@]}"
exit $failed
