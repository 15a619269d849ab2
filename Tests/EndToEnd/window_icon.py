#!/usr/bin/env python3
"""Compares the icon that windows carry on the X server (_NET_WM_ICON) with the program's
installed icon files.

    window_icon.py <hicolor folder> <size>[,<size>...] <window id> [<window id> ...]

Each window's property must hold every size given, square, each exactly once, and each
picture must be the file <hicolor folder>/<N>x<N>/apps/quorva.png, pixel by pixel and
value by value: the files are read with ImageMagick, and both they and the property hold
colours that are not premultiplied by their alpha.
Prints what differs; exits with 1 when anything does, or a window carries no icon.
Uses $DISPLAY.
"""

import ctypes
import subprocess
import sys

X = ctypes.cdll.LoadLibrary("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
X.XFree.argtypes = [ctypes.c_void_p]
XA_CARDINAL = 6


def property_values(display, window, atom):
    kind, fmt = ctypes.c_ulong(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    status = X.XGetWindowProperty(display, window, atom, 0, 1 << 24, 0, XA_CARDINAL, ctypes.byref(kind),
                                  ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
    if status != 0 or not data.value:
        return []
    try:
        if kind.value != XA_CARDINAL or fmt.value != 32:
            return []
        # Xlib hands 32-bit values over as longs.
        return [v & 0xFFFFFFFF for v in ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[: count.value]]
    finally:
        X.XFree(data)


def file_pixels(path):
    """The file's pixels as (a, r, g, b), rows from the top."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    return [(raw[i + 3], raw[i], raw[i + 1], raw[i + 2]) for i in range(0, len(raw), 4)]


def differences(shown, wanted):
    bad = 0
    for value, want in zip(shown, wanted):
        if ((value >> 24) & 255, (value >> 16) & 255, (value >> 8) & 255, value & 255) != want:
            bad += 1
    return bad


def main():
    folder, sizes, windows = sys.argv[1], [int(s) for s in sys.argv[2].split(",")], sys.argv[3:]
    display = X.XOpenDisplay(None)
    if not display:
        print("the display cannot be opened")
        return 1
    atom = X.XInternAtom(display, b"_NET_WM_ICON", 0)
    wanted = {size: file_pixels(f"{folder}/{size}x{size}/apps/quorva.png") for size in sizes}
    failures = []
    for window in windows:
        values = property_values(display, int(window, 0), atom)
        if not values:
            failures.append(f"{window}: no _NET_WM_ICON")
            continue
        pictures = {}
        at = 0
        while at + 2 <= len(values):
            width, height = values[at], values[at + 1]
            pixels = values[at + 2: at + 2 + width * height]
            if width == 0 or height == 0 or len(pixels) != width * height:
                failures.append(f"{window}: a picture of {width}x{height} runs past the property's end")
                break
            if width != height or width in pictures:
                failures.append(f"{window}: a picture of {width}x{height} (not square, or a size twice)")
            pictures[width] = pixels
            at += 2 + width * height
        if sorted(pictures) != sorted(sizes):
            failures.append(f"{window}: sizes {sorted(pictures)}, not {sorted(sizes)}")
        for size in sizes:
            if size in pictures:
                bad = differences(pictures[size], wanted[size])
                if bad:
                    failures.append(f"{window}: {bad} of the {size}x{size} picture's pixels differ from the file")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
