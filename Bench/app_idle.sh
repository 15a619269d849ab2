#!/usr/bin/env bash
# What the application costs while nobody touches it: launched on the virtual pedal under
# Xvfb, connected, left alone for a while, then measured over a window of seconds: the CPU
# time it used (user and system, from /proc/<pid>/stat) and its voluntary context switches
# (each one a wake-up after a sleep), in all and per thread, busiest threads first.
#
#   Bench/app_idle.sh [application binary] [seconds measured] [launches]
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/app/Quorva}
seconds=${2:-30}
launches=${3:-1}

# shellcheck source=../Tests/EndToEnd/private_display.sh
source Tests/EndToEnd/private_display.sh
make_scratch_cleaned_on_exit

start_private_display 300
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER

ticks=$(getconf CLK_TCK)

# Per thread: "tid name voluntary-switches".
thread_switches() {
    local task
    for task in /proc/"$1"/task/*; do
        local name switches
        name=$(tr ' ' '_' <"$task/comm" 2>/dev/null) || continue
        switches=$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$task/status" 2>/dev/null) || continue
        echo "${task##*/} $name ${switches:-0}"
    done
}

# User plus system CPU of the whole process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

for i in $(seq "$launches"); do
    home="$work/home$i"
    mkdir -p "$home"
    # Started again while another application of the machine holds the one instance.
    start_application "$home" || { echo "launch $i: the pedal never connected"; cat "$work/app.log"; kill -TERM "$pid" 2>/dev/null || true; exit 1; }
    # The start-up's own work (the first paints, the pedal's first replies) is over by then.
    sleep 5

    before_cpu=$(cpu_ticks "$pid")
    thread_switches "$pid" >"$work/before$i"
    sleep "$seconds"
    after_cpu=$(cpu_ticks "$pid")
    thread_switches "$pid" >"$work/after$i"
    kill -TERM "$pid"
    wait "$pid" || true
    pid=""

    cpu_ms=$(( (after_cpu - before_cpu) * 1000 / ticks ))
    echo "launch $i: ${seconds} s connected and idle: CPU ${cpu_ms} ms ($(awk -v c="$cpu_ms" -v s="$seconds" 'BEGIN { printf "%.2f", c / (s * 10) }') % of one core)"
    # Threads that exist at both ends; one started or ended in between is left out.
    join <(sort "$work/before$i") <(sort "$work/after$i") |
        awk -v s="$seconds" '{ d = $5 - $3; total += d; printf "%10.1f/s  %s (%s)\n", d / s, $2, $1 } END { printf "%10.1f/s  voluntary context switches in all\n", total / s }' |
        sort -rn | head -12
done
