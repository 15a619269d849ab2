#!/usr/bin/env bash
# The application's quit time in the shipped build, against the product's figure of 2 s:
# a SIGTERM at moments of the start-up, the network check, a stalled or trickling download
# and the connected pedal, with servers that keep the application waiting. Runs the
# end-to-end test Tests/EndToEnd/quit_with_slow_server.sh, which holds a build without the
# test hooks (the shipped one, build/ by default) to 2 s and prints each quit's time; fails
# when one took longer. (A test build lengthens the server's waits instead and is judged by
# what ended while they were pending.)
#
#   Bench/app_quit.sh [application binary] [kind...]
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/app/Quorva}
shift || true
exec Tests/EndToEnd/quit_with_slow_server.sh "$app" "$@"
