#!/usr/bin/env python3
"""Drags files onto the application as a file manager does: an X drag-and-drop source
(the XDND protocol, up to version 5) of its own, with the files as a "text/uri-list".

    xdnd_drag.py [--held <command>] [--after (serve | busy):<seconds>] <x,y> [<x,y> ...]
                 (drop | leave | vanish) <file> [<file> ...]

The points are screen positions, visited in order, with a pause between them; the pointer
moves along. At the last one the files are dropped ("drop") or the drag leaves the window
without a drop ("leave"), as when the user lets go elsewhere or presses Escape, or the
source ends there without a word ("vanish"), as one that crashes. The source holds the
pointer while it drags, as sources do: the target sees no pointer events meanwhile. With
--held, the shell command given runs at the last point first, while the drag is still
held there (to take a screenshot, or to stop the target so that the drop reaches it
together with whatever the caller sends next). Each step
waits for the target's answer (its status, or its end of a drop) for at most 30 s.
A drop waits for the target's end of it, unless --after says otherwise: then the source
ends its drag as soon as the drop has gone out, as some sources do, and for the seconds
given either goes on answering the target's requests for the files ("serve") or leaves
the display alone ("busy", a program busy elsewhere: the target's requests wait) before
it exits.
Prints what the target answered, and "drop sent" as soon as the drop has gone out; exits
with 1 when the display cannot be opened, no window under a point takes drops, or an
answer never comes.
Uses $DISPLAY.
"""

import ctypes
import os
import select
import subprocess
import sys
import time
import urllib.parse

CLIENT_MESSAGE = 33
SELECTION_REQUEST = 30
SELECTION_NOTIFY = 31
PROP_MODE_REPLACE = 0
XA_ATOM = 4
CURRENT_TIME = 0
VERSION = 5
BUTTON_RELEASE_MASK = 1 << 3
POINTER_MOTION_MASK = 1 << 6
GRAB_MODE_ASYNC = 1
GRAB_SUCCESS = 0
ANSWER_SECONDS = 30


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


class SelectionRequest(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("owner", ctypes.c_ulong),
        ("requestor", ctypes.c_ulong),
        ("selection", ctypes.c_ulong),
        ("target", ctypes.c_ulong),
        ("property", ctypes.c_ulong),
        ("time", ctypes.c_ulong),
    ]


class SelectionNotify(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("requestor", ctypes.c_ulong),
        ("selection", ctypes.c_ulong),
        ("target", ctypes.c_ulong),
        ("property", ctypes.c_ulong),
        ("time", ctypes.c_ulong),
    ]


class Event(ctypes.Union):
    # Xlib's XEvent is as large as 24 longs, whatever the kind.
    _fields_ = [
        ("type", ctypes.c_int),
        ("client", ClientMessage),
        ("request", SelectionRequest),
        ("notify", SelectionNotify),
        ("pad", ctypes.c_long * 24),
    ]


def load_x11():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
    x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_ulong)]
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x11.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    return x11


