#!/usr/bin/env bash
# Starts the real application on the virtual pedal under a private X server, once per case,
# and asks it to quit twice: the same way twice, or two different ways. Every case must end
# with exit status 0 after the second request (waited for up to `quit_wait`, a hang
# detector: idle, about a second), without a sanitizer or runtime report (a leak among them), leaving no process
# behind.
#
# A quit made while a dialog is up closes the dialog and is retried a moment later; a second
# request can come before that retry. The test build holds the retry for the whole run
# (QUORVA_TEST_HELD_QUIT_RETRY=1), so the second request always comes while it is pending,
# however busy the machine is; the test waits until the application says the retry is held
# before it asks again. Without a dialog nothing is retried, and the second request comes
# while the first quit shuts the pedal down.
#
# The ways to ask: ctrl+q, the "Quit" item of the main window's menu (menu), the main
# window's close request (close, as a window manager's close button sends it), and the quit
# signals SIGTERM and SIGHUP (term, hup; SIGINT takes their path, but a shell without job
# control starts the application with it ignored). Two signals are not a case: a second
# signal ends the process at once, by that signal, on purpose.
#
#   quit_asked_twice.sh <application binary>
set -euo pipefail
app=$1
here=$(dirname "$0")
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/setup.sh installs it)"; exit 1; }

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
# shellcheck source=app_windows.sh
source "$here/app_windows.sh"
make_scratch_cleaned_on_exit

start_private_display 500 -noreset
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
export QUORVA_TEST_HELD_QUIT_RETRY=1
python3 "$here/close_request.py" --atoms

# <window open during the quits> <first way> <second way>
cases=(
    "preferences ctrl+q ctrl+q"
    "preferences close close"
    "preferences menu menu"
    "preferences ctrl+q close"
    "preferences close ctrl+q"
    "preferences menu close"
    "preferences term ctrl+q"
    "preferences ctrl+q term"
    "preferences hup close"
    "preferences menu hup"
    "rename ctrl+q ctrl+q"
    "rename close close"
    "rename ctrl+q close"
    "main ctrl+q ctrl+q"
    "main close close"
    "main term close"
)
# Cases to run instead of all, comma-separated ("rename ctrl+q close,main close close").
[[ -z "${QUORVA_E2E_CASES:-}" ]] || IFS=, read -r -a cases <<<"$QUORVA_E2E_CASES"

# Waits until `check` holds; otherwise the case cannot go on: the test ends, saying what
# never showed.
must_see() { # <what> <check...>
    wait_until "$1" "$step_wait" "${@:2}" && return 0
    echo "FAIL $c: $1 never showed"
    cat "$work/app.log"
    exit 1
}

# Asks the application to quit one way.
ask_to_quit() { # <way>
    case $1 in
        ctrl+q) xdotool key ctrl+q ;;
        menu)
            open_menu
            must_see "the menu" window_titled menu
            sleep 0.3
            xdotool mousemove $((fx + 40)) $((fy + fh - quit_from_bottom)) click 1 ;;
        close) python3 "$here/close_request.py" "$wid" ;;
        term | hup) kill "-${1^^}" "$pid" ;;
    esac
}

failures=0
n=0
for c in "${cases[@]}"; do
    read -r window first second <<<"$c"
    n=$((n + 1))
    home="$work/home$n"
    mkdir -p "$home"
    # An IR pool with one entry, "Hall", for the rename window.
    python3 "$here/pool_fixture.py" make "$home"
    start_application "$home" || { echo "FAIL $c: the pedal never connected:"; cat "$work/app.log"; exit 1; }
    if ! wait_for_first_paint 0 "$start_wait" || ! find_window; then
        echo "FAIL $c: the window was never shown"; cat "$work/app.log"; exit 1
    fi

    found=""
    case $window in
        preferences)
            open_menu
            choose $preferences_item
            must_see "the Preferences" window_titled "Preferences" ;;
        rename)
            # The pool's first entry, on the page's right.
            xdotool mousemove $((wx + 1140)) $((wy + 184)) click 3
            choose 12
            must_see "the Rename IR window" window_titled "Rename IR" ;;
        main) ;;
    esac
    dialog=$found

    below=$(descendants "$pid")
    verdict=""
    ask_to_quit "$first"
    if [[ $window != main ]]; then
        # The dialog closed, the quit waits for its retry.
        must_see "the held retry" logged "Quit retry: held"
    fi
    # Without a dialog the first quit may have ended the application already.
    ask_to_quit "$second" || true
    judge_quit_end "$c" "$quit_wait" "$below" "$dialog" "$window"
done

[[ $failures == 0 ]] || { echo "$failures of ${#cases[@]} cases failed"; exit 1; }
echo "all ${#cases[@]} cases quit cleanly"
