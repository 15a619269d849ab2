#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the application need, when any
# is missing. Runs apt-get as root, or through sudo otherwise.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config python3 patch
    clang libclang-rt-14-dev lld
    juce-modules-source
    libcurl4-openssl-dev libwebkit2gtk-4.0-dev libgtk-3-dev libasound2-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev zlib1g-dev libpng-dev libjpeg-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils procps imagemagick sox xdotool openbox python3-gi gir1.2-gtk-3.0
    fonts-liberation2 fonts-noto-cjk fonts-dejavu-core librsvg2-bin
    libfribidi-dev libsndfile1-dev alsa-utils
    libharfbuzz-dev libpango1.0-dev libicu-dev
    file desktop-file-utils appstream lintian tesseract-ocr tesseract-ocr-eng tesseract-ocr-jpn
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo_cmd=()
elif command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
else
    echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