class Source:
    def __init__(self, files):
        self.x11 = load_x11()
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("xdnd_drag.py: cannot open the display")
        self.root = self.x11.XDefaultRootWindow(self.display)
        # Unmapped: it only owns the selection and takes the target's answers.
        self.window = self.x11.XCreateSimpleWindow(self.display, self.root, 0, 0, 1, 1, 0, 0, 0)
        atom = lambda name: self.x11.XInternAtom(self.display, name, False)
        self.atoms = {name: atom(name.encode()) for name in (
            "XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
            "XdndSelection", "XdndActionCopy", "text/uri-list")}
        self.uris = "".join("file://" + urllib.parse.quote(os.path.abspath(f)) + "\r\n" for f in files).encode()
        self.x11.XSetSelectionOwner(self.display, self.atoms["XdndSelection"], self.window, CURRENT_TIME)
        # On the root window: an unmapped one cannot hold the pointer.
        if self.x11.XGrabPointer(self.display, self.root, False, BUTTON_RELEASE_MASK | POINTER_MOTION_MASK, GRAB_MODE_ASYNC,
                                 GRAB_MODE_ASYNC, 0, 0, CURRENT_TIME) != GRAB_SUCCESS:
            sys.exit("xdnd_drag.py: cannot hold the pointer")
        self.target = 0
        self.served = False
        self.x11.XFlush(self.display)

    def aware_window_at(self, x, y):
        """The window under the point that names XdndAware, top-level first, and the
        version of the protocol it speaks."""
        parent = self.root
        while True:
            cx, cy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            self.x11.XTranslateCoordinates(self.display, self.root, parent, x, y, ctypes.byref(cx), ctypes.byref(cy),
                                           ctypes.byref(child))
            if not child.value:
                return 0, 0
            version = self.aware_version(child.value)
            if version:
                return child.value, version
            parent = child.value

    def aware_version(self, window):
        kind, fmt, count, left, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        self.x11.XGetWindowProperty(self.display, window, self.atoms["XdndAware"], 0, 1, False, XA_ATOM,
                                    ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(left),
                                    ctypes.byref(data))
        version = 0
        if data.value:
            if kind.value == XA_ATOM and count.value > 0:
                version = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            self.x11.XFree(data)
        return version

    def send(self, name, *data):
        event = Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = self.target
        event.client.message_type = self.atoms[name]
        event.client.format = 32
        for i, value in enumerate(data):
            event.client.data[i] = value
        self.x11.XSendEvent(self.display, self.target, False, 0, ctypes.byref(event))
        self.x11.XFlush(self.display)

    def wait_for(self, name):
        """Serves requests for the files until the target sends the message `name` (or, with
        None, until it has had the files once)."""
        deadline = time.monotonic() + ANSWER_SECONDS
        event = Event()
        while True:
            while self.x11.XPending(self.display):
                self.x11.XNextEvent(self.display, ctypes.byref(event))
                if event.type == SELECTION_REQUEST:
                    self.answer(event.request)
                elif name and event.type == CLIENT_MESSAGE and event.client.message_type == self.atoms[name]:
                    return event.client
            if name is None and self.served:
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                sys.exit("xdnd_drag.py: no %s from the target within %d s" % (name or "request for the files", ANSWER_SECONDS))
            select.select([self.x11.XConnectionNumber(self.display)], [], [], min(left, 0.1))

    def answer(self, request):
        reply = Event()
        reply.notify.type = SELECTION_NOTIFY
        reply.notify.requestor = request.requestor
        reply.notify.selection = request.selection
        reply.notify.target = request.target
        reply.notify.time = request.time
        reply.notify.property = 0
        if request.target == self.atoms["text/uri-list"]:
            data = ctypes.create_string_buffer(self.uris, len(self.uris))
            self.x11.XChangeProperty(self.display, request.requestor, request.property, request.target, 8,
                                     PROP_MODE_REPLACE, data, len(self.uris))
            reply.notify.property = request.property
            self.served = True
        self.x11.XSendEvent(self.display, request.requestor, False, 0, ctypes.byref(reply))
        self.x11.XFlush(self.display)

    def move(self, x, y):
        self.x11.XWarpPointer(self.display, 0, self.root, 0, 0, 0, 0, x, y)
        window, version = self.aware_window_at(x, y)
        if not window:
            sys.exit("xdnd_drag.py: no window at %d,%d takes drops" % (x, y))
        if window != self.target:
            if self.target:
                self.send("XdndLeave", self.window, 0, 0, 0, 0)
            self.target = window
            # Both sides speak the lower of their versions.
            self.send("XdndEnter", self.window, min(VERSION, version) << 24, self.atoms["text/uri-list"], 0, 0)
        self.send("XdndPosition", self.window, 0, (x << 16) | y, CURRENT_TIME, self.atoms["XdndActionCopy"])
        status = self.wait_for("XdndStatus")
        # The target asks for the files at its first position and follows the drag only
        # once it has them.
        self.wait_for(None)
        return bool(status.data[1] & 1)

    def drop(self, after=None):
        self.send("XdndDrop", self.window, 0, CURRENT_TIME, 0, 0)
        print("drop sent", flush=True)
        if after is None:
            self.wait_for("XdndFinished")
            return
        kind, seconds = after
        self.let_go()
        print("drag ended", flush=True)
        if kind == "busy":
            time.sleep(seconds)
            return
        # Answers the files' requests and nothing else, the drop's end included.
        end = time.monotonic() + seconds
        event = Event()
        while True:
            while self.x11.XPending(self.display):
                self.x11.XNextEvent(self.display, ctypes.byref(event))
                if event.type == SELECTION_REQUEST:
                    self.answer(event.request)
            left = end - time.monotonic()
            if left <= 0:
                return
            select.select([self.x11.XConnectionNumber(self.display)], [], [], min(left, 0.1))

    def leave(self):
        self.send("XdndLeave", self.window, 0, 0, 0, 0)

    def let_go(self):
        self.x11.XUngrabPointer(self.display, CURRENT_TIME)
        self.x11.XFlush(self.display)


def main():
    args = sys.argv[1:]
    held = None
    after = None
    while args[:1] in (["--held"], ["--after"]) and len(args) > 1:
        if args[0] == "--held":
            held = args[1]
        else:
            kind, _, seconds = args[1].partition(":")
            if kind not in ("serve", "busy") or not seconds.replace(".", "", 1).isdigit():
                sys.exit(__doc__)
            after = (kind, float(seconds))
        args = args[2:]
    points = []
    while args and "," in args[0]:
        x, y = args.pop(0).split(",")
        points.append((int(x), int(y)))
    if not points or not args or args[0] not in ("drop", "leave", "vanish") or len(args) < 2:
        sys.exit(__doc__)
    ending, files = args[0], args[1:]
    source = Source(files)
    for x, y in points:
        accepted = source.move(x, y)
        print("at %d,%d: %s" % (x, y, "accepted" if accepted else "refused"), flush=True)
        time.sleep(0.1)
    if held is not None:
        subprocess.run(held, shell=True, check=True)
    if ending == "drop":
        source.drop(after)
        if after is None:
            print("dropped")
    elif ending == "leave":
        source.leave()
        print("left")
    else:
        print("vanished")
    source.let_go()


if __name__ == "__main__":
    main()
