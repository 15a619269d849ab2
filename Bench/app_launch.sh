#!/usr/bin/env bash
# The application's start-up on the virtual pedal under Xvfb: the time from launch to the
# first painted window, and the memory once the pedal is connected and idle (the News page
# hidden, as it always is): the resident size of the application, and the proportional set
# size (shared pages split among their users, from /proc/<pid>/smaps_rollup) of the
# application alone and of its whole process tree (the application and every process below
# it). Runs several launches and prints the median of each. The goal: the tree at most 1.5
# times the application alone.
#
#   Bench/app_launch.sh [application binary] [launches]
#
# What "painted" means: wait_for_first_paint in Tests/EndToEnd/private_display.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/app/Quorva}
launches=${2:-5}

# shellcheck source=../Tests/EndToEnd/private_display.sh
source Tests/EndToEnd/private_display.sh
make_scratch_cleaned_on_exit

start_private_display 300
xpid=$XVFB_PID
display=$DISPLAY_NUMBER
export DISPLAY=$display

# Each launch waits at most this many probes for the window and its first paint.
probes=600

# Proportional set size in kB of one process; 0 for one that has gone meanwhile.
pss_kb() {
    local kb
    kb=$(awk '/^Pss:/ { print $2; exit }' "/proc/$1/smaps_rollup" 2>/dev/null || true)
    echo "${kb:-0}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

paint_ms=()
map_ms=()
rss_kb=()
pss_app_kb=()
pss_tree_kb=()
below_count=()
for i in $(seq "$launches"); do
    home="$work/home$i"
    mkdir -p "$home"
    start=$(date +%s%N)
    HOME="$home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 "$app" >"$work/app$i.log" 2>&1 &
    pid=$!
    wait_for_first_paint "$start" "$probes" || true
    mapped=$MAPPED_NS
    painted=$PAINTED_NS
    [[ -n "$painted" ]] || { echo "launch $i: the window was never painted"; kill -TERM "$pid" 2>/dev/null || true; cat "$work/app$i.log"; exit 1; }
    map_ms+=($(( (mapped - start) / 1000000 )))
    paint_ms+=($(( (painted - start) / 1000000 )))

    for _ in $(seq 300); do
        grep -q "Device state: Connected" "$work/app$i.log" && break
        sleep 0.1
    done
    grep -q "Device state: Connected" "$work/app$i.log" || { echo "launch $i: the pedal never connected"; kill -TERM "$pid" 2>/dev/null || true; exit 1; }
    # Idle: let the connection settle before reading the memory.
    sleep 2
    rss_kb+=($(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"))
    app_pss=$(pss_kb "$pid")
    tree_pss=$app_pss
    below=0
    for child in $(descendants "$pid"); do
        tree_pss=$(( tree_pss + $(pss_kb "$child") ))
        below=$(( below + 1 ))
    done
    pss_app_kb+=("$app_pss")
    pss_tree_kb+=("$tree_pss")
    below_count+=("$below")
    kill -TERM "$pid"
    wait "$pid" || true
    pid=""
    echo "launch $i: window mapped ${map_ms[-1]} ms, first paint ${paint_ms[-1]} ms, resident ${rss_kb[-1]} kB," \
         "proportional: application ${pss_app_kb[-1]} kB, tree ${pss_tree_kb[-1]} kB (${below_count[-1]} processes below)"
done

app_median=$(printf '%s\n' "${pss_app_kb[@]}" | median)
tree_median=$(printf '%s\n' "${pss_tree_kb[@]}" | median)
echo "median of $launches launches: window mapped $(printf '%s\n' "${map_ms[@]}" | median) ms," \
     "first paint $(printf '%s\n' "${paint_ms[@]}" | median) ms," \
     "resident memory connected and idle $(printf '%s\n' "${rss_kb[@]}" | median) kB"
echo "proportional set size connected and idle: application $app_median kB, whole tree $tree_median kB," \
     "tree/application $(awk -v t="$tree_median" -v a="$app_median" 'BEGIN { printf "%.2f", (a > 0 ? t / a : 0) }')" \
     "(goal: at most 1.50)"
