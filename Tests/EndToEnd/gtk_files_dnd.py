#!/usr/bin/python3
"""A file manager's two ends of a drag, built on GTK and GIO as most file managers are: a
window that takes dropped files, and a window that drags files out.

    gtk_files_dnd.py target <x,y,width,height> <log>
    gtk_files_dnd.py source <x,y,width,height> (gio | rfc3986 | localhost) <file> [<file> ...]

The target takes "text/uri-list" drops as a GTK file manager does: GTK's selection gives it
the URIs, GIO decodes each into a path (g_file_new_for_uri), and the file is read by that
path. It appends one line of JSON per drop to the log, once it has told the source that the
drop is over: {"uris": [...], "files": [{"path": ..., "sha256": ...} or {"uri": ..., "path":
..., "error": ...}, ...]}. It also appends {"over": true} each time a drag over it has been
told that the drop is welcome, once the X server has passed that answer on: a source let go
after that line drops, and does not leave.
The source offers its files, once the pointer has pressed on it and moved, as a
"text/uri-list" of URIs escaped as GIO escapes them (g_file_get_uri: "+" and the other
sub-delimiters stay as they are) or as RFC 3986 asks (every byte outside the unreserved set
and "/" escaped, "+" as "%2B" among them), with an empty host or naming this machine as
"localhost" (RFC 8089's two ways of saying so). It prints "welcomed" once the window under the
pointer has said that it takes the drop, and "ended" when its drag has ended.
Each prints "ready" once its window is on the screen, at the given spot (there is no window
manager), and runs until it is ended. Uses $DISPLAY. Run by Debian's own Python, where its
GObject introspection (python3-gi, gir1.2-gtk-3.0) lives.
"""

import hashlib
import json
import sys
import urllib.parse

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def window_at(geometry, title):
    x, y, width, height = (int(v) for v in geometry.split(","))
    window = Gtk.Window(title=title)
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    return window


def target(geometry, log_path):
    window = window_at(geometry, "GIO drop target")
    area = Gtk.EventBox()
    window.add(area)
    # GTK answers the drag's motions; the drop is taken here, as file managers take it.
    area.drag_dest_set(Gtk.DestDefaults.MOTION | Gtk.DestDefaults.HIGHLIGHT, [],
                       Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK)
    area.drag_dest_add_uri_targets()

    def log(entry):
        with open(log_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry, ensure_ascii=True) + "\n")

    def on_motion(widget, context, x, y, time):
        # GTK has answered this motion already (the default handling of a drop site); the
        # round trip makes sure the X server has sent that answer on before the line says so.
        widget.get_display().sync()
        log({"over": True})
        return True

    def on_drop(widget, context, x, y, time):
        widget.drag_get_data(context, widget.drag_dest_find_target(context, None), time)
        return True

    def on_received(widget, context, x, y, data, info, time):
        files = []
        uris = list(data.get_uris() or [])
        for uri in uris:
            gfile = Gio.File.new_for_uri(uri)
            path = gfile.get_path()
            try:
                ok, content, _ = gfile.load_contents(None)
                files.append({"path": path, "sha256": hashlib.sha256(content).hexdigest()})
            except GLib.Error as error:
                files.append({"uri": uri, "path": path, "error": error.message})
        # The drop's end told, and passed on by the X server, before the line says it came:
        # the source is free for its next drag.
        Gtk.drag_finish(context, True, False, time)
        widget.get_display().sync()
        log({"uris": uris, "files": files})

    area.connect("drag-motion", on_motion)
    area.connect("drag-drop", on_drop)
    area.connect("drag-data-received", on_received)
    window.show_all()
    Gtk.main()


def rfc3986_uri(path, host=""):
    return "file://" + host + urllib.parse.quote(path.encode("utf-8", "surrogateescape"), safe="/")


def source(geometry, escaping, paths):
    window = window_at(geometry, "GIO drag source")
    area = Gtk.EventBox()
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()
    if escaping == "gio":
        uris = [Gio.File.new_for_path(path).get_uri() for path in paths]
    else:
        uris = [rfc3986_uri(path, "localhost" if escaping == "localhost" else "") for path in paths]

    def on_get(widget, context, data, info, time):
        data.set_uris(uris)

    def on_action(context, action):
        if action:
            print("welcomed", flush=True)

    area.connect("drag-begin", lambda widget, context: context.connect("action-changed", on_action))
    area.connect("drag-data-get", on_get)
    area.connect("drag-end", lambda *_: print("ended", flush=True))
    window.show_all()
    Gtk.main()


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "target":
        target(args[1], args[2])
    elif len(args) >= 4 and args[0] == "source" and args[2] in ("gio", "rfc3986", "localhost"):
        source(args[1], args[2], args[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
