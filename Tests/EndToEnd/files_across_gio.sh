#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server and passes files
# to and from GTK windows that take and give them as GTK file managers do (gtk_files_dnd.py),
# each file named with one of the characters that a URI must escape or that its readers
# split on: "%", "#", "?", "+", a literal "%2B", two spaces, Japanese, a right-to-left name
# and a newline.
#   out      each IR pool entry, dragged with xdotool out of the window onto the GIO drop
#            target: the target must get one URI escaped as RFC 3986 asks, and GIO's path
#            for it must open a file holding the entry's bytes;
#   pool     the files dropped on the IR pool from the GTK drag source, once with URIs as GIO
#            escapes them ("+" as it stands), once escaped as RFC 3986 asks ("+" as "%2B"),
#            and once so escaped with the host named, "file://localhost/...": each time the
#            pool must hold a new group of entries named after the files, in the drop's
#            order, each with its file's bytes;
#   slot     the same files, as GIO escapes them, dropped on a user slot of the IR list: the
#            slot and those after it must be named after the files, one each.
# Screenshots of each step go to the output folder when one is given.
#
#   files_across_gio.sh <application binary> [<output folder for screenshots>]
set -euo pipefail
app=$1
out=${2:-}
[[ -z "$out" ]] || mkdir -p "$out"
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }
# GTK's introspection lives in Debian's own Python, whichever python3 comes first in PATH.
gtk_python=/usr/bin/python3
"$gtk_python" -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null \
    || { echo "GTK's Python bindings are missing (scripts/setup.sh installs python3-gi and gir1.2-gtk-3.0)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit
helper_pids=()
end_helpers() {
    local helper
    for helper in "${helper_pids[@]}"; do kill "$helper" 2>/dev/null || true; done
    clean_up_scratch
}
trap end_helpers EXIT

start_private_display 600 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
# GTK's windows on this X server, with no accessibility bus to look for (there is none).
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

names=("100% Wet" "Cab #1" "Why? Room" "Plus+Hall" "Mix %2B" "Two  Spaces" "洞窟 Cave" "חדר Room" $'Line\nBreak')
mkdir -p "$work/home" "$work/Desktop"
fixture=()
dropped=()
frequency=300
for name in "${names[@]}"; do
    file="$work/Desktop/$name.wav"
    sox -n -r 48000 -b 24 -c 1 "$file" synth 0.2 sine "$frequency"
    frequency=$((frequency + 50))
    fixture+=("$file" "$name")
    dropped+=("$file")
done
python3 "$here/pool_fixture.py" irs "$work/home" "${fixture[@]}"
sha() { sha256sum <"$1" | cut -d' ' -f1; }

# QUORVA_TEST_IR_DROP set but empty: the IR list prints its slots' names after an import.
export QUORVA_TEST_IR_DROP=''
start_application "$work/home" || { echo "the pedal never connected:"; cat "$work/app.log"; exit 1; }
if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
    echo "the window was never shown"; cat "$work/app.log"; exit 1
fi
# The window stands in the middle of the 1400 by 900 screen (at 60,88, 724 pixels high): the
# drop target fills the strip above it, the drag source the strip below.
bottom=$((wy + $(xwininfo -id "$wid" | awk '/^ *Height:/ { print $NF }')))
(( wy >= 40 && bottom <= 860 )) || { echo "the window (from $wy to $bottom down) leaves no room above or below it"; exit 1; }
target_log="$work/target.log"
: >"$target_log"
"$gtk_python" "$here/gtk_files_dnd.py" target "0,0,1400,$((wy - 8))" "$target_log" >"$work/target.out" 2>&1 &
helper_pids+=($!)
wait_until "the drop target's window" "$step_wait" grep -q ready "$work/target.out" || { cat "$work/target.out"; exit 1; }
over_x=700 over_y=$((wy / 2))
source_geometry="0,$((bottom + 8)),1400,$((892 - bottom))"
source_x=700 source_y=$(((bottom + 900) / 2))
shot() { [[ -z "$out" ]] || import -window root "$out/files_across_gio_$1.png"; }

failures=0
fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}
# Moves the pointer by a pixel, to and fro: a drag held still sends nothing new.
nudge_by=1
nudge() { xdotool mousemove_relative -- "$nudge_by" 0; nudge_by=$((-nudge_by)); }

