#!/usr/bin/env bash
# start_application (private_display.sh) returns only once the program it has just started
# has said that the pedal is connected, never on what an earlier start left in the log.
#
# A stand-in for the application is started many times, one start after another in one
# scratch folder, as the scripts that start the application once per case do: each start
# finds the previous one's "Device state: Connected" in the log. The stand-in says nothing
# for a while and then says that, naming itself; a start passes when it returns with the
# stand-in it started named in the log.
#
# A start forks a child that opens the log and then runs the program. The moment that
# matters is the one between the fork and the open, which a busy core stretches: half of the
# starts hold the child there for a while on purpose, so that the moment comes on every run
# of this test, busy machine or idle. The hold is bash's own: with tracing on, the forked
# child expands PS4 before its redirections, and this PS4 sleeps only in a subshell (the
# starting shell's own trace lines cost nothing). The other half are left to the scheduler;
# all run on one core shared with a busy loop.
#
#   start_waits_for_its_own_connect.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=private_display.sh
source "$here/private_display.sh"
make_scratch_cleaned_on_exit

busy_pid=""
end_busy_loop_and_clean_up() {
    if [[ -n "$busy_pid" ]]; then kill -KILL "$busy_pid" 2>/dev/null || true; wait "$busy_pid" 2>/dev/null || true; fi
    clean_up_scratch
}
trap end_busy_loop_and_clean_up EXIT

# One core of those this test may use, shared with a busy loop.
core=$(taskset -pc $$ | sed 's/^.*: *//; s/[,-].*$//')
taskset -pc "$core" $$ >/dev/null
taskset -c "$core" sh -c 'while :; do :; done' &
busy_pid=$!

# Quiet for a while, as the application is until its window is up and the pedal's connect
# pause is over; then connected, and running until it is ended.
app="$work/stand-in"
cat >"$app" <<'STAND_IN'
#!/usr/bin/env bash
sleep 0.3
echo "Device state: Connected (stand-in $$)"
exec sleep 600
STAND_IN
chmod +x "$app"
mkdir -p "$work/home"

# The hold: PS4 is expanded for each traced command. In a subshell (BASH_SUBSHELL 1), as the
# child that starts the program is, its first trace line sleeps and notes in that child that
# it has (an arithmetic assignment stays in the process that makes it); the starting shell
# (BASH_SUBSHELL 0) finds no entry and never sleeps. Trace lines go nowhere.
hold_seconds=0.5
hold_at=([1]=yes)
# shellcheck disable=SC2034 # read and set by PS4
child_held=0
exec {trace_fd}>/dev/null
BASH_XTRACEFD=$trace_fd
PS4='${hold_at[BASH_SUBSHELL * !child_held]:+$(sleep "$hold_seconds")$((child_held = 1))}'

starts=12
failures=0
for n in $(seq "$starts"); do
    if (( n % 2 )); then how="child held"; else how="child not held"; fi
    said=0
    if [[ $how == "child held" ]]; then
        set -x
        start_application "$work/home" >"$work/start.out" 2>&1 || said=$?
        set +x
    else
        start_application "$work/home" >"$work/start.out" 2>&1 || said=$?
    fi
    if [[ $said != 0 ]]; then
        echo "FAIL start $n ($how): $(cat "$work/start.out")"
        failures=$((failures + 1))
    elif ! grep -qx "Device state: Connected (stand-in $pid)" "$work/app.log"; then
        echo "FAIL start $n ($how): returned before the stand-in it started said it was connected; the log:"
        cat "$work/app.log"
        failures=$((failures + 1))
    else
        echo "ok   start $n ($how)"
    fi
    if [[ -n "${pid:-}" ]]; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=""
    fi
done

echo "$failures of $starts starts returned on another start's connect"
[[ $failures == 0 ]]
