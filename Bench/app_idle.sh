#!/usr/bin/env bash
# What the application costs while nobody touches it: launched on the virtual pedal under
# Xvfb, connected, left alone for a while, then measured over a window of seconds: the CPU
# time it used (user and system, from /proc/<pid>/stat) and its voluntary context switches
# (each one a wake-up after a sleep), in all and per thread, busiest threads first.
# The pointer rests over the middle of the window, or, with "outside", in a corner of the
# screen away from it (where a program that polls the pointer would have to ask the X
# server for it).
#
#   Bench/app_idle.sh [application binary] [seconds measured] [launches] [inside|outside]
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/app/Quorva}
seconds=${2:-30}
launches=${3:-1}
pointer=${4:-inside}
case $pointer in
    inside | outside) ;;
    *) echo "the pointer is either inside or outside, not \"$pointer\"" >&2; exit 2 ;;
esac

# shellcheck source=../Tests/EndToEnd/private_display.sh
source Tests/EndToEnd/private_display.sh
make_scratch_cleaned_on_exit

start_private_display 300
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER

ticks=$(getconf CLK_TCK)

# Per thread: "tid name voluntary-switches cpu-ticks".
thread_switches() {
    local task
    for task in /proc/"$1"/task/*; do
        local name switches ticks
        name=$(tr ' ' '_' <"$task/comm" 2>/dev/null) || continue
        switches=$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$task/status" 2>/dev/null) || continue
        # The name in parentheses may hold spaces: count the fields after it.
        ticks=$(sed 's/^.*) //' "$task/stat" 2>/dev/null | awk '{ print $12 + $13 }') || continue
        echo "${task##*/} $name ${switches:-0} ${ticks:-0}"
    done
}

# User plus system CPU of the whole process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

for i in $(seq "$launches"); do
    home="$work/home$i"
    mkdir -p "$home"
    # Started again while another application of the machine holds the one instance.
    start_application "$home" || { echo "launch $i: the pedal never connected"; cat "$work/app.log"; kill -TERM "$pid" 2>/dev/null || true; exit 1; }
    find_window || { echo "launch $i: the window never showed"; kill -TERM "$pid" 2>/dev/null || true; exit 1; }
    if [ "$pointer" = outside ]; then
        xdotool mousemove 1399 899
    else
        info=$(xwininfo -id "$wid")
        xdotool mousemove $((wx + $(awk '/^  Width:/ { print $2 }' <<<"$info") / 2)) \
            $((wy + $(awk '/^  Height:/ { print $2 }' <<<"$info") / 2))
    fi
    # The start-up's own work (the first paints, the pedal's first replies) is over by then.
    sleep 5

    before_cpu=$(cpu_ticks "$pid")
    thread_switches "$pid" >"$work/before$i"
    # What one wake-up costs on this machine at this moment, to read the figures against:
    # a thread that does nothing but sleep 100 ms at a time, over the same seconds. On a
    # virtual machine each wake-up can cost a third of a millisecond or more.
    python3 -c '
import sys, time
start = time.thread_time()
for _ in range(int(float(sys.argv[1]) * 10)):
    time.sleep(0.1)
print(round((time.thread_time() - start) * 1000))' "$seconds" >"$work/baseline$i" &
    baseline_pid=$!
    sleep "$seconds"
    after_cpu=$(cpu_ticks "$pid")
    thread_switches "$pid" >"$work/after$i"
    kill -TERM "$pid"
    wait "$pid" || true
    pid=""

    cpu_ms=$(( (after_cpu - before_cpu) * 1000 / ticks ))
    echo "launch $i: ${seconds} s connected and idle, pointer $pointer: CPU ${cpu_ms} ms ($(awk -v c="$cpu_ms" -v s="$seconds" 'BEGIN { printf "%.2f", c / (s * 10) }') % of one core)"
    # Threads that exist at both ends; one started or ended in between is left out.
    wait "$baseline_pid" || true
    echo "  (a bare thread waking 10 times a second used $(cat "$work/baseline$i") ms of CPU over the same ${seconds} s)"
    echo "  wake-ups   CPU      thread"
    join <(sort "$work/before$i") <(sort "$work/after$i") |
        awk -v s="$seconds" -v t="$ticks" '{ d = $6 - $3; c = ($7 - $4) * 1000 / t; total += d; cpu += c
                printf "%8.1f/s %6d ms  %s (%s)\n", d / s, c, $2, $1 }
            END { printf "%8.1f/s %6d ms  in all (voluntary context switches; CPU of these threads)\n", total / s, cpu }' |
        sort -rn | head -12
done
