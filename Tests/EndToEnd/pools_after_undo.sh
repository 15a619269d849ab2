#!/usr/bin/env bash
# Starts the real application (a test build) on the virtual pedal under a private X server,
# with the previous generation's patch folders and an IR pool item in HOME. The start
# imports the legacy patches into the patch pool; the IR pool's test hook then chooses its
# menu's "Undo". After a clean quit the imported patches, "PatchPool.db" and the IR pool
# must be intact (pool_fixture.py check).
#
#   pools_after_undo.sh <application binary>
set -euo pipefail
app=$1
here=$(dirname "$0")

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 320
xpid=$XVFB_PID
display=$DISPLAY_NUMBER

home="$work/home"
mkdir -p "$home"
python3 "$here/pool_fixture.py" make "$home"

HOME="$home" XDG_CONFIG_HOME= DISPLAY="$display" QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 \
    QUORVA_TEST_IR_POOL_UNDO=2000 "$app" >"$work/app.log" 2>&1 &
pid=$!

wait_until "the IR pool's Undo chosen" "$start_wait" logged "IR pool: Undo chosen" || { echo "the IR pool's Undo was never chosen:"; cat "$work/app.log"; exit 1; }
grep "IR pool: Undo chosen" "$work/app.log"

quit_application || exit 1
python3 "$here/pool_fixture.py" check "$home" || { cat "$work/app.log"; exit 1; }
echo "the imported patches, PatchPool.db and the IR pool are intact"
