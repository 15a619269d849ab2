#!/usr/bin/env bash
# Starts the real application on the virtual pedal with the news site at a local server.
# The hidden News page asks for "/en/tonewright-news/", whose script follows an archive
# link; the archive is fetched from the local server. Then the application is asked to
# quit (SIGTERM): it exits cleanly and leaves no web-view process behind.
#
#   news_on_virtual_pedal.sh <application binary> [--expect-pool-group]
#
# With --expect-pool-group the script also waits until "PatchPool.db" holds the group made
# from the archive (for a build whose News page is given the Patch page's pool).
set -euo pipefail
app=$1
expect_pool=${2:-}

# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
make_scratch_cleaned_on_exit
server_pid=""
stop_server() {
    if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
    clean_up_scratch
}
trap stop_server EXIT

start_private_display 260
xpid=$XVFB_PID
display=$DISPLAY_NUMBER

# The news site: the page, and an archive of patch files made from the pedal's own names.
site="$work/site"
mkdir -p "$site/en/tonewright-news" "$site/files"
cat >"$site/en/tonewright-news/index.html" <<'HTML'
<html><body><h1>News</h1><a id="a" href="/files/Rock.zip">Rock patches</a>
<script>setTimeout(function () { document.getElementById("a").click(); }, 500);</script>
</body></html>
HTML
python3 - "$site/files/Rock.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ("Lead", "Clean", "Crunch"):
        z.writestr(name + ".vptc", name.encode() * 64)
PY
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
    sleep 0.05
done

mkdir -p "$work/home"
env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    HOME="$work/home" XDG_CONFIG_HOME= DISPLAY="$display" QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 NO_AT_BRIDGE=1 \
    QUORVA_NEWS_URL="http://127.0.0.1:$port" \
    "$app" >"$work/app.log" 2>&1 &
pid=$!

wait_for() { # <tries of 0.1 s> <command...>
    local tries=$1; shift
    for _ in $(seq "$tries"); do
        if "$@"; then return 0; fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
page_asked() { grep -q '"GET /en/tonewright-news/ HTTP' "$work/server.log"; }
archive_fetched() { grep -q '"GET /files/Rock.zip HTTP/1.1" 200' "$work/server.log"; }
temp_empty() { [[ -z "$(ls -A "$work/home/Documents/Quorva for PX-70QR+/Temp" 2>/dev/null)" ]]; }
pool_holds_group() {
    grep -q 'Rock' "$work/home/Documents/Quorva for PX-70QR+/Patches/PatchPool.db" 2>/dev/null
}

if ! wait_for 300 page_asked; then
    echo "the News page never asked for the news page:"; cat "$work/server.log" "$work/app.log"; exit 1
fi
if ! wait_for 300 archive_fetched; then
    echo "the archive link was never followed:"; cat "$work/server.log" "$work/app.log"; exit 1
fi
if ! wait_for 100 temp_empty; then
    echo "the unpacking folder was left in Temp:"; ls -R "$work/home/Documents"; exit 1
fi
if [[ "$expect_pool" == "--expect-pool-group" ]] && ! wait_for 100 pool_holds_group; then
    echo "PatchPool.db never held the archive's group:"; cat "$work/app.log"; exit 1
fi

kill -TERM "$pid"
exited=0
for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then exited=1; break; fi
    sleep 0.1
done
if [[ $exited != 1 ]]; then
    echo "the application did not exit within 10 s of the quit request"; cat "$work/app.log"; exit 1
fi
set +e
wait "$pid"
status=$?
set -e
pid=""
if [[ $status != 0 ]]; then
    echo "the application exited with status $status:"; cat "$work/app.log"; exit 1
fi
# The web view's child runs this same binary with the framework's child argument.
sleep 0.5
if ps -eo args | grep -F -- "$app --juce-gtkwebkitfork-child" | grep -v grep >/dev/null; then
    echo "a web-view process outlived the application:"; ps -eo pid,ppid,args | grep -F -- "--juce-gtkwebkitfork-child"; exit 1
fi
echo "news page loaded, archive fetched, quit cleanly with no web-view process left"
