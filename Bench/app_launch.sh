#!/usr/bin/env bash
# The application's start-up on the virtual pedal under Xvfb: the time from launch to the
# first painted window, and the memory once the pedal is connected and idle (the News page
# hidden, as it always is): the resident size of the application, and the proportional set
# size (shared pages split among their users, from /proc/<pid>/smaps_rollup) of the
# application alone and of its whole process tree (the application and every process below
# it). Runs several launches and prints the median of each. The goal: the tree at most 1.5
# times the application alone.
#
#   Bench/app_launch.sh [application binary] [launches] [pool] [language] [server]
#
# pool: the IR pool each launch starts with, which the IR page shows at once: "none" (the
# default), "ascii" or "cjk" (20 entries named in Latin letters, or in Japanese, Chinese and
# Korean). language: the interface's, "en" (the default) or "ja", as the desktop's locale
# chooses it on a first start. Bench/app_launch_names.sh compares these. server: how the X
# server treats its last client leaving: "reset" (the default, Xvfb's own, as a bare xinit or
# a kiosk session does) resets it, and a client that connects meanwhile waits for the reset;
# "noreset" (-noreset, as a desktop session's server) keeps it as it is. The application is
# the server's only client while it starts, so anything that connects and leaves before the
# framework's connection holds would be paid for in the first case only.
#
# What "painted" means: wait_for_first_paint in Tests/EndToEnd/private_display.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/app/Quorva}
launches=${2:-5}
pool=${3:-none}
language=${4:-en}
server=${5:-reset}
case "$pool" in none|ascii|cjk) ;; *) echo "pool: none, ascii or cjk, not '$pool'" >&2; exit 2 ;; esac
case "$server" in reset) server_options=() ;; noreset) server_options=(-noreset) ;; *) echo "server: reset or noreset, not '$server'" >&2; exit 2 ;; esac
case "$language" in en) locale=C.UTF-8 ;; ja) locale=ja_JP.UTF-8 ;; *) echo "language: en or ja, not '$language'" >&2; exit 2 ;; esac

# shellcheck source=../Tests/EndToEnd/private_display.sh
source Tests/EndToEnd/private_display.sh
make_scratch_cleaned_on_exit

start_private_display 300 "${server_options[@]}"
xpid=$XVFB_PID
display=$DISPLAY_NUMBER
export DISPLAY=$display

# Each launch waits at most this many seconds for the window and its first paint.
probe_seconds=60

# Proportional set size in kB of one process; 0 for one that has gone meanwhile.
pss_kb() {
    local kb
    kb=$(awk '/^Pss:/ { print $2; exit }' "/proc/$1/smaps_rollup" 2>/dev/null || true)
    echo "${kb:-0}"
}

# Writes the IR pool of the kind asked for into the home $1: the WAV files and the index.
make_pool() {
    [[ "$pool" != none ]] || return 0
    python3 - "$1" "$pool" <<'PY'
import os, sys
sys.path.insert(0, "Tests/EndToEnd")
from pool_fixture import ROOT, WAV, tree
home, kind = sys.argv[1], sys.argv[2]
if kind == "ascii":
    names = [f"Studio Hall {i:02d}" for i in range(1, 21)]
else:
    words = ["日本語の部屋", "录音室混响", "錄音室大廳", "작은 방 리버브", "東京ホール", "大きな部屋", "北京录音棚", "서울 스튜디오", "木の箱", "鋼の響き"]
    names = [f"{words[i % len(words)]} {i + 1:02d}" for i in range(20)]
irs = os.path.join(home, *ROOT, "ImpulseResponses")
os.makedirs(irs, exist_ok=True)
items = []
for i, name in enumerate(names):
    filename = f"ir{i + 1:02d}.wav"
    with open(os.path.join(irs, filename), "wb") as f:
        f.write(WAV)
    items.append(tree("IR", [("name", name), ("filename", filename)]))
with open(os.path.join(irs, "IRPool.db"), "wb") as f:
    f.write(tree("PoolRoot", [("name", "root"), ("GroupCount", 1)], items))
PY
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
    make_pool "$home"
    start=$(date +%s%N)
    HOME="$home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LC_ALL= LC_MESSAGES= LANG=$locale "$app" >"$work/app$i.log" 2>&1 &
    pid=$!
    wait_for_first_paint "$start" "$probe_seconds" || true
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
echo "median of $launches launches (pool $pool, interface $language, server $server): window mapped $(printf '%s\n' "${map_ms[@]}" | median) ms," \
     "first paint $(printf '%s\n' "${paint_ms[@]}" | median) ms," \
     "resident memory connected and idle $(printf '%s\n' "${rss_kb[@]}" | median) kB"
echo "proportional set size connected and idle: application $app_median kB, whole tree $tree_median kB," \
     "tree/application $(awk -v t="$tree_median" -v a="$app_median" 'BEGIN { printf "%.2f", (a > 0 ? t / a : 0) }')" \
     "(goal: at most 1.50)"
