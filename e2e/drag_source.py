#!/usr/bin/python3
"""A small window of another program that offers files as "text/uri-list"
to whoever they are dragged onto, as a file manager does.

usage: drag_source.py X Y PATH...

The window is placed at X, Y (the test display has no window manager) and
prints "ready" once it is on screen, then "finished" when a drag of it ends.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    x, y, paths = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    uris = [GLib.filename_to_uri(p, None) for p in paths]
    window = Gtk.Window(title="Drag source")
    window.set_default_size(160, 80)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="files"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
    box.connect("drag-end", lambda *_: print("finished", flush=True))
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
