#!/usr/bin/env bash
# What names in other scripts cost at start-up: Bench/app_launch.sh with an IR pool of 20
# entries named in Latin letters, the same with names in Japanese, Chinese and Korean, and
# the Japanese interface against the English one with an empty pool. Prints each run's
# medians and the goals:
#   - the CJK names add at most 5 MB proportional set size over the Latin names;
#   - the Japanese interface idle at most 1.3 times the English one (proportional set size);
#   - the first paint with the CJK names within 20 ms of the Latin names.
#
#   Bench/app_launch_names.sh [application binary] [launches]
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/app/Quorva}
launches=${2:-5}

# Runs one configuration; sets PAINT_MS, PSS_KB and RSS_KB from its medians.
run() {
    local out
    out=$(Bench/app_launch.sh "$app" "$launches" "$1" "$2")
    echo "$out" | sed "s/^/  [$1 pool, $2] /"
    PAINT_MS=$(echo "$out" | sed -n 's/^median of .* first paint \([0-9.]*\) ms.*/\1/p')
    RSS_KB=$(echo "$out" | sed -n 's/^median of .* resident memory connected and idle \([0-9.]*\) kB.*/\1/p')
    PSS_KB=$(echo "$out" | sed -n 's/^proportional set size connected and idle: application \([0-9.]*\) kB.*/\1/p')
    [[ -n "$PAINT_MS" && -n "$PSS_KB" && -n "$RSS_KB" ]] || { echo "no medians from the $1 pool, $2 run" >&2; exit 1; }
}

run ascii en
ascii_paint=$PAINT_MS ascii_pss=$PSS_KB ascii_rss=$RSS_KB
run cjk en
cjk_paint=$PAINT_MS cjk_pss=$PSS_KB cjk_rss=$RSS_KB
run none en
en_pss=$PSS_KB en_rss=$RSS_KB
run none ja
ja_pss=$PSS_KB ja_rss=$RSS_KB

awk -v ap="$ascii_paint" -v cp="$cjk_paint" -v as="$ascii_pss" -v cs="$cjk_pss" -v ar="$ascii_rss" -v cr="$cjk_rss" \
    -v es="$en_pss" -v js="$ja_pss" -v er="$en_rss" -v jr="$ja_rss" 'BEGIN {
    added = (cs - as) / 1024
    ratio = (es > 0 ? js / es : 0)
    later = cp - ap
    printf "CJK names over Latin names: proportional set size %+.1f MB (resident %+.1f MB) (goal: at most 5 MB) %s\n", added, (cr - ar) / 1024, (added <= 5 ? "met" : "MISSED")
    printf "Japanese interface over English, idle: proportional set size %.2f times (resident %.2f times) (goal: at most 1.30) %s\n", ratio, (er > 0 ? jr / er : 0), (ratio <= 1.3 ? "met" : "MISSED")
    printf "first paint with CJK names: %+.0f ms over Latin names (goal: at most 20 ms) %s\n", later, (later <= 20 ? "met" : "MISSED")
}'
