#!/usr/bin/env bash
# Starts the real application on the virtual pedal with the news site at a local server.
# While the News page is hidden, as it always is for a person, the application runs no
# process below it and asks the site for nothing. Then the test build's hook shows the page
# (NewsPageTestHook), which asks for "/en/tonewright-news/", whose script follows an
# archive link; the archive of three patches is fetched from the local server and
# "PatchPool.db" then holds its group "Rock". Then the application is asked to quit
# (SIGTERM): it exits cleanly and leaves no web-view process behind.
#
#   news_on_virtual_pedal.sh <application binary>
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
run_with_own_instance_lock "$0" "$@"
make_scratch_cleaned_on_exit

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
python3 - "$here" "$site/files/Rock.zip" <<'PY'
import sys, zipfile
sys.path.insert(0, sys.argv[1])
from pool_fixture import patch_block
with zipfile.ZipFile(sys.argv[2], "w") as z:
    for name in ("Lead", "Clean", "Crunch"):
        z.writestr(name + ".vptc", patch_block(name))
PY
# The server takes a free port itself and names it once it listens: a port found free
# beforehand could be another test's by the time the server binds it.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$work/server.log" 2>&1 &
server_pid=$!
site_listening() { port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$work/server.log"); [[ -n $port ]]; }
wait_until "the news site listening" "$step_wait" site_listening || { cat "$work/server.log"; exit 1; }

mkdir -p "$work/home"
env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    HOME="$work/home" XDG_CONFIG_HOME= DISPLAY="$display" QUORVA_VIRTUAL_PEDAL=1 LANG=C.UTF-8 NO_AT_BRIDGE=1 \
    QUORVA_NEWS_URL="http://127.0.0.1:$port" QUORVA_TEST_NEWS_PAGE="$work/show-news" \
    "$app" >"$work/app.log" 2>&1 &
pid=$!

page_asked() { grep -q '"GET /en/tonewright-news/ HTTP' "$work/server.log"; }
archive_fetched() { grep -q '"GET /files/Rock.zip HTTP/1.1" 200' "$work/server.log"; }
temp_empty() { [[ -z "$(ls -A "$work/home/Documents/Quorva for PX-70QR+/Temp" 2>/dev/null)" ]]; }
pool_holds_group() {
    python3 - "$here" "$work/home/Documents/Quorva for PX-70QR+/Patches/PatchPool.db" <<'PY' 2>/dev/null
import sys
sys.path.insert(0, sys.argv[1])
from pool_fixture import read_index
groups = {}
for child in read_index(sys.argv[2])["children"]:
    if child["type"] != "Patch":
        groups[child["props"].get("name")] = sorted(
            str(c["props"].get("name")).rstrip() for c in child["children"])
sys.exit(0 if groups.get("Rock") == ["Clean", "Crunch", "Lead"] else 1)
PY
}
# The pedal's own connect pause is 5 s; the whole handshake follows it.
if ! wait_until "the pedal connected" "$start_wait" logged "Device state: Connected"; then
    echo "the application never reported the pedal connected:"; cat "$work/app.log"; exit 1
fi
# Connected and idle with the News page hidden: long enough for a browser engine to have
# started and asked for its page. Nothing of the application marks the moment a hidden page
# would start one, so this stays a pause: a busy machine can only make it miss an engine
# that starts late (the page shown later must start one), never fail a sound build.
sleep 2
below=$(descendants "$pid")
if [[ -n "$below" ]]; then
    echo "processes run below the application while the News page is hidden:"
    # shellcheck disable=SC2086
    ps -o pid,ppid,args -p $(echo $below | tr ' ' ','); exit 1
fi
if grep -q '"GET ' "$work/server.log"; then
    echo "the hidden News page asked the site for something:"; cat "$work/server.log"; exit 1
fi

touch "$work/show-news"
if ! wait_until "the News page showing" "$step_wait" logged "^News page showing$"; then
    echo "the test hook never showed the News page:"; cat "$work/app.log"; exit 1
fi
if ! grep -q "^News test hook: the News page is hidden; clicking the News button$" "$work/app.log"; then
    echo "the News page was not hidden before the hook showed it:"; cat "$work/app.log"; exit 1
fi
if ! wait_until "the request for the news page" "$start_wait" page_asked; then
    echo "the News page never asked for the news page:"; cat "$work/server.log" "$work/app.log"; exit 1
fi
if ! wait_until "the archive's download" "$step_wait" archive_fetched; then
    echo "the archive link was never followed:"; cat "$work/server.log" "$work/app.log"; exit 1
fi
if ! wait_until "an empty Temp folder" "$step_wait" temp_empty; then
    echo "the unpacking folder was left in Temp:"; ls -R "$work/home/Documents"; exit 1
fi
if ! wait_until "the archive's group in PatchPool.db" "$step_wait" pool_holds_group; then
    echo "PatchPool.db never held the archive's group:"; cat "$work/app.log"; exit 1
fi
helpers=$(descendants "$pid")
if [[ -z "$helpers" ]]; then
    echo "the application runs no web-view process:"; ps -eo pid,ppid,args; exit 1
fi

quit_application || exit 1
# The helpers the application ended may still be on their way out: each is waited for until
# it has gone or is a zombie (dead; reaping an orphan is init's business once the
# application is gone). One that outlived the application runs on.
running() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || true)
    [[ -n "$state" && "$state" != Z ]]
}
not_running() { ! running "$1"; }
left=""
for helper in $helpers; do
    wait_until "the end of web-view process $helper" "$step_wait" not_running "$helper" || left="$left $helper"
done
if [[ -n "$left" ]]; then
    echo "web-view processes outlived the application:"; ps -o pid,ppid,stat,args -p "${left# }"; exit 1
fi
echo "hidden News page ran nothing and asked for nothing; shown, it loaded, imported the archive as group Rock, quit cleanly with no web-view process left"
