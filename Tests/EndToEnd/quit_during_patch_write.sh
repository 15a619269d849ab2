#!/usr/bin/env bash
# The real application on the virtual pedal, quitting by a quit signal (SIGTERM: a system's
# shutdown; SIGHUP: the terminal closed, or the end of the desktop session) or from the
# window (Ctrl+Q or the close button, then a signal that joins that quit):
#  - connected and idle, a signal quits cleanly, with status 0; a SIGHUP is no quit for a
#    process started with it ignored (nohup);
#  - while the pedal's patch memory is being written, one signal's quit waits for the write,
#    so the pedal is never left half written, and the process then ends with status 0; a
#    signal after a quit from the window joins that quit the same way;
#  - a second signal while that quit waits ends the process at once, by that signal;
#  - a write the pedal never answers ends by its own time-out, and the quit with it;
#  - a quit signal the process was started with ignored stays ignored, SIGINT too (the
#    framework puts a handler of its own for it in place when it starts): two of it while the
#    write runs leave the write and the message loop alone, and a quit signal that is taken
#    then quits as above.
#
# The write is the test build's held patch write (QuitTestHook): it lasts until this script
# releases it, so every quit lands inside it however busy the machine is. What a case needs
# from outside programs (the window found and focused, the close request made ready) is done
# before the write starts, so that the steps inside the write stay far from the write's own
# time-out, the product's, which ends a write that nobody releases.
#
#   quit_during_patch_write.sh <application binary>
set -euo pipefail
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }
app=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

start_private_display 380 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
python3 "$here/close_request.py" --atoms

# Starts the application, with SIGHUP ignored as nohup starts a program when asked, or with
# another quit signal ignored (a shell without job control starts its background jobs with
# SIGINT ignored); its test hook takes the cues "start" and "release" from $work/cues.
launch() { # [nohup | ignore <SIG>]
    rm -rf "$work/home" "$work/cues"
    mkdir -p "$work/home" "$work/cues"
    : >"$work/app.log"
    local prefix=()
    [[ ${1:-} == nohup ]] && prefix=(nohup)
    # The quit signals' own handling first: this script's background jobs start with SIGINT
    # ignored, as a shell without job control starts them.
    [[ ${1:-} == ignore ]] && prefix=(env --default-signal=HUP,INT,TERM "--ignore-signal=$2")
    ${prefix[@]+"${prefix[@]}"} env HOME="$work/home" XDG_CONFIG_HOME= QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 \
        NO_AT_BRIDGE=1 QUORVA_TEST_HELD_PATCH_WRITE="$work/cues" "$app" >"$work/app.log" 2>&1 &
    pid=$!
}

# Whether the signal is ignored by the process, and every quit signal blocked in each of its
# threads, so that no handler of any thread's ever runs for one: says what is not so.
check_ignored_and_blocked() { # <SIG>
    local bit=$(( 1 << ($(kill -l "$1") - 1) ))
    local quit=$(( (1 << (15 - 1)) | (1 << (2 - 1)) | (1 << (1 - 1)) ))
    local ignored blocked task bad=0
    ignored=$(awk '/^SigIgn:/ { print $2 }' "/proc/$pid/status")
    if (( (0x$ignored & bit) == 0 )); then
        echo "SIG$1 is no longer ignored (SigIgn $ignored, SigCgt $(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status"))"
        bad=1
    fi
    for task in /proc/"$pid"/task/*; do
        # A thread that ended meanwhile has no status left.
        blocked=$(awk '/^SigBlk:/ { print $2 }' "$task/status" 2>/dev/null) || continue
        [[ -n "$blocked" ]] || continue
        if (( (0x$blocked & quit) != quit )); then
            echo "thread ${task##*/} ($(cat "$task/comm" 2>/dev/null)) leaves a quit signal unblocked (SigBlk $blocked)"
            bad=1
        fi
    done
    return $bad
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Waits (up to `quit_wait`) for the application to end; sets `status`.
wait_for_end() { # <what it ends after>
    wait_until "the application's end after $1" "$quit_wait" gone "$pid" || return 1
    status=0
    wait "$pid" || status=$?
    pid=""
    return 0
}

asked() { grep -c "Quit test hook: quit asked" "$work/app.log" || true; }

# Waits until the main content has been asked to quit `count` times (the hook's lines);
# fails at once when the application has ended.
wait_for_asked() { # <count>
    wait_until "the quit asked $1 times" "$step_wait" asked_at_least "$1"
}
# shellcheck disable=SC2317 # run by wait_until
asked_at_least() { (( $(asked) >= $1 )); }

# Line number in the log of the n-th line that matches `pattern`; empty when there is none.
line_of() { # <pattern> <n>
    grep -n "$1" "$work/app.log" | sed -n "$2p" | cut -d: -f1
}