# --- out: each pool entry dragged onto the drop target.
# The pool's entries, 26 pixels high, the first centred 184 pixels below the window's top.
entry_x=$((wx + 1140))
for i in "${!names[@]}"; do
    name=${names[$i]}
    what="out $(printf '%q' "$name")"
    y=$((wy + 184 + 26 * i))
    drops=$(grep -c '"uris"' "$target_log" || true)
    overs=$(grep -c '"over"' "$target_log" || true)
    xdotool mousemove "$entry_x" "$y" mousedown 1
    for step in $(seq 1 12); do
        xdotool mousemove $((entry_x + (over_x - entry_x) * step / 12)) $((y + (over_y - y) * step / 12))
        sleep 0.05
    done
    # Over the target, the drag goes on until the target has welcomed it.
    welcomed() { (( $(grep -c '"over"' "$target_log" || true) > overs )) && return 0; nudge; return 1; }
    if ! wait_until "$what: the target welcoming the drag" "$step_wait" welcomed; then
        xdotool mouseup 1
        fail "$what" "the drag never reached the target"
        continue
    fi
    [[ $i != 0 ]] || shot out_held
    xdotool mouseup 1
    got_drop() { (( $(grep -c '"uris"' "$target_log" || true) > drops )); }
    if ! wait_until "$what: the drop on the target" "$step_wait" got_drop; then
        fail "$what" "nothing was dropped on the target"
        continue
    fi
    verdict=$(grep '"uris"' "$target_log" | tail -1 | python3 -c '
import json, sys, urllib.parse
drop = json.loads(sys.stdin.read())
expected = sys.argv[1]
if len(drop["uris"]) != 1:
    sys.exit("the target got %r" % drop["uris"])
uri, got = drop["uris"][0], drop["files"][0]
if "error" in got:
    sys.exit("GIO could not open %r (URI %r): %s" % (got["path"], uri, got["error"]))
if got["sha256"] != expected:
    sys.exit("the file GIO opened (%r, URI %r) does not hold the entry'"'"'s bytes" % (got["path"], uri))
escaped = "file://" + urllib.parse.quote(got["path"].encode(), safe="/")
if uri != escaped:
    sys.exit("the URI %r is not the path escaped as RFC 3986 asks (%r)" % (uri, escaped))
' "$(sha "${dropped[$i]}")" 2>&1) || { fail "$what" "$verdict"; continue; }
    echo "ok   $what"
done
shot out_after

# --- pool and slot: the files dragged in from the GTK drag source.
# Drags from the source (in the strip below the window) to <x,y>, holding there until the
# application has welcomed the drop (the source's drag says an action), and lets go.
drag_in() { # <what> <escaping> <x> <y>
    local what=$1 escaping=$2 x=$3 y=$4 step source_pid
    : >"$work/source.out"
    "$gtk_python" "$here/gtk_files_dnd.py" source "$source_geometry" "$escaping" "${dropped[@]}" >"$work/source.out" 2>&1 &
    source_pid=$!
    helper_pids+=("$source_pid")
    wait_until "$what: the drag source's window" "$step_wait" grep -q ready "$work/source.out" || { cat "$work/source.out"; return 1; }
    xdotool mousemove "$source_x" "$source_y" mousedown 1
    for step in $(seq 1 12); do
        xdotool mousemove $((source_x + (x - source_x) * step / 12)) $((source_y + (y - source_y) * step / 12))
        sleep 0.05
    done
    source_welcomed() { grep -q welcomed "$work/source.out" && return 0; nudge; return 1; }
    if ! wait_until "$what: the application welcoming the drag" "$step_wait" source_welcomed; then
        xdotool mouseup 1
        kill "$source_pid" 2>/dev/null || true
        return 1
    fi
    shot "${what}_held"
    xdotool mouseup 1
    wait_until "$what: the drag's end" "$step_wait" grep -q ended "$work/source.out" || true
    kill "$source_pid" 2>/dev/null || true
    wait "$source_pid" 2>/dev/null || true
}

# The pool's entries as <group>|<name>|<sha256>, one a line.
pool_entries() {
    python3 "$here/pool_fixture.py" entries "$work/home" | python3 -c '
import json, sys
for line in sys.stdin:
    e = json.loads(line)
    print(json.dumps([e["group"], e["name"], e["sha256"]]))'
}
expected_group() { # <group name>
    local i
    for i in "${!names[@]}"; do
        python3 -c 'import json, sys; print(json.dumps([sys.argv[1], sys.argv[2], sys.argv[3]]))' "$1" "${names[$i]}" "$(sha "${dropped[$i]}")"
    done
}
group=0
for escaping in gio rfc3986 localhost; do
    what="pool $escaping"
    group=$((group + 1))
    # Below the pool's entries: the drop goes at its end, as a new group of the files.
    if ! drag_in "pool_$escaping" "$escaping" "$entry_x" $((wy + 600)); then
        fail "$what" "the pool never welcomed the drag"; continue
    fi
    # Read whole before it is searched: grep -q would leave the reader writing to no one.
    has_group() { [[ "$(pool_entries)" == *"[\"New IR Group $group\""* ]]; }
    if ! wait_until "$what: the new group in the pool's index" "$step_wait" has_group; then
        fail "$what" "no group of the dropped files was saved"; pool_entries; continue
    fi
    diff <(expected_group "New IR Group $group") <(pool_entries | grep "^\[\"New IR Group $group\"") >"$work/diff" \
        || { fail "$what" "the pool's new group differs from the files dropped (< wanted, > found):"; cat "$work/diff"; continue; }
    echo "ok   $what"
done
shot pool_after

# Slot 052 of the list (a user slot) stands under the pointer, 440 pixels below the window's
# top, after 17 notches of the wheel over the list.
list_x=$((wx + 340))
named_y=$((wy + 440))
list_crop="940x480+$((wx + 2))+$((wy + 160))"
crop_pixels() { import -window root -crop "$1" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
xdotool mousemove "$list_x" "$named_y"
rows_top=$(crop_pixels "$list_crop")
xdotool click --repeat 17 --delay 20 5
# The list drawn at its new place, and still over two looks in a row.
previous_look=""
scrolled() {
    local now
    now=$(crop_pixels "$list_crop")
    [[ "$now" != "$rows_top" && "$now" == "$previous_look" ]] && return 0
    previous_look=$now
    return 1
}
wait_until "the list scrolled" "$step_wait" scrolled || { echo "the list never scrolled"; cat "$work/app.log"; exit 1; }
expected_slots=$(python3 -c '
import sys
allowed = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 !%&'"'"'+,-._=")
for number, name in enumerate(sys.argv[1:], 52):
    shown = bytes(b if b in allowed else 32 for b in name.encode()[:20]).decode().rstrip()
    print("IR slot %03d: %s" % (number, shown))' "${names[@]}")
imported() {
    local line
    while IFS= read -r line; do grep -qxF -- "$line" "$work/app.log" || return 1; done <<<"$expected_slots"
}
if ! drag_in slot gio "$list_x" "$named_y"; then
    fail slot "the list never welcomed the drag"
elif ! wait_until "slot: the slots named after the files" "$step_wait" imported; then
    fail slot "the slots from 052 on are not named after the files; the list printed:"
    grep "^IR slot 05[2-9]\|^IR slot 06" "$work/app.log" | tail -9
else
    echo "ok   slot"
fi
shot slot_after

quit_application || exit 1
[[ $failures == 0 ]] || { echo "$failures checks failed"; exit 1; }
echo "every file went out to GIO and came in from it under its own name"
