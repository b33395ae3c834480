#!/usr/bin/python3
"""A small window of another program that takes files dropped onto it as
"text/uri-list", as a file manager or mail program does.

usage: drop_target.py X Y [refuse]

The window is placed at X, Y (the test display has no window manager) and
prints "ready" once it is on screen, then "dropped URI..." for each drop it
takes, or "refused" when it was told to refuse drops and one came.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

URI_LIST = Gdk.Atom.intern("text/uri-list", False)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    refuse = len(sys.argv) > 3 and sys.argv[3] == "refuse"
    window = Gtk.Window(title="Drop target")
    window.set_default_size(160, 80)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drop here"))
    window.add(box)
    box.drag_dest_set(Gtk.DestDefaults.MOTION | Gtk.DestDefaults.HIGHLIGHT, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)

    def on_drop(widget, context, _x, _y, time):
        if refuse:
            print("refused", flush=True)
            Gtk.drag_finish(context, False, False, time)
        else:
            widget.drag_get_data(context, URI_LIST, time)
        return True

    def on_data(_widget, context, _x, _y, data, _info, time):
        print("dropped " + " ".join(data.get_uris()), flush=True)
        Gtk.drag_finish(context, True, False, time)

    box.connect("drag-drop", on_drop)
    box.connect("drag-data-received", on_data)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
