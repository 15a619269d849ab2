#!/usr/bin/env bash
# Renders the gallery of the interface's widgets and dialogs, in English and in Japanese,
# to PNG files under build/screenshots/ (en/ and ja/), on a virtual display. For looking at
# whenever a change alters the screen; it is not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
scripts/configure_build.sh
cmake --build build --target quorva_screenshots -j "$jobs"

out="$PWD/build/screenshots"
rm -rf "$out"
mkdir -p "$out"
# The gallery writes the language setting as start-up does; keep it out of the real home.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for language in en ja; do
    HOME="$home" XDG_CONFIG_HOME="$home/.config" QUORVA_VIRTUAL_PEDAL=1 \
        xvfb-run -a -s "-screen 0 1280x1024x24" build/tools/quorva_screenshots "$out" "$language"
done
echo "Gallery in $out"
