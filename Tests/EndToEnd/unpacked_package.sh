#!/usr/bin/env bash
# The Debian package as a user meets it. Checks the package that scripts/package.sh built:
# lintian finds no error in it; it holds exactly the application's files; its Depends is
# what dpkg-shlibdeps computes from the program and its helper. Then unpacks it (dpkg-deb
# -x) into a scratch root and checks its desktop entry and AppStream metadata with their
# validators, and starts the unpacked program from a folder of its own, HOME in another,
# under an X server of its own, on the virtual pedal, twice:
#   in Japanese, by the desktop entry's command found on the PATH, as the desktop's menu
#   starts it (the program then knows itself only as "quorva");
#   in English, by the link in bin/ given by its path, then opening the Version window
#   from the menu.
# Each time the program must find its resources (the device picture, read from them at run
# time, shown in the navigation bar) and its translation (the IR page's column titles in
# the language), connect (the virtual pedal's IR slots listed), announce the window class
# the desktop entry names, show the package's version in the Version window, and end with
# status 0 when asked to quit as the desktop does (SIGTERM). What the window shows is read
# back with OCR (tesseract). Screenshots go to the output folder.
#
#   unpacked_package.sh <package file> <output folder for screenshots>
set -euo pipefail
package=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
here=$(dirname "$(realpath "$0")")
for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli tesseract xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

# shellcheck source=private_display.sh
source "$here/private_display.sh"
run_with_own_instance_lock "$0" "$@"
# shellcheck source=app_windows.sh
source "$here/app_windows.sh"
make_scratch_cleaned_on_exit
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# What the menu needs to go on (app_windows.sh): the script ends when it never shows.
must_see() {
    wait_until "$1" "$step_wait" "${@:2}" && return 0
    echo "FAIL $1 never showed"; cat "$work/app.log"; exit 1
}

version=$(dpkg-deb -f "$package" Version)
app_id=org.quorva.Quorva

# --- The package -------------------------------------------------------------------------

# Errors only: a warning names something to look at, not something broken.
lintian --fail-on error "$package" >"$work/lintian.txt" 2>&1 ||
    { fail "lintian:"; cat "$work/lintian.txt"; }

# Exactly these: no test program, benchmark, fuzz target or screenshot tool, and nothing of
# the build tree's.
expected=(
    ./usr/bin/quorva
    ./usr/lib/quorva/Quorva
    ./usr/lib/quorva/Resources
    ./usr/lib/quorva/quorva-webview
    ./usr/share/applications/$app_id.desktop
    ./usr/share/doc/quorva/changelog.gz
    ./usr/share/doc/quorva/copyright
    ./usr/share/man/man1/quorva.1.gz
    ./usr/share/metainfo/$app_id.metainfo.xml
    ./usr/share/quorva/Resources/Localization/strings.trans
    ./usr/share/quorva/Resources/PX70QR_Plus.png
    ./usr/share/icons/hicolor/scalable/apps/quorva.svg
)
for size in 16 22 24 32 48 64 128 256 512; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/quorva.png"); done
dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files.txt"
printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/files.txt" >"$work/files.diff" ||
    { fail "the package's files (- expected, + in the package):"; cat "$work/files.diff"; }

root=$work/root
dpkg-deb -x "$package" "$root"
[[ "$(readlink "$root/usr/bin/quorva")" == ../lib/quorva/Quorva ]] || fail "bin/quorva does not link to the program"
for binary in Quorva quorva-webview; do
    file -L "$root/usr/lib/quorva/$binary" | grep -q "ELF 64-bit.*, stripped" || fail "$binary is no stripped program"
done

# The dependencies are what the two programs link, as dpkg-shlibdeps computes them here,
# not a list kept by hand: one of the program's libraries and one of the helper's stand for
# both having been read.
depends=$(dpkg-deb -f "$package" Depends)
mkdir -p "$work/shlibdeps/debian"
printf 'Source: quorva\n\nPackage: quorva\nArchitecture: any\n' >"$work/shlibdeps/debian/control"
# (It warns that the programs lie outside a package's build folder, which changes nothing.)
computed=$(cd "$work/shlibdeps" && dpkg-shlibdeps -O "$root/usr/lib/quorva/Quorva" "$root/usr/lib/quorva/quorva-webview" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
normalised() { tr ',' '\n' | sed 's/^ *//; s/ *$//' | sort; }
if [[ "$(normalised <<<"$depends")" != "$(normalised <<<"$computed")" ]]; then
    fail "Depends is not what the programs link:"; echo "  package:  $depends"; echo "  computed: $computed"
fi
for library in libasound2 libwebkit2gtk-4.0-37; do
    grep -q "\(^\|, \)$library[ ,]" <<<"$depends, " || fail "Depends names no $library"
done

desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" >"$work/desktop.txt" 2>&1 || { fail "desktop-file-validate:"; cat "$work/desktop.txt"; }
appstreamcli validate --no-net "$metainfo" >"$work/metainfo.txt" 2>&1 || { fail "appstreamcli validate:"; cat "$work/metainfo.txt"; }
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not version $version"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "the metadata launches no $app_id.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ "$(entry Icon)" == quorva ]] || fail "the desktop entry's icon is not the theme's quorva"

# --- The unpacked program ----------------------------------------------------------------

start_private_display 520
xpid=$XVFB_PID
export DISPLAY=$DISPLAY_NUMBER
mkdir -p "$work/elsewhere"
# Text is read with one thread: the machine is shared with the other tests.
export OMP_THREAD_LIMIT=1