# What the log shows of the case: the hook's lines, in their order, and the log's end.
fail() { # <what went wrong>
    echo "$name: $*"
    echo "  the hook's lines in the log, in their order:"
    grep -n "Quit test hook\|Held patch write" "$work/app.log" | sed 's/^/    /' || echo "    none"
    echo "  the log's last lines (but the X server's complaints):"
    grep -v "^ERROR: X returned" "$work/app.log" | tail -n 30 | sed 's/^/    /'
    failed=1
}

give_up() {
    if [[ -n "$pid" ]]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    pid=""
    stop_close_request
}

# Finds the window and readies the quit from it, before the write starts: focus for Ctrl+Q;
# for the close button, the request waits in a helper for its cue (Python takes seconds to
# start on a busy machine).
close_pid=""
close_fd=""
prepare_window_quit() { # ctrl+q | close
    find_window || return 1
    local id=$wid
    case $1 in
        ctrl+q) xdotool windowfocus --sync "$id" ;;
        close)
            rm -f "$work/close.fifo" "$work/close.out"
            mkfifo "$work/close.fifo"
            python3 "$here/close_request.py" --when-told "$id" <"$work/close.fifo" >"$work/close.out" 2>&1 &
            close_pid=$!
            # Opened once the helper has opened its end.
            exec {close_fd}>"$work/close.fifo"
            wait_until "the close request's helper ready" "$step_wait" close_helper_ready_or_ended && close_helper_ready && return 0
            cat "$work/close.out"
            return 1
            ;;
    esac
}

close_helper_ready() { grep -q "^ready" "$work/close.out"; }
# shellcheck disable=SC2317 # run by wait_until
close_helper_ready_or_ended() { close_helper_ready || gone "$close_pid"; }

# Quits from the window as a person does: Ctrl+Q (the Quit command's key) typed into it, or
# its close button (the window manager's close request).
quit_from_window() { # ctrl+q | close
    case $1 in
        ctrl+q) xdotool key ctrl+q ;;
        close) echo now >&"$close_fd" ;;
    esac
}

stop_close_request() {
    if [[ -n "$close_fd" ]]; then exec {close_fd}>&-; close_fd=""; fi
    if [[ -n "$close_pid" ]]; then kill "$close_pid" 2>/dev/null || true; wait "$close_pid" 2>/dev/null || true; close_pid=""; fi
}

failed=0

