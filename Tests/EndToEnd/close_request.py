#!/usr/bin/env python3
"""Asks a window to close as a window manager's close button does: a WM_DELETE_WINDOW
client message (xdotool's windowclose destroys the window instead).

    close_request.py --atoms       names the protocol's atoms on the display
    close_request.py <window id>   sends the request
    close_request.py --when-told <window id>
                                   prepares the request, prints "ready", and sends it when
                                   a line comes on its standard input; then prints "sent"

The last is for a test whose request must go out at a moment it chooses: starting Python
takes seconds on a busy machine, so it is done beforehand.

A bare X server knows none of the protocol's atoms until a window manager names them, and
the framework only looks them up: "--atoms" does the window manager's part, before the
application starts, on a server that keeps its atoms when its clients leave (-noreset).
Uses $DISPLAY; exits with 1 when the display cannot be opened.
"""

import ctypes
import sys


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class Event(ctypes.Union):
    # Xlib's XEvent is as large as 24 longs, whatever the kind.
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0


PROTOCOL_ATOMS = (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"_NET_WM_PING")


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        print("cannot open the display", file=sys.stderr)
        return 1
    if sys.argv[1] == "--atoms":
        for name in PROTOCOL_ATOMS:
            x11.XInternAtom(display, name, 0)
        x11.XCloseDisplay(display)
        return 0
    when_told = sys.argv[1] == "--when-told"
    window = int(sys.argv[2 if when_told else 1], 0)
    event = Event()
    event.client.type = CLIENT_MESSAGE
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    if when_told:
        print("ready", flush=True)
        if not sys.stdin.readline():
            x11.XCloseDisplay(display)
            return 1
    x11.XSendEvent(display, window, 0, NO_EVENT_MASK, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    if when_told:
        print("sent", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
