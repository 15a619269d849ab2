#!/usr/bin/env python3
"""Draws the interface's images.

Every picture is written here as SVG and rendered with rsvg-convert (Debian package
librsvg2-bin, installed by scripts/setup.sh) into the PNG files beside this script, which
the build compiles in under their file names ("Alert_Icon.png" becomes
BinaryData::Alert_Icon_png). The device picture goes to Resources/PX70QR_Plus.png, the file
the navigation bar reads from the resources folder. The application's icon goes to
Resources/Icons/hicolor/ in the layout of the desktop's icon theme: an SVG and a PNG at each
of the theme's sizes. Images are drawn at twice the size they are shown at. Captions use
Liberation Sans (fonts-liberation2).

Run it after changing a drawing and commit the PNG files with it:

    python3 Resources/Images/draw_images.py
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)

# The palette of the interface.
WINDOW = "#1c2026"      # window and dialog background (28, 32, 38)
BASE = "#282f39"        # buttons, lists (40, 47, 57)
EDGE = "#364250"        # outlines, title bars (54, 66, 80)
LIGHT = "#d4ecf3"       # light text (212, 236, 243)
ACCENT = "#f7aa67"      # focus outline (247, 170, 103)
GREY = "#8c8c8c"        # secondary text (140, 140, 140)
LCD_INK = "#343b3d"     # the pedal display's ink (52, 59, 61)
TUNE_GREEN = "#aaf200"  # the colour tuner's in-tune green (170, 242, 0)
FONT = "Liberation Sans"


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">{body}</svg>')


def rasterise(source, width, height, target):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
        f.write(source)
        path = f.name
    try:
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", target, path],
                       check=True)
    finally:
        os.unlink(path)


def render(name, width, height, body, folder=HERE):
    rasterise(svg(width, height, body), width, height, os.path.join(folder, name + ".png"))


# --- Four-state buttons -----------------------------------------------------------------

# Button states as the file names spell them: normal, mouse over, pressed or selected,
# disabled.
STATES = {
    "OFF": dict(top="#2e3641", bottom="#242a33", edge=EDGE, ink="#9aaab6", width=2),
    "MO": dict(top="#3a4553", bottom="#2d3541", edge="#566a80", ink=LIGHT, width=2),
    "ON": dict(top="#1f252d", bottom="#2a323d", edge=ACCENT, ink=ACCENT, width=3),
    "DIS": dict(top="#20252c", bottom="#20252c", edge="#2c333c", ink="#4a5460", width=2),
}


def gradient(ident, top, bottom):
    return (f'<defs><linearGradient id="{ident}" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
            f'</linearGradient></defs>')


def tile(size, state, radius):
    s = STATES[state]
    inset = s["width"] / 2 + 1
    return (gradient("fill", s["top"], s["bottom"]) +
            f'<rect x="{inset}" y="{inset}" width="{size - 2 * inset}" height="{size - 2 * inset}" '
            f'rx="{radius}" fill="url(#fill)" stroke="{s["edge"]}" stroke-width="{s["width"]}"/>')


# Page icons, drawn in a 100 x 100 box in the ink colour.
def icon_effect(ink):
    return (f'<rect x="22" y="8" width="56" height="84" rx="8" fill="none" stroke="{ink}" stroke-width="6"/>'
            f'<circle cx="38" cy="26" r="7" fill="{ink}"/><circle cx="62" cy="26" r="7" fill="{ink}"/>'
            f'<rect x="34" y="42" width="32" height="8" rx="3" fill="{ink}"/>'
            f'<circle cx="50" cy="72" r="11" fill="none" stroke="{ink}" stroke-width="6"/>')


def icon_patch(ink):
    rows = ""
    for i, y in enumerate((14, 40, 66)):
        rows += (f'<rect x="10" y="{y}" width="80" height="20" rx="5" fill="none" stroke="{ink}" stroke-width="6"/>'
                 f'<circle cx="24" cy="{y + 10}" r="4" fill="{ink}"/>'
                 f'<rect x="36" y="{y + 7}" width="{40 - 8 * i}" height="6" rx="3" fill="{ink}"/>')
    return rows


def icon_editor(ink):
    body = ""
    for x, knob in ((22, 62), (50, 30), (78, 50)):
        body += (f'<line x1="{x}" y1="10" x2="{x}" y2="90" stroke="{ink}" stroke-width="6" stroke-linecap="round"/>'
                 f'<rect x="{x - 11}" y="{knob - 7}" width="22" height="14" rx="4" fill="{ink}"/>')
    return body


def icon_news(ink):
    return (f'<path d="M14 12 H72 L86 26 V88 H14 Z" fill="none" stroke="{ink}" stroke-width="6" stroke-linejoin="round"/>'
            f'<path d="M72 12 V26 H86" fill="none" stroke="{ink}" stroke-width="5" stroke-linejoin="round"/>'
            f'<rect x="26" y="34" width="22" height="18" rx="2" fill="{ink}"/>'
            f'<rect x="54" y="36" width="20" height="5" rx="2" fill="{ink}"/>'
            f'<rect x="54" y="46" width="20" height="5" rx="2" fill="{ink}"/>'
            f'<rect x="26" y="60" width="48" height="5" rx="2" fill="{ink}"/>'
            f'<rect x="26" y="71" width="40" height="5" rx="2" fill="{ink}"/>')


def icon_ir(ink):
    # An impulse and its decaying answer.
    wave = "M6 62 H22 L28 10 L34 86 L41 30 L47 74 L53 44 L59 66 L65 52 L71 62 L77 56 L83 60 H94"
    return (f'<path d="{wave}" fill="none" stroke="{ink}" stroke-width="6" stroke-linejoin="round" '
            f'stroke-linecap="round"/>')


PAGES = {
    "Effect": (icon_effect, "EFFECT"),
    "Patch": (icon_patch, "PATCH"),
    "Editor": (icon_editor, "EDITOR"),
    "News": (icon_news, "NEWS"),
    "IR": (icon_ir, "IR"),
}


def nav_button(page, state):
    size = 144
    icon, caption = PAGES[page]
    ink = STATES[state]["ink"]
    body = tile(size, state, 22)
    body += f'<g transform="translate(40 18) scale(0.64)">{icon(ink)}</g>'
    body += (f'<text x="72" y="120" text-anchor="middle" font-family="{FONT}" font-weight="bold" '
             f'font-size="22" letter-spacing="1" fill="{ink}">{caption}</text>')
    if state == "ON":
        body += f'<rect x="44" y="128" width="56" height="5" rx="2.5" fill="{ACCENT}"/>'
    render(f"Nav_{page}_BTN_{state}", size, size, body)


def round_button(name, state, symbol):
    size = 64
    s = STATES[state]
    body = gradient("fill", s["top"], s["bottom"])
    body += (f'<circle cx="32" cy="32" r="{30 - s["width"] / 2}" fill="url(#fill)" stroke="{s["edge"]}" '
             f'stroke-width="{s["width"]}"/>')
    body += symbol(s["ink"])
    render(f"{name}_BTN_{state}", size, size, body)


def symbol_eject(ink):
    return (f'<path d="M32 15 L48 35 H16 Z" fill="{ink}" stroke="{ink}" stroke-width="2" stroke-linejoin="round"/>'
            f'<rect x="16" y="41" width="32" height="7" rx="2" fill="{ink}"/>')


def symbol_reconnect(ink):
    # Two arrows chasing each other round a circle.
    return (f'<path d="M45 24 A15 15 0 0 0 19 28" fill="none" stroke="{ink}" stroke-width="5" stroke-linecap="round"/>'
            f'<path d="M19 40 A15 15 0 0 0 45 36" fill="none" stroke="{ink}" stroke-width="5" stroke-linecap="round"/>'
            f'<path d="M50 14 L50 28 L37 26 Z" fill="{ink}"/>'
            f'<path d="M14 50 L14 36 L27 38 Z" fill="{ink}"/>')


def device_selector(state):
    width, height = 96, 40
    s = STATES[state]
    inset = s["width"] / 2 + 1
    ink = s["ink"]
    body = gradient("fill", s["top"], s["bottom"])
    body += (f'<rect x="{inset}" y="{inset}" width="{width - 2 * inset}" height="{height - 2 * inset}" rx="{height / 2 - inset}" '
             f'fill="url(#fill)" stroke="{s["edge"]}" stroke-width="{s["width"]}"/>')
    # Two small pedals: the model to emulate, and a chevron that opens the menu.
    body += (f'<rect x="18" y="11" width="14" height="18" rx="3" fill="none" stroke="{ink}" stroke-width="3"/>'
             f'<rect x="36" y="11" width="14" height="18" rx="3" fill="{ink}"/>'
             f'<path d="M62 16 L70 25 L78 16" fill="none" stroke="{ink}" stroke-width="4" '
             f'stroke-linecap="round" stroke-linejoin="round"/>')
    render(f"Device_Selector_BTN_{state}", width, height, body)


# --- Small widgets ----------------------------------------------------------------------

def favourite_icon():
    star = "M16 3 L19.8 11.6 L29 12.4 L22 18.6 L24.1 27.8 L16 23 L7.9 27.8 L10 18.6 L3 12.4 L12.2 11.6 Z"
    render("Favorite_Icon_ON", 32, 32,
           f'<path d="{star}" fill="{ACCENT}" stroke="{ACCENT}" stroke-width="1.5" stroke-linejoin="round"/>')


def favourite_off_icon():
    # The same star as the favourite mark, outlined only.
    star = "M16 3 L19.8 11.6 L29 12.4 L22 18.6 L24.1 27.8 L16 23 L7.9 27.8 L10 18.6 L3 12.4 L12.2 11.6 Z"
    render("Favorite_Icon_OFF", 32, 32,
           f'<path d="{star}" fill="none" stroke="{GREY}" stroke-width="2" stroke-linejoin="round"/>')


def effect_restore_icon():
    # The mark of a module removed from the pedal that a click puts back: an arrow turning
    # back on itself, on a dark disc so that it reads over any module colour.
    render("Effect_Restore_Icon", 48, 48,
           f'<circle cx="24" cy="24" r="22" fill="{WINDOW}" fill-opacity="0.85" stroke="{ACCENT}" stroke-width="2"/>'
           f'<path d="M33 30 A11 11 0 1 1 32 17" fill="none" stroke="{ACCENT}" stroke-width="4" stroke-linecap="round"/>'
           f'<path d="M36 9 L36 21 L25 19 Z" fill="{ACCENT}"/>')


# The load button of the effect pool's panel: a light plate under a dark caption, which
# the button draws itself.
LOAD_STATES = {
    "OFF": dict(top="#c9dde4", bottom="#a9c2cc", edge="#8fa8b3"),
    "MO": dict(top="#e2f1f6", bottom="#c2d8e0", edge=LIGHT),
    "ON": dict(top="#f7c49a", bottom="#e69a5c", edge=ACCENT),
    "DIS": dict(top="#59636e", bottom="#4b545e", edge="#434b55"),
}


def effect_load_button(state):
    width, height = 224, 56
    s = LOAD_STATES[state]
    body = gradient("fill", s["top"], s["bottom"])
    body += (f'<rect x="2" y="2" width="{width - 4}" height="{height - 4}" rx="10" fill="url(#fill)" '
             f'stroke="{s["edge"]}" stroke-width="3"/>')
    render(f"Effect_Load_BTN_{state}", width, height, body)


def ir_in_use_icon():
    # The mark of an IR slot that a patch uses: a ring round a filled dot, drawn twice as
    # large as the list shows it.
    render("IR_IN_USE_ICON", 52, 52,
           f'<circle cx="26" cy="26" r="22" fill="none" stroke="{ACCENT}" stroke-width="4"/>'
           f'<circle cx="26" cy="26" r="11" fill="{ACCENT}"/>')


def patch_missing_fx_icon():
    # The mark after a pool patch that uses effect modules the pedal lacks: a warning
    # triangle, drawn twice as large as the pool shows it.
    render("PatchMissingFxIcon", 32, 32,
           f'<path d="M16 3 L30 28 L2 28 Z" fill="{ACCENT}" stroke="{ACCENT}" stroke-width="2" stroke-linejoin="round"/>'
           '<rect x="14.5" y="11" width="3" height="10" fill="#1c2026"/>'
           '<rect x="14.5" y="23" width="3" height="3" fill="#1c2026"/>')


def patch_arrows():
    # The arrows beside the Patch page's Backup All and Restore All buttons: they show the
    # way the patches go, from the pedal's list to the pool or back. Shown at half size.
    def arrow(name, right, ink):
        shaft = "M4 12 H66" if right else "M14 12 H76"
        head = "M60 4 L76 12 L60 20 Z" if right else "M20 4 L4 12 L20 20 Z"
        render(name, 80, 24,
               f'<path d="{shaft}" stroke="{ink}" stroke-width="4" stroke-linecap="round"/>'
               f'<path d="{head}" fill="{ink}" stroke="{ink}" stroke-width="2" stroke-linejoin="round"/>')
    arrow("PatchBackupLeftArrow", True, LIGHT)
    arrow("PatchBackupRightArrow", True, LIGHT)
    arrow("PatchRestoreLeftArrow", False, ACCENT)
    arrow("PatchRestoreRightArrow", False, ACCENT)


def radio(on):
    body = f'<circle cx="16" cy="16" r="12.5" fill="{WINDOW}" stroke="{"#8fa0ab" if on else "#5c6b78"}" stroke-width="3"/>'
    if on:
        body += f'<circle cx="16" cy="16" r="6.5" fill="{ACCENT}"/>'
    render("Prefs_Radio_On" if on else "Prefs_Radio_OFF", 32, 32, body)


def checkbox(on):
    body = (f'<rect x="3" y="3" width="30" height="30" rx="6" fill="{WINDOW}" '
            f'stroke="{"#8fa0ab" if on else "#5c6b78"}" stroke-width="3"/>')
    if on:
        body += (f'<path d="M9.5 18.5 L15.5 24.5 L27 11.5" fill="none" stroke="{ACCENT}" stroke-width="4.5" '
                 f'stroke-linecap="round" stroke-linejoin="round"/>')
    render("Prefs_Checkbox_ON" if on else "Prefs_Checkbox_OFF", 36, 36, body)


def knob(pan):
    import math
    size = 108
    c = size / 2
    body = ""
    # The framework's default rotary range: from 1.2 pi to 2.8 pi, clockwise from noon.
    start, end = 1.2 * math.pi, 2.8 * math.pi
    steps = 10
    for i in range(steps + 1):
        a = start + (end - start) * i / steps
        if pan:
            major = i in (0, steps // 2, steps)
        else:
            major = i in (0, steps)
        inner = 40 if major else 43
        outer = 51 if major else 49
        x1, y1 = c + inner * math.sin(a), c - inner * math.cos(a)
        x2, y2 = c + outer * math.sin(a), c - outer * math.cos(a)
        colour = "#8fa0ab" if major else "#5c6b78"
        body += (f'<line x1="{x1:.2f}" y1="{y1:.2f}" x2="{x2:.2f}" y2="{y2:.2f}" stroke="{colour}" '
                 f'stroke-width="{4 if major else 3}" stroke-linecap="round"/>')
    if not pan:
        # A thin wedge that grows towards the maximum.
        body += (f'<path d="M{c + 36 * math.sin(start):.2f} {c - 36 * math.cos(start):.2f} '
                 f'A36 36 0 1 1 {c + 36 * math.sin(end):.2f} {c - 36 * math.cos(end):.2f}" '
                 f'fill="none" stroke="#3c4856" stroke-width="2"/>')
    else:
        body += f'<circle cx="{c}" cy="{c - 36}" r="2.5" fill="{ACCENT}"/>'
    body += (gradient("cap", "#4a5766", "#262d36") +
             f'<circle cx="{c}" cy="{c}" r="31" fill="#15191e"/>'
             f'<circle cx="{c}" cy="{c}" r="28" fill="url(#cap)" stroke="#5a6978" stroke-width="2"/>'
             f'<circle cx="{c}" cy="{c}" r="21" fill="#2b333d"/>')
    render("Pedal_Knob_Pan_BG" if pan else "Pedal_Knob_Vol_BG", size, size, body)


def alert_icon():
    grey = "#a6a6a6"
    body = (f'<path d="M100 22 L182 166 H18 Z" fill="none" stroke="{grey}" stroke-width="12" '
            f'stroke-linejoin="round"/>'
            f'<rect x="92" y="70" width="16" height="56" rx="8" fill="{grey}"/>'
            f'<circle cx="100" cy="144" r="9" fill="{grey}"/>')
    render("Alert_Icon", 200, 200, body)


# --- Navigation bar ---------------------------------------------------------------------

def nav_background():
    width, height = 64, 196
    body = (gradient("band", "#262c35", "#171b20") +
            f'<rect width="{width}" height="{height}" fill="url(#band)"/>'
            f'<rect y="0" width="{width}" height="2" fill="#323b47"/>'
            f'<rect y="{height - 4}" width="{width}" height="4" fill="#0f1215"/>'
            f'<rect y="{height - 6}" width="{width}" height="2" fill="#2e3743"/>')
    # A faint diagonal weave, so the band does not look flat.
    for x in range(-height, width, 16):
        body += (f'<line x1="{x}" y1="{height}" x2="{x + height}" y2="0" stroke="#ffffff" stroke-opacity="0.018" '
                 f'stroke-width="6"/>')
    render("Nav_BG", width, height, body)


def logo():
    # The maker's name as a word mark of straight strokes, with a short accent bar.
    width, height = 240, 56
    ink = LIGHT
    stroke = f'fill="none" stroke="{ink}" stroke-width="9" stroke-linejoin="miter" stroke-linecap="square"'
    body = (f'<path d="M12 8 L34 46 L56 8" {stroke}/>'
            f'<path d="M104 8 H72 V46 H104 M72 27 H98" {stroke}/>'
            f'<path d="M122 6 V46 H150" {stroke}/>'
            f'<path d="M170 6 V48 M206 8 L178 29 L208 48" {stroke}/>'
            f'<rect x="218" y="40" width="18" height="8" fill="{ACCENT}"/>')
    render("Velk_Logo", width, height, body)


def device_picture():
    # A top view of the floor unit: display, knob row, footswitches and an expression pedal.
    width, height = 510, 174
    body = (gradient("body", "#3b4450", "#1e232a") +
            f'<rect x="4" y="6" width="502" height="162" rx="14" fill="#0d1013"/>'
            f'<rect x="2" y="2" width="502" height="162" rx="14" fill="url(#body)" stroke="#56626f" stroke-width="2"/>'
            f'<rect x="18" y="16" width="120" height="52" rx="5" fill="#0b2530" stroke="#1f5f78" stroke-width="2"/>'
            f'<rect x="26" y="26" width="56" height="8" rx="2" fill="#4fb6d6"/>'
            f'<rect x="26" y="40" width="90" height="5" rx="2" fill="#2a7f9c"/>'
            f'<rect x="26" y="51" width="70" height="5" rx="2" fill="#2a7f9c"/>'
            f'<text x="152" y="32" font-family="{FONT}" font-weight="bold" font-size="15" fill="{LIGHT}" '
            f'letter-spacing="1">PX-70QR+</text>')
    for i in range(6):
        x = 166 + i * 40
        body += (f'<circle cx="{x}" cy="54" r="12" fill="#15191e" stroke="#6b7b8a" stroke-width="2"/>'
                 f'<line x1="{x}" y1="54" x2="{x + 5}" y2="45" stroke="{LIGHT}" stroke-width="3" stroke-linecap="round"/>')
    for i in range(5):
        x = 46 + i * 80
        body += (f'<circle cx="{x}" cy="86" r="4" fill="{"#e5484d" if i == 1 else "#40220f"}"/>'
                 f'<circle cx="{x}" cy="124" r="22" fill="#9aa7b3" stroke="#2a3038" stroke-width="3"/>'
                 f'<circle cx="{x}" cy="124" r="13" fill="#c9d3db"/>')
    body += (f'<rect x="430" y="16" width="62" height="142" rx="8" fill="#15191e" stroke="#56626f" stroke-width="2"/>')
    for y in range(28, 150, 10):
        body += f'<rect x="440" y="{y}" width="42" height="4" rx="2" fill="#2c343e"/>'
    render("PX70QR_Plus", width, height, body, folder=RESOURCES)


# --- Tuner ------------------------------------------------------------------------------

def lcd(name, width, height, shape):
    # The black-and-white tuner draws on the pedal's light display: lit segments in the
    # display's ink, unlit ones as a faint ghost of it.
    render(name + "_ON", width, height, shape(LCD_INK, 1.0))
    render(name + "_OFF", width, height, shape(LCD_INK, 0.14))


def bw_tuner():
    lcd("Tuner_LED_Rect", 24, 52,
        lambda ink, o: f'<rect x="3" y="3" width="18" height="46" rx="4" fill="{ink}" fill-opacity="{o}"/>')
    lcd("Tuner_LED_Left", 40, 52,
        lambda ink, o: f'<path d="M4 4 H18 L36 26 L18 48 H4 Z" fill="{ink}" fill-opacity="{o}" stroke-linejoin="round"/>')
    lcd("Tuner_LED_Right", 40, 52,
        lambda ink, o: f'<path d="M36 4 H22 L4 26 L22 48 H36 Z" fill="{ink}" fill-opacity="{o}"/>')
    lcd("Tuner_InTune", 56, 52,
        lambda ink, o: (f'<circle cx="28" cy="26" r="22" fill="none" stroke="{ink}" stroke-opacity="{o}" stroke-width="5"/>'
                        f'<circle cx="28" cy="26" r="13" fill="{ink}" fill-opacity="{o}"/>'))
    lcd("Tuner_Arrow_Flat", 36, 28,
        lambda ink, o: f'<path d="M4 9 H18 V3 L33 14 L18 25 V19 H4 Z" fill="{ink}" fill-opacity="{o}"/>')
    lcd("Tuner_Arrow_Sharp", 36, 28,
        lambda ink, o: f'<path d="M32 9 H18 V3 L3 14 L18 25 V19 H32 Z" fill="{ink}" fill-opacity="{o}"/>')
    render("Tuner_Flat_Sign", 28, 40, flat_sign(LCD_INK))


def flat_sign(ink):
    return (f'<path d="M7 3 V36" stroke="{ink}" stroke-width="4.5" stroke-linecap="round"/>'
            f'<path d="M7 36 C16 32 24 26 23 20 C22 14 14 15 7 21" fill="none" stroke="{ink}" stroke-width="4.5" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


def colour_tuner():
    off = "#55606b"
    for state, ink in (("ON", TUNE_GREEN), ("OFF", off)):
        render(f"TunerC_Arrow_Flat_{state}", 32, 44, f'<path d="M5 6 L29 22 L5 38 Z" fill="{ink}" stroke="{ink}" '
               f'stroke-width="3" stroke-linejoin="round"/>')
        render(f"TunerC_Arrow_Sharp_{state}", 32, 44, f'<path d="M27 6 L3 22 L27 38 Z" fill="{ink}" stroke="{ink}" '
               f'stroke-width="3" stroke-linejoin="round"/>')
    render("TunerC_Flat_icon_lt", 28, 44, f'<g transform="translate(0 3)">{flat_sign("#e1f8ff")}</g>')


# --- Patch editor -----------------------------------------------------------------------

def warning_icons():
    # A missing or unusable effect: an amber triangle with an exclamation mark.
    def triangle(w, h):
        return (f'<path d="M{w / 2} {h * 0.08} L{w * 0.94} {h * 0.9} H{w * 0.06} Z" fill="#e8a23a" '
                f'stroke="#7a4a0c" stroke-width="{max(2, w // 24)}" stroke-linejoin="round"/>'
                f'<rect x="{w / 2 - w * 0.05}" y="{h * 0.34}" width="{w * 0.1}" height="{h * 0.3}" rx="{w * 0.04}" '
                f'fill="#1c2026"/>'
                f'<circle cx="{w / 2}" cy="{h * 0.76}" r="{w * 0.06}" fill="#1c2026"/>')
    render("Pedal_Warning_Icon", 84, 88, triangle(84, 88))
    render("Pedal_Warning_Small_Icon", 48, 48, triangle(48, 48))


def editor_cursors():
    # Mouse pointers of the chain overview's modes, drawn at twice their size with the hot
    # spot in the top-left corner: an arrow and a badge for the mode.
    arrow = ('<path d="M2 2 L2 32 L10 24 L16 38 L21 36 L15 22 L26 22 Z" fill="#ffffff" stroke="#000000" '
             'stroke-width="2" stroke-linejoin="round"/>')

    def badge(symbol, colour):
        return (f'<circle cx="34" cy="34" r="12" fill="{colour}" stroke="#000000" stroke-width="2"/>'
                f'<g stroke="#ffffff" stroke-width="4" stroke-linecap="round" fill="none">{symbol}</g>')

    render("Editor_Cursor_CHAIN", 48, 48, arrow + badge('<path d="M27 34 H41 M36 29 L41 34 L36 39"/>', "#36536b"))
    render("Editor_Cursor_ADD", 48, 48, arrow + badge('<path d="M34 27 V41 M27 34 H41"/>', "#2f8a4a"))
    render("Editor_Cursor_DEL", 48, 48, arrow + badge('<path d="M27 34 H41"/>', "#b3322f"))
    render("Editor_Cursor_CLIP", 48, 48,
           arrow + badge('<rect x="28" y="29" width="9" height="11" stroke-width="2.5"/>'
                         '<path d="M31 29 V27 H40 V37 H37" stroke-width="2.5"/>', "#1e6186"))
    render("Editor_Cursor_NOT", 48, 48, arrow + badge('<path d="M29 29 L39 39 M39 29 L29 39"/>', "#6b6b6b"))


def editor_marks():
    # The insertion mark between two effects, and the copy sign over a selected run.
    render("Editor_Add_Effect_Indicator", 24, 112,
           f'<rect x="9" y="6" width="6" height="100" rx="3" fill="{ACCENT}"/>'
           f'<path d="M2 2 H22 L12 14 Z" fill="{ACCENT}"/><path d="M2 110 H22 L12 98 Z" fill="{ACCENT}"/>')
    render("Editor_Clip_Copy_ON", 64, 64,
           f'<rect x="10" y="18" width="30" height="36" rx="4" fill="none" stroke="{LIGHT}" stroke-width="5"/>'
           f'<path d="M22 18 V10 H54 V44 H40" fill="none" stroke="{LIGHT}" stroke-width="5" stroke-linejoin="round"/>')


# --- Effect pedal -----------------------------------------------------------------------

def effect_pedal():
    # The stomp-box's footswitch from above, released and pressed: a knurled metal cap in
    # a hexagonal nut.
    import math

    def footswitch(pressed):
        top, bottom = ("#8b98a3", "#4b5560") if not pressed else ("#5c6873", "#39424b")
        hexagon = " ".join(f"{52 + 48 * math.cos(math.radians(a)):.1f},{52 + 48 * math.sin(math.radians(a)):.1f}"
                           for a in range(0, 360, 60))
        body = (gradient("cap", top, bottom) +
                f'<polygon points="{hexagon}" fill="#2b323b" stroke="#15191e" stroke-width="3"/>'
                f'<circle cx="52" cy="52" r="{34 if not pressed else 31}" fill="url(#cap)" stroke="#1c2026" '
                f'stroke-width="3"/>'
                f'<circle cx="52" cy="52" r="{22 if not pressed else 20}" fill="none" stroke="#a9b5bf" '
                f'stroke-opacity="0.5" stroke-width="2"/>')
        render("Pedal_Switch_ON" if pressed else "Pedal_Switch_OFF", 104, 104, body)

    footswitch(False)
    footswitch(True)

    # The status lamp: lit red, or a dark lens.
    render("Pedal_LED_ON", 48, 48,
           '<defs><radialGradient id="glow"><stop offset="0" stop-color="#ffd0c0"/>'
           '<stop offset="0.45" stop-color="#ff3b1f"/><stop offset="1" stop-color="#ff3b1f" stop-opacity="0"/>'
           '</radialGradient></defs>'
           '<circle cx="24" cy="24" r="23" fill="url(#glow)"/>'
           '<circle cx="24" cy="24" r="10" fill="#ff5a3a" stroke="#7a1408" stroke-width="2"/>')
    render("Pedal_LED_OFF", 48, 48,
           '<circle cx="24" cy="24" r="10" fill="#4a1d17" stroke="#15191e" stroke-width="2"/>'
           '<circle cx="21" cy="21" r="3" fill="#7a3a30"/>')

    # An empty unit: the signal passes straight through.
    render("Pedal_Bypassed_BG", 408, 80,
           f'<rect x="3" y="3" width="402" height="74" rx="8" fill="none" stroke="{LCD_INK}" stroke-width="4" '
           f'stroke-dasharray="14 10"/>'
           f'<path d="M40 40 H352" stroke="{LCD_INK}" stroke-width="6" stroke-linecap="round"/>'
           f'<path d="M344 24 L372 40 L344 56 Z" fill="{LCD_INK}"/>'
           f'<circle cx="40" cy="40" r="9" fill="{LCD_INK}"/>')

    # A missing effect module: a question mark in a ring.
    render("Pedal_MissingFx_Icon", 44, 44,
           f'<circle cx="22" cy="22" r="19" fill="none" stroke="{LCD_INK}" stroke-width="4"/>'
           f'<path d="M15 17 A7 7 0 1 1 24 23.5 Q22 25 22 28" fill="none" stroke="{LCD_INK}" stroke-width="4" '
           f'stroke-linecap="round"/>'
           f'<circle cx="22" cy="33.5" r="2.6" fill="{LCD_INK}"/>')

    # The output unit's frame, drawn at its shown size, with a jack arrow at its left.
    render("OutputVP_icon", 172, 36,
           f'<rect x="1.5" y="1.5" width="169" height="33" rx="5" fill="none" stroke="{LCD_INK}" stroke-width="3"/>'
           f'<path d="M-1 18 H6" stroke="{LCD_INK}" stroke-width="3"/>'
           f'<path d="M4 12 L9 18 L4 24" fill="none" stroke="{LCD_INK}" stroke-width="2"/>')

    # Name plates: one unit, and the left and right halves of a two-slot unit, which meet
    # across the two pedals.
    render("Pedal_Name_BG", 216, 32, f'<rect x="0" y="0" width="216" height="32" rx="6" fill="{LCD_INK}"/>')
    render("Pedal_Double_NameL_BG", 252, 32,
           f'<path d="M6 0 H252 V32 H6 A6 6 0 0 1 0 26 V6 A6 6 0 0 1 6 0 Z" fill="{LCD_INK}"/>')
    render("Pedal_Double_NameR_BG", 232, 32,
           f'<path d="M0 0 H226 A6 6 0 0 1 232 6 V26 A6 6 0 0 1 226 32 H0 Z" fill="{LCD_INK}"/>')

    # The looper's hints: the switch to press, and the footswitch itself.
    render("Looper_Switch_Arrow_Icon", 28, 28, f'<path d="M4 6 H24 L14 24 Z" fill="{LCD_INK}"/>')
    render("Looper_Switch_Icon", 28, 28,
           f'<circle cx="14" cy="16" r="10" fill="none" stroke="{LCD_INK}" stroke-width="3"/>'
           f'<rect x="11" y="2" width="6" height="8" fill="{LCD_INK}"/>')

    # Note values of tempo-synchronised parameters: head, stem, flags and an optional dot.
    def note(name, flags=0, hollow=False, dot=False):
        body = (f'<ellipse cx="9" cy="36" rx="7" ry="5" transform="rotate(-20 9 36)" '
                f'fill="{"none" if hollow else LCD_INK}" stroke="{LCD_INK}" stroke-width="2.5"/>'
                f'<path d="M15.5 34 V4" stroke="{LCD_INK}" stroke-width="2.5"/>')
        for k in range(flags):
            y = 4 + 7 * k
            body += f'<path d="M15.5 {y} Q24 {y + 6} 21 {y + 13}" fill="none" stroke="{LCD_INK}" stroke-width="2.5"/>'
        if dot:
            body += f'<circle cx="24.5" cy="37" r="2.5" fill="{LCD_INK}"/>'
        render(name, 28, 44, body)

    note("Editor_Note_Thirtysecond", flags=3)
    note("Editor_Note_Sixteenth", flags=2)
    note("Editor_Note_Eigth", flags=1)
    note("Editor_Note_Quarter")
    note("Editor_Note_Half", hollow=True)
    note("Editor_Note_Sixteenth_Dot", flags=2, dot=True)
    note("Editor_Note_Eigth_Dot", flags=1, dot=True)
    note("Editor_Note_Quarter_Dot", dot=True)
    note("Editor_Note_Half_Dot", hollow=True, dot=True)
# --- Save Changes dialog ----------------------------------------------------------------

def save_dialog_step(name, state, up):
    # The destination stepper: Prev above Next, a small rounded plate with a triangle
    # pointing up (previous slot) or down (next slot), drawn twice as large as shown.
    w, h = 44, 30
    s = STATES[state]
    inset = s["width"] / 2 + 1
    triangle = "M14 20 L22 10 L30 20 Z" if up else "M14 10 L22 20 L30 10 Z"
    render(f"SaveDlg_{name}_BTN_{state}", w, h,
           gradient("fill", s["top"], s["bottom"]) +
           f'<rect x="{inset}" y="{inset}" width="{w - 2 * inset}" height="{h - 2 * inset}" rx="6" '
           f'fill="url(#fill)" stroke="{s["edge"]}" stroke-width="{s["width"]}"/>'
           f'<path d="{triangle}" fill="{s["ink"]}" stroke="{s["ink"]}" stroke-width="2" stroke-linejoin="round"/>')


def save_dialog_arrow():
    # From the edited patch to the slot it is stored into.
    render("SaveDlg_Arrow", 72, 36,
           f'<path d="M4 14 H48 V4 L68 18 L48 32 V22 H4 Z" fill="{ACCENT}" stroke="{ACCENT}" '
           'stroke-width="2" stroke-linejoin="round"/>')


def save_dialog():
    for state in STATES:
        save_dialog_step("Prev", state, True)
        save_dialog_step("Next", state, False)
    save_dialog_arrow()

# --- Editor page ------------------------------------------------------------------------

# Mode and action symbols of the editor's buttons, drawn in a 100 x 100 box in the ink colour.
def symbol_add(ink):
    return (f'<rect x="14" y="22" width="72" height="56" rx="8" fill="none" stroke="{ink}" stroke-width="6"/>'
            f'<path d="M50 34 V66 M34 50 H66" stroke="{ink}" stroke-width="9" stroke-linecap="round"/>')


def symbol_delete(ink):
    return (f'<path d="M24 30 H76 M40 30 V20 H60 V30" fill="none" stroke="{ink}" stroke-width="6" '
            f'stroke-linejoin="round" stroke-linecap="round"/>'
            f'<path d="M30 38 L34 84 H66 L70 38" fill="none" stroke="{ink}" stroke-width="6" stroke-linejoin="round"/>'
            f'<path d="M44 48 V74 M56 48 V74" stroke="{ink}" stroke-width="5" stroke-linecap="round"/>')


def symbol_clip(ink):
    # Two effects caught in a bracket: a run of the chain taken as a clip.
    return (f'<path d="M22 22 H12 V78 H22 M78 22 H88 V78 H78" fill="none" stroke="{ink}" stroke-width="6" '
            f'stroke-linejoin="round" stroke-linecap="round"/>'
            f'<rect x="24" y="36" width="22" height="28" rx="4" fill="{ink}"/>'
            f'<rect x="54" y="36" width="22" height="28" rx="4" fill="{ink}"/>')


def symbol_save(ink):
    return (f'<path d="M50 14 V56 M34 42 L50 58 L66 42" fill="none" stroke="{ink}" stroke-width="8" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
            f'<path d="M18 56 V82 H82 V56" fill="none" stroke="{ink}" stroke-width="7" stroke-linecap="round" '
            f'stroke-linejoin="round"/>')


def symbol_tuner(ink):
    # A tuning fork.
    return (f'<path d="M36 12 V46 A14 14 0 0 0 64 46 V12" fill="none" stroke="{ink}" stroke-width="8" '
            f'stroke-linecap="round"/>'
            f'<path d="M50 60 V90" stroke="{ink}" stroke-width="9" stroke-linecap="round"/>')


def symbol_tap(ink):
    # A pad struck in its middle: a dot and the rings it sends out.
    return (f'<circle cx="50" cy="50" r="12" fill="{ink}"/>'
            f'<circle cx="50" cy="50" r="25" fill="none" stroke="{ink}" stroke-width="6"/>'
            f'<circle cx="50" cy="50" r="38" fill="none" stroke="{ink}" stroke-width="4" stroke-opacity="0.6"/>')


def symbol_max(ink):
    # Two corners pulled apart: the pedal row grows.
    return (f'<path d="M14 40 V14 H40 M60 86 H86 V60" fill="none" stroke="{ink}" stroke-width="10" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
            f'<path d="M18 18 L42 42 M82 82 L58 58" stroke="{ink}" stroke-width="10" stroke-linecap="round"/>')


def editor_button(name, state, symbol, width, height):
    # A tile filling the picture; the caption, when the page shows one, stands above it on
    # the page's own background. Drawn twice as large as shown.
    s = STATES[state]
    inset = s["width"] / 2 + 1
    body = gradient("fill", s["top"], s["bottom"])
    body += (f'<rect x="{inset}" y="{inset}" width="{width - 2 * inset}" height="{height - 2 * inset}" '
             f'rx="{min(width, height) * 0.18:.1f}" fill="url(#fill)" stroke="{s["edge"]}" stroke-width="{s["width"]}"/>')
    box = min(width, height) * 0.78
    scale = box / 100
    body += (f'<g transform="translate({(width - box) / 2:.2f} {(height - box) / 2:.2f}) scale({scale:.3f})">'
             f'{symbol(s["ink"])}</g>')
    render(f"Editor_{name}_BTN_{state}", width, height, body)


# Name, symbol and drawn size of each button: captioned buttons 34 (ADD 41) by 38 under
# their 16-pixel caption, TAP 34 by 34 without one, Max 18 by 18.
EDITOR_BUTTONS = (
    ("Max", symbol_max, 36, 36),
    ("Add", symbol_add, 82, 76),
    ("Delete", symbol_delete, 68, 76),
    ("Clip", symbol_clip, 68, 76),
    ("Save", symbol_save, 68, 76),
    ("Tap", symbol_tap, 68, 68),
    ("Tune", symbol_tuner, 68, 76),
)


def editor_overview_background(dark):
    # The panel behind the patch's number, name and load on the left, the chain overview
    # in its window in the middle and the level knob on the right. Shown at half size at
    # (M - 430, 20), M the middle of the page, so it reaches M + 430 and 84 pixels down.
    # The overview draws its chain in (40, 47, 57) and the page draws the chain's in and
    # out marks in that colour at M - 188 and M + 324: the window is light for the
    # silhouette icons and a mid slate, still lighter than the chain, for colour icons.
    width, height = 1720, 168
    if dark:
        panel = ("#1b1f25", "#121519", "#2a323c")
        window = ("#65727e", "#56626d", "#222830")
        slot = "#0b0d10"
    else:
        panel = ("#2c343e", "#20262e", EDGE)
        window = ("#cfdde3", "#aebfc7", "#161a1f")
        slot = "#14181d"
    body = (gradient("panel", panel[0], panel[1]) +
            f'<rect x="2" y="2" width="{width - 4}" height="{height - 4}" rx="16" fill="url(#panel)" '
            f'stroke="{panel[2]}" stroke-width="3"/>')
    # The overview's window: from x 236 to 768 and y 10 to 74 as shown.
    body += (gradient("window", window[0], window[1]) +
             f'<rect x="470" y="18" width="1068" height="132" rx="10" fill="{window[2]}"/>'
             f'<rect x="474" y="22" width="1060" height="124" rx="8" fill="url(#window)"/>'
             f'<rect x="478" y="26" width="1052" height="4" rx="2" fill="#000000" fill-opacity="0.12"/>')
    # The processor bar's slot under the bar the page paints (x 108 to 190, y 55 to 62).
    body += f'<rect x="212" y="106" width="168" height="18" rx="4" fill="{slot}"/>'
    # Thin rules between the three parts.
    for x in (448, 1560):
        body += (f'<rect x="{x}" y="24" width="2" height="120" fill="#000000" fill-opacity="0.35"/>'
                 f'<rect x="{x + 2}" y="24" width="2" height="120" fill="#ffffff" fill-opacity="0.05"/>')
    render("Editor_Overview_BG_Dark" if dark else "Editor_Overview_BG", width, height, body)


def amp_bypass_icon():
    # The mark of the amp unit when no amp is chosen: an amp head whose signal passes by
    # underneath. Kept as SVG; the page renders it at its own size, twice the size the
    # overview shows it.
    width, height = 64, 84
    body = (f'<rect x="6" y="8" width="52" height="40" rx="6" fill="{LCD_INK}"/>'
            f'<rect x="12" y="14" width="40" height="12" rx="2" fill="#8c9aa5"/>'
            f'<circle cx="18" cy="37" r="4" fill="#8c9aa5"/><circle cx="32" cy="37" r="4" fill="#8c9aa5"/>'
            f'<circle cx="46" cy="37" r="4" fill="#8c9aa5"/>'
            f'<path d="M4 66 H54" stroke="{LCD_INK}" stroke-width="6" stroke-linecap="round"/>'
            f'<path d="M48 56 L60 66 L48 76 Z" fill="{LCD_INK}"/>')
    with open(os.path.join(HERE, "Amp_Bypass.svg"), "w") as f:
        f.write(svg(width, height, body) + "\n")


def editor_page():
    for name, symbol, width, height in EDITOR_BUTTONS:
        for state in STATES:
            editor_button(name, state, symbol, width, height)
    editor_overview_background(False)
    editor_overview_background(True)
    amp_bypass_icon()


# --- The application's icon -------------------------------------------------------------

# The sizes of the hicolor theme the desktop picks from (menu, task bar, window switcher,
# software centre); the theme's scalable folder holds the SVG for every other size.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
ICON_NAME = "quorva"
ICON_THEME = os.path.join(RESOURCES, "Icons", "hicolor")


def app_icon_body(small):
    # A dark tile of the interface with the mark of the IR page, an impulse and its
    # decaying answer, in the accent colour, inside a light ring with a tail: the "Q" of
    # the name. Drawn in a 512 box. Below 32 pixels the ring's tail and the answer's small
    # swings melt into the tile, so the small drawing keeps the ring and three bold swings.
    body = (gradient("tile", "#323b47", WINDOW) +
            '<rect x="24" y="24" width="464" height="464" rx="96" fill="url(#tile)" '
            f'stroke="{EDGE}" stroke-width="16"/>')
    if small:
        body += (f'<circle cx="256" cy="256" r="170" fill="none" stroke="{LIGHT}" stroke-width="44"/>'
                 f'<path d="M124 270 H176 L214 128 L262 384 L306 196 L338 300 L368 256 H392" fill="none" '
                 f'stroke="{ACCENT}" stroke-width="48" stroke-linejoin="round" stroke-linecap="round"/>')
    else:
        body += (f'<circle cx="248" cy="244" r="156" fill="none" stroke="{LIGHT}" stroke-width="34"/>'
                 f'<path d="M318 322 L406 410" stroke="{LIGHT}" stroke-width="40" stroke-linecap="round"/>'
                 f'<path d="M128 264 H172 L192 132 L216 356 L240 184 L262 312 L284 222 L304 284 L324 244 '
                 f'L344 266 H368" fill="none" stroke="{ACCENT}" stroke-width="24" stroke-linejoin="round" '
                 f'stroke-linecap="round"/>')
    return body


def app_icon():
    # The SVG for the scalable folder, and a PNG per size for desktops that take only
    # those; the small sizes are rendered from the simpler drawing.
    scalable = os.path.join(ICON_THEME, "scalable", "apps")
    os.makedirs(scalable, exist_ok=True)
    with open(os.path.join(scalable, ICON_NAME + ".svg"), "w") as f:
        f.write(svg(512, 512, app_icon_body(False)) + "\n")
    for size in ICON_SIZES:
        folder = os.path.join(ICON_THEME, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        rasterise(svg(512, 512, app_icon_body(size < 32)), size, size,
                  os.path.join(folder, ICON_NAME + ".png"))


def main():
    for page in PAGES:
        for state in STATES:
            nav_button(page, state)
    for state in STATES:
        round_button("Eject", state, symbol_eject)
        round_button("Reconnect", state, symbol_reconnect)
        device_selector(state)
    favourite_icon()
    favourite_off_icon()
    effect_restore_icon()
    for state in LOAD_STATES:
        effect_load_button(state)
    ir_in_use_icon()
    patch_missing_fx_icon()
    patch_arrows()
    radio(True)
    radio(False)
    checkbox(True)
    checkbox(False)
    knob(True)
    knob(False)
    alert_icon()
    nav_background()
    logo()
    device_picture()
    bw_tuner()
    colour_tuner()
    warning_icons()
    editor_cursors()
    editor_marks()
    effect_pedal()
    save_dialog()
    editor_page()
    app_icon()
    return 0


if __name__ == "__main__":
    sys.exit(main())