# One case:
#   idle <SIG> 0:   the signal, connected and idle;
#   nohup HUP 0:    SIGHUP to a process started with it ignored, then a SIGTERM;
#   signal <SIG> <more>, ctrl+q <SIG> <more>, close <SIG> <more>: the quit started by the
#                   signal or from the window (the signal then joins it) while the held write
#                   runs, then <more> (0 or 1) further signals of that kind; "unreleased": no
#                   more, and the write is never released;
#   ignored <SIG> 0: started with the signal ignored, two of it while the held write runs,
#                   then another quit signal, whose quit waits for the write.
run_case() { # <how> <signal> <more>
    local how=$1 sig=$2 more=$3 sent started_ms before signal_line released_line ended_line ignored=""
    name="$how, SIG$sig, then $more more"
    [[ $more == unreleased ]] && name="$how, SIG$sig, the write never released"
    case $how in
        nohup) launch nohup ;;
        ignored)
            ignored=$sig
            # The quit comes from a signal that is taken.
            if [[ $sig == TERM ]]; then sig=INT; else sig=TERM; fi
            name="started with SIG$ignored ignored, two of it, then a SIG$sig"
            launch ignore "$ignored"
            ;;
        *) launch ;;
    esac
    local killed=$(( 128 + $(kill -l "$sig") ))
    if ! wait_until "the hook ready" "$start_wait" logged "Quit test hook: ready"; then fail "the hook never read the pedal's patches"; give_up; return; fi
    if [[ -n "$ignored" ]]; then
        # The framework has set itself up by now, and put its own handler for SIGINT in place.
        local wrong
        if ! wrong=$(check_ignored_and_blocked "$ignored"); then fail "$wrong"; give_up; return; fi
    fi

    if [[ $how == idle || $how == nohup ]]; then
        kill -"$sig" "$pid"
        # An ignored signal is never taken; the SIGTERM after it finds no quit under way, and
        # a SIGHUP taken would have made it the second signal.
        [[ $how == nohup ]] && kill -TERM "$pid"
        sent=$(now_ms)
        if ! wait_for_end "the signal"; then fail "still running $quit_wait s after the signal"; give_up; return; fi
        if [[ $status != 0 ]]; then fail "exit status $status"; return; fi
        if (( $(asked) == 0 )); then fail "ended without being asked to quit"; return; fi
        echo "$name: ended $(( $(now_ms) - sent )) ms after the signal, with status 0"
        return
    fi

    if [[ $how != signal && $how != ignored ]] && ! prepare_window_quit "$how"; then
        fail "could not ready the window's $how"; give_up; return
    fi
    : >"$work/cues/start"
    if ! wait_until "the held patch write started" "$step_wait" logged "Held patch write started"; then fail "the held patch write never started"; give_up; return; fi
    started_ms=$(now_ms)
    if [[ -n "$ignored" ]]; then
        # Nothing is to come of them: the signal taken next must find no quit under way, the
        # message loop running and the write held.
        kill -"$ignored" "$pid"
        kill -"$ignored" "$pid"
        if (( $(asked) != 0 )); then fail "an ignored SIG$ignored asked for the quit"; give_up; return; fi
    elif [[ $how != signal ]]; then
        quit_from_window "$how"
        if ! wait_for_asked 1; then fail "the window's $how never asked for the quit"; give_up; return; fi
        stop_close_request
    fi
    before=$(asked)
    kill -"$sig" "$pid"
    sent=$(now_ms)
    # The signal asks the main content to quit: it started the quit, or joined the one under way.
    if ! wait_for_asked $((before + 1)); then
        if kill -0 "$pid" 2>/dev/null; then
            fail "the SIG$sig never asked for the quit"; give_up
        else
            wait "$pid" && status=0 || status=$?
            pid=""
            fail "the first SIG$sig ended the process (status $status) while the write was held"
        fi
        return
    fi
    signal_line=$(line_of "Quit test hook: quit asked" $((before + 1)))
    if grep -q "Held patch write ended" "$work/app.log"; then
        fail "the write ended before the test released it"; give_up; return
    fi

    if [[ $more == 1 ]]; then
        kill -"$sig" "$pid"
        sent=$(now_ms)
        if ! wait_for_end "the second SIG$sig"; then fail "still running $quit_wait s after the second SIG$sig"; give_up; return; fi
        # Status 0 would be a quit that went on, once the write had ended by its time-out.
        if [[ $status != "$killed" ]]; then fail "exit status $status, not ended by the signal"; return; fi
        if grep -q "Held patch write ended" "$work/app.log"; then fail "the quit waited for the write"; return; fi
        echo "$name: ended by the signal $(( $(now_ms) - sent )) ms after the second SIG$sig," \
            "$(( sent - started_ms )) ms into the write"
        return
    fi

    # The quit waits for the write, which only the release ends.
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        pid=""
        fail "the process ended (status $status) before the write was released"
        return
    fi
    if [[ $more == unreleased ]]; then
        # The product's write time-out is 10 s; `quit_wait` is far past it and a quit.
        if ! wait_for_end "the SIG$sig, the write unreleased"; then fail "still running $quit_wait s after the SIG$sig, the write unreleased"; give_up; return; fi
        if [[ $status != 0 ]]; then fail "exit status $status"; return; fi
        if ! grep -q "Held patch write ended: not written" "$work/app.log"; then fail "the write did not end by its time-out"; return; fi
        echo "$name: ended $(( $(now_ms) - sent )) ms after the SIG$sig, the write ended by its time-out"
        return
    fi
    echo "$name: the quit was waiting $(( $(now_ms) - started_ms )) ms into the write; releasing it"
    : >"$work/cues/release"
    local releasing
    releasing=$(now_ms)
    if ! wait_for_end "the write's release"; then fail "still running $quit_wait s after the write was released"; give_up; return; fi
    local ended
    ended=$(now_ms)
    # The pedal's word on the write, which the hook reports once the write has ended.
    if ! grep -q "Held patch write ended: written; the pedal's slot 0 holds the patch sent" "$work/app.log"; then
        fail "the write did not end whole"; return
    fi
    released_line=$(line_of "Held patch write released" 1)
    ended_line=$(line_of "Held patch write ended" 1)
    if [[ -z "$released_line" ]] || (( ended_line < released_line || ended_line < signal_line )); then
        fail "the write ended before the quit was asked and the write released"; return
    fi
    if [[ $status != 0 ]]; then fail "exit status $status"; return; fi
    echo "$name: ended $((ended - releasing)) ms after the release, once the write had ended"
}

for c in "idle HUP 0" "nohup HUP 0" \
    "signal TERM 0" "signal TERM 1" "signal HUP 0" "signal HUP 1" \
    "ctrl+q TERM 0" "ctrl+q TERM 1" "close TERM 0" "close TERM 1" "close HUP 0" "signal TERM unreleased" \
    "ignored INT 0" "ignored TERM 0" "ignored HUP 0"; do
    # shellcheck disable=SC2086
    run_case $c
done
exit $failed
