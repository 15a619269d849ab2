#!/usr/bin/env bash
# Starts the real application without an X display, one case each:
#   unset   DISPLAY unset (the framework then tries ":0.0", where no server runs);
#   empty   DISPLAY set to nothing (the same);
#   named   DISPLAY=":97", where no server runs.
# Each must end by itself with a failure status (not by a signal), say on its error output
# that it needs an X display and which one it could not open (or that DISPLAY is unset or
# empty), and leave nothing behind: its temporary HOME stays empty, and /var/tmp (where the
# framework keeps its single-instance lock) and /tmp hold nothing new.
#
# "No server runs there" is made so, not hoped for: an X server's abstract socket and its TCP
# port are seen from every mount namespace, so the script runs itself in a network and mount
# namespace of its own, with /tmp and /var/tmp of its own (as root, or else in a user
# namespace of its own); where neither is permitted it is skipped, saying why (status 77).
# CI runs the suite with DISPLAY set: each case sets or unsets it itself.
#
#   start_without_display.sh <application binary>
set -euo pipefail
app=$1

# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
if [[ -z ${QUORVA_NO_DISPLAY_NAMESPACES:-} ]]; then
    private='mount -t tmpfs none /tmp && mount -t tmpfs none /var/tmp'
    if ! how=$(namespaces_option "$private" -mn -rmn); then
        echo "skipped: a private network and mount namespace is not permitted here (needs root or user namespaces)"
        exit 77
    fi
    rerun_in_namespaces QUORVA_NO_DISPLAY_NAMESPACES "$how" "$private" "$0" "$@"
fi
make_scratch_cleaned_on_exit

# What /tmp, /var/tmp or <home> hold beyond the scratch folder, one path a line.
leftovers() { # <home>
    find /tmp -mindepth 1 -maxdepth 1 ! -path "$work"
    find /var/tmp "$1" -mindepth 1
}

failures=0
# <case> <what its error output says, texts separated by "|"> <env's arguments for DISPLAY>
run_case() {
    local case=$1 said text status=0 verdict="" left
    IFS='|' read -r -a said <<<"$2"
    shift 2
    local home="$work/$case-home"
    mkdir -p "$home"
    env "$@" HOME="$home" XDG_CONFIG_HOME= LANG=C.UTF-8 "$app" >"$work/$case.out" 2>"$work/$case.err" &
    pid=$!
    # Idle it ends within a second; the bound is a hang detector.
    if ! wait_until "$case: the application's end" "$quit_wait" gone "$pid"; then
        verdict="still running $quit_wait s after its start"
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" || status=$?
    pid=""
    if [[ -z "$verdict" ]]; then
        if (( status == 0 )); then
            verdict="exited with status 0"
        elif (( status > 128 )); then
            verdict="ended by signal $(( status - 128 )) (status $status)"
        fi
    fi
    grep -q "X display" "$work/$case.err" || verdict="$verdict; the error output does not say it needs an X display"
    for text in "${said[@]}"; do
        grep -qF "$text" "$work/$case.err" || verdict="$verdict; the error output does not say $text"
    done
    if grep -q "Sanitizer\|runtime error" "$work/$case.err"; then verdict="$verdict; a sanitizer or runtime report"; fi
    left=$(leftovers "$home")
    if [[ -n "$left" ]]; then
        verdict="$verdict; left behind: $(tr '\n' ' ' <<<"$left")"
        # The next case is judged on what it leaves itself.
        find /var/tmp -mindepth 1 -maxdepth 1 -exec rm -rf {} +
        find /tmp -mindepth 1 -maxdepth 1 ! -path "$work" -exec rm -rf {} +
    fi
    if [[ -n "$verdict" ]]; then
        echo "FAIL $case: ${verdict#; }"
        echo "--- its error output:"; cat "$work/$case.err"
        echo "--- its standard output:"; cat "$work/$case.out"
        failures=$((failures + 1))
    else
        echo "ok   $case (status $status): $(grep -m1 "X display" "$work/$case.err")"
    fi
}

run_case unset 'DISPLAY is not set|":0.0"' -u DISPLAY
run_case empty 'DISPLAY is empty|":0.0"' DISPLAY=
run_case named '":97"' DISPLAY=:97

echo "(namespaces: unshare $QUORVA_NO_DISPLAY_NAMESPACES)"
(( failures == 0 ))
