#!/usr/bin/env bash
# The real application on the virtual pedal with servers that keep it waiting:
#   offline     the default address, which names no real host;
#   silent      a server on 127.0.0.1 that accepts and never answers;
#   ping-only   one that answers the network check at once and holds every download;
#   trickle     one that answers at once and then sends a byte every 0.5 s;
#   dns         a host name whose name server never answers (a private network and mount
#               namespace whose resolv.conf names a silent listener on 127.0.0.1:53; needs
#               root, and is skipped with a reason where unshare is not permitted).
# With each, the window is painted and the pedal connected while the server still keeps the
# application waiting (the network is never waited for on the message thread, and nothing
# the pedal needs waits for the server), and a quit (SIGTERM) at any moment of the start-up,
# the check, the stalled download or the connected pedal ends the process, with status 0
# and no process of its own left behind, while the network check, the download or the name
# look-up it was in is still pending.
#
# "Still pending" is made so, not hoped for: the test build's hook (QUORVA_TEST_SERVER_WAITS_MS)
# makes every wait of the server connection last 300 s, and the dns kind's resolv.conf makes
# the name look-up last 150 s; anything that happens before the shortest of them has run out
# (counted from the launch, before any of them began) did not wait for one. The script waits
# for a quit and a connect until then, and no longer.
#
# A build without the test hooks, the shipped one, cannot lengthen its waits: it is held to
# the product's own figures instead (Bench/app_quit.sh runs this script on it): the window
# painted less than 6.5 s after the network check's request (the check gives up after 7 s),
# the pedal connected within 10 s of the paint, each quit ended within 2 s of its SIGTERM.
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
run_with_own_instance_lock "$0" "$app" "$@"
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

# The test build and the shipped one differ in what they can be held to (see above).
if grep -aq QUORVA_TEST_SERVER_WAITS_MS "$app_path"; then
    build_kind="test build"
    # Every wait of the server connection (the network check, the monitor's pause, the
    # downloads' limits, the teardown's wait for them), through the hook.
    server_waits_ms=300000
    # The name look-up of the dns kind: five tries of 30 s each (the resolver's largest),
    # where the system's default is two of 5 s.
    resolver_options="options timeout:30 attempts:5"
    # The earliest any of those waits can run out, counted from the launch.
    pending_ms=150000
    # A quit and a connect are waited for until `pending_ms` after the launch, the verdict
    # itself: what has not happened by then may have waited for the server. No shorter bound:
    # in the sanitizer build a quit took up to 0.25 s on a quiet machine, but a quit sent
    # during the start-up up to 58 s on two cores each shared with a busy loop, where the first
    # paint alone took 20 s.
    pending_verdict=1
    # The paint, too, must come before then.
    paint_wait=$((pending_ms / 1000))
    echo "the server's waits last $server_waits_ms ms, the name look-up $((pending_ms / 1000)) s; a quit and a connect must come before that ($build_kind)"
else
    build_kind="shipped build"
    server_waits_ms=""
    resolver_options=""
    # The product's network check gives up after 7 s: a window painted 6.5 s or more after
    # the server (or the name server) saw the check's request waited for it. The paint is
    # timed from that request, so a slow start does not count against it.
    paint_limit_ms=6500
    connect_limit_ms=10000
    # The product's quit figure.
    quit_limit_ms=2000
    # A hang detector: the verdict on the paint is `paint_limit_ms`, from the request.
    paint_wait=60
    echo "quit limit: $quit_limit_ms ms ($build_kind)"
fi

# The silent name server of the dns kind, a Python program, was listening 0.2 to 0.7 s
# after its start on a busy machine. Without it the kind would test a name server that
# cannot be reached instead of one that never answers: one not listening after 60 s fails
# the kind.
listen_limit_ms=60000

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
    if [[ -n "$server_waits_ms" ]]; then server_env+=(QUORVA_TEST_SERVER_WAITS_MS="$server_waits_ms"); fi
    : >"$work/requests"
    launched_ns=$(date +%s%N)
    # A session of its own, so that whatever it starts can be found afterwards.
    if [[ $1 == dns ]]; then
        printf 'nameserver 127.0.0.1\n%s\n' "$resolver_options" >"$work/resolv.conf"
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
    wait_until --every 0.01 "the quit signals blocked" "$step_wait" signals_blocked
}
# shellcheck disable=SC2317 # run by wait_until
signals_blocked() {
    local mask
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$app_path" ]] || return 1
    mask=$(awk '/^SigBlk:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [[ -n "$mask" ]] && (( 0x$mask & 0x4000 ))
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

# Sends SIGTERM and fails unless the application exits with status 0, leaving nothing of its
# session behind: in the test build, before any wait of the server it may have been in could
# have run out (waited for until then); in the shipped build, within the product's
# quit limit.
quit_while_waiting() { # <what> <log name>
    local sent ended status=0 limit_ms=${quit_limit_ms:-}
    kill -TERM "$pid"
    sent=$(date +%s%N)
    if [[ -n "${pending_verdict:-}" ]]; then
        limit_ms=$(( pending_ms - (sent - launched_ns) / 1000000 ))
        (( limit_ms > 0 )) || limit_ms=0
    fi
    while ! has_ended && (( ($(date +%s%N) - sent) / 1000000 <= limit_ms )); do
        sleep 0.005
    done
    ended=$(date +%s%N)
    local took=$(( (ended - sent) / 1000000 )) since=$(( (ended - launched_ns) / 1000000 ))
    if ! has_ended || (( took > limit_ms )); then
        echo "$1: still running $limit_ms ms after SIGTERM"; top -b -n 1 -p "$pid" | tail -n 2 || true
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
    if [[ -n "$server_waits_ms" ]]; then
        lengthened_waits "$1" "$2" || return 1
        if (( since >= pending_ms )); then
            echo "$1: ended $since ms after the launch, when the server's waits could have run out"; return 1
        fi
        echo "$1: ended $took ms after SIGTERM ($since ms after the launch), before any wait of the server could have run out"
    else
        echo "$1: ended $took ms after SIGTERM"
    fi
    quit_times+=("$took")
}

# In the test build: whether the application of <log name> said that the server's waits were
# lengthened. Without that, "still pending" would not hold.
lengthened_waits() { # <what> <log name>
    grep -qx "Server waits: $server_waits_ms ms" "$work/$2.log" && return 0
    echo "$1: the application never said that the server's waits last $server_waits_ms ms:"
    cat "$work/$2.log"
    return 1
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
        (( ($(date +%s%N) - $2) / 1000000 <= $3 )) || return 1
        sleep 0.05
    done
    CONNECTED_NS=$(date +%s%N)
}

# How many requests the server of <kind> has seen once the application is in the wait the
# kind stands for: the network check's (silent), the download's after the check's (ping-only,
# trickle), the name look-up's (dns); none offline.
held_requests() { # <kind>
    case $1 in
    silent | dns) echo 1 ;;
    ping-only | trickle) echo 2 ;;
    *) echo 0 ;;
    esac
}