# Reads the text of the window <id> off the screen into $work/<name>.txt, its picture in
# $out/<name>.png. Light text on the interface's dark and blue backgrounds becomes dark on
# white, three times as large, for the OCR.
read_window() { # <id> <name>
    local info geometry
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    geometry=$(awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } /Absolute upper-left X/ { x = $NF }
        /Absolute upper-left Y/ { y = $NF } END { print w "x" h "+" x "+" y }' <<<"$info")
    # The root window's picture, cut to the window: import given the window itself can wait
    # for ever on a server without a window manager.
    import -window root -crop "$geometry" +repage "$out/$2.png" 2>/dev/null || return 1
    convert "$out/$2.png" -colorspace gray -resize 300% -negate -threshold 55% "$work/ocr.png"
    tesseract "$work/ocr.png" stdout -l eng+jpn --psm 11 2>/dev/null | grep -v '^ *$' >"$work/$2.txt" || true
}
# Whether the main window shows the virtual pedal's first IR slot, named by the pedal. The
# window is looked for each time: the first one shown can make way for another.
slots_listed() { main_window_shown && read_window "$wid" "$1" && grep -qF "US Blues 1x12 1" "$work/$1.txt"; }
shows() { grep -qF "$2" "$work/$1.txt"; }
version_shown() { read_window "$found" version && shows version "Application Version: $version"; }

# The device picture is read from the resources at run time and drawn at half its size at
# (32, 8) in the navigation bar, under the 24-pixel menu bar. Compared with the picture in
# the package, the drawn one differs only where the picture is transparent (about 0.03 as
# ImageMagick's normalised RMSE); a bar without it, 0.18.
device_picture_shown() { # <name>
    local difference
    convert "$root/usr/share/quorva/Resources/PX70QR_Plus.png" -resize 255x87\! "$work/picture.png"
    convert "$out/$1.png" -crop 255x87+32+32 +repage "$work/shown.png"
    difference=$(compare -metric RMSE "$work/picture.png" "$work/shown.png" null: 2>&1 | sed -n 's/.*(\(.*\))/\1/p')
    awk -v d="$difference" 'BEGIN { exit !(d != "" && d < 0.08) }' || { echo "device picture: difference $difference"; return 1; }
}

# Starts the program as <command...> from a folder that is neither the source nor the build
# tree, with HOME in the scratch folder, and waits for its window and the pedal's slots.
start_unpacked() { # <case> <language> <command...>
    local name=$1 language=$2
    shift 2
    mkdir -p "$work/home-$name"
    : >"$work/app.log"
    (cd "$work/elsewhere" && exec env -u LC_ALL -u LC_MESSAGES PATH="$root/usr/bin:$PATH" HOME="$work/home-$name" \
        XDG_CONFIG_HOME='' QUORVA_VIRTUAL_PEDAL=1 LANG="$language" "$@" >>"$work/app.log" 2>&1) &
    pid=$!
    # The program's log says when the pedal is connected, so the screen is read (about two
    # seconds of CPU each time) only once there is something to see.
    if ! wait_until "$name: the pedal connected" "$start_wait" logged "Device state: Connected" ||
        ! wait_until --every 1 "$name: the pedal's IR slots" "$step_wait" slots_listed "$name"; then
        cat "$work/$name.txt" "$work/app.log" 2>/dev/null || true
        # Gone before the next start, which would meet it as the one instance allowed.
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=""
        return 1
    fi
}
# What every start must show, once the slots are listed.
check_common() { # <case>
    local class
    device_picture_shown "$1" || fail "$1: the device picture from the resources is not shown"
    class=$(xprop -id "$wid" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
    [[ "$class" == "$(entry StartupWMClass)" ]] || fail "$1: the window's class \"$class\" is not the desktop entry's StartupWMClass"
    # The task bar's and the window switcher's picture: the icon the package installs.
    python3 "$here/window_icon.py" "$root/usr/share/icons/hicolor" 16,32,48,64,128 "$wid" ||
        fail "$1: the window's icon is not the one the package installs"
}

# Japanese, as the menu starts it: the entry's command, without its field codes, found on
# the PATH.
read -r -a command <<<"$(entry Exec | sed 's/ %[fFuUick]//g')"
if start_unpacked japanese ja_JP.UTF-8 "${command[@]}"; then
    shows japanese "IR 番号" && ! shows japanese "IR Number" || { fail "japanese: the IR page's titles:"; cat "$work/japanese.txt"; }
    check_common japanese
    quit_application || fail "japanese: the quit"
else
    fail "japanese: the program never showed the pedal's slots"
fi

# English, by the link in bin/ given by its path; the version from the menu.
if start_unpacked english C.UTF-8 "$root/usr/bin/quorva"; then
    shows english "IR Number" && shows english "IR Pool" || { fail "english: the IR page's titles:"; cat "$work/english.txt"; }
    check_common english
    open_menu
    choose "$version_item"
    must_see "the Version window" window_titled "Version"
    python3 "$here/window_icon.py" "$root/usr/share/icons/hicolor" 16,32,48,64,128 "$found" ||
        fail "english: the Version window's icon is not the one the package installs"
    wait_until "the version shown" "$step_wait" version_shown || { fail "english: the Version window:"; cat "$work/version.txt"; }
    quit_application || fail "english: the quit"
else
    fail "english: the program never showed the pedal's slots"
fi

[[ $failures == 0 ]] || { echo "$failures checks of the package failed"; exit 1; }
echo "the package $(basename "$package") holds what it should and its program runs unpacked, in English and in Japanese"
