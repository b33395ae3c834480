#!/usr/bin/python3
"""Saves a PNG of one X window as it is on screen, menus included.

usage: capture_window.py WINDOW_ID OUTPUT.png
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402


def main():
    xid, output = int(sys.argv[1]), sys.argv[2]
    display = GdkX11.X11Display.get_default()
    window = GdkX11.X11Window.foreign_new_for_display(display, xid)
    if window is None:
        sys.exit(f"capture_window: no window {xid}")
    pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, window.get_width(), window.get_height())
    if pixbuf is None:
        sys.exit("capture_window: the window could not be read")
    pixbuf.savev(output, "png", [], [])


if __name__ == "__main__":
    main()