# Waits until the server has seen `count` requests (a hang detector: the application asks
# for them right after its start).
wait_for_requests() { # <count>
    wait_until --every 0.05 "$kind: $1 requests to the server" "$start_wait" requests_seen "$1"
}
# shellcheck disable=SC2317 # run by wait_until
requests_seen() { (( $(grep -c request "$work/requests" 2>/dev/null || true) >= $1 )); }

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
    if wait_for_first_paint "$launched_ns" "$paint_wait"; then
        paint_ms=$(( (PAINTED_NS - launched_ns) / 1000000 ))
        echo "$kind: first paint after $paint_ms ms"
        first_request=$(awk '{ print $2; exit }' "$work/requests")
        after_ms=""
        if [[ -n "$first_request" ]] && (( PAINTED_NS > first_request )); then
            after_ms=$(( (PAINTED_NS - first_request) / 1000000 ))
            echo "$kind: first paint $after_ms ms after the first request to the server"
        fi
        if [[ -n "$server_waits_ms" ]]; then
            if (( paint_ms >= pending_ms )); then echo "$kind: the window was painted only when the server's waits could have run out"; failed=1; fi
        elif [[ -n "$after_ms" ]] && (( after_ms > paint_limit_ms )); then
            echo "$kind: the window waited for the server"; failed=1
        fi
        if [[ -n "${pending_verdict:-}" ]]; then
            connect_wait_ms=$(( pending_ms - (PAINTED_NS - launched_ns) / 1000000 ))
        else
            connect_wait_ms=$((connect_limit_ms + 5000))
        fi
        if wait_for_connected "$kind-paint" "$PAINTED_NS" "$connect_wait_ms"; then
            connect_ms=$(( (CONNECTED_NS - PAINTED_NS) / 1000000 ))
            since_ms=$(( (CONNECTED_NS - launched_ns) / 1000000 ))
            echo "$kind: pedal connected $connect_ms ms after the paint ($since_ms ms after the start)"
            if [[ -n "$server_waits_ms" ]]; then
                if (( since_ms >= pending_ms )); then echo "$kind: the pedal was connected only when the server's waits could have run out"; failed=1; fi
            elif (( connect_ms > connect_limit_ms )); then
                echo "$kind: the pedal waited for the server"; failed=1
            fi
        else
            echo "$kind: the pedal was never reported connected"; cat "$work/$kind-paint.log"; failed=1
        fi
    else
        echo "$kind: the window was never painted"; cat "$work/$kind-paint.log"; failed=1
    fi
    # The quit of the connected application comes while the server holds what the kind stands
    # for: the kind tests what it claims only when the application did ask for it.
    if ! wait_for_requests "$(held_requests "$kind")"; then
        echo "$kind: the server saw $(grep -c request "$work/requests" 2>/dev/null || echo 0) of the $(held_requests "$kind") requests it holds"
        failed=1
    fi
    if [[ $kind == dns ]]; then
        grep -h "the silent name server was listening" "$work/$kind-paint.log" | sed 's/^/dns: /' || true
    fi
    quit_while_waiting "$kind, connected" "$kind-paint" || failed=1

    # Moments from the start-up through the network check and the stalled or trickling
    # download of the version list, before and after the pedal's connect pause of 5 s (in the
    # shipped build the check gives up after 7 s with the silent server, the name look-up
    # after 10 s).
    for moment in 0.5 1.5 3 6 8; do
        launch "$kind" "$kind-$moment"
        if ! wait_for_blocked_signals; then
            ended_at_start "$kind-$moment"; failed=1; continue
        fi
        sleep_until "$(awk -v m="$moment" 'BEGIN { print int(m * 1000) }')"
        quit_while_waiting "$kind, SIGTERM at $moment s" "$kind-$moment" || { cat "$work/$kind-$moment.log"; failed=1; }
    done
    summary+=("$kind: ${quit_times[*]:-none} ms")
done
echo "quit times (ms after SIGTERM: connected, then at 0.5 1.5 3 6 8 s):"
printf '  %s\n' "${summary[@]}"
exit $failed
