#!/usr/bin/python3
"""A stand-in for the desktop portal's Settings interface on the session bus.

Owns org.freedesktop.portal.Desktop, answers Read and ReadOne for
org.freedesktop.appearance color-scheme, and emits SettingChanged when a line
"color-scheme N" arrives on standard input. Prints "ready" once it owns the
name. --no-read-one leaves out ReadOne, as portals before version 2 do.
"""
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"

READ_ONE = """
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>"""

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>{read_one}
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""


class Portal:
    def __init__(self, scheme, read_one):
        self.scheme = scheme
        self.read_one = read_one
        self.connection = None

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        namespace, key = params.unpack()
        if namespace != NAMESPACE or key != "color-scheme":
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        value = GLib.Variant("u", self.scheme)
        # Read wraps the value in one more variant than ReadOne does.
        if method == "Read":
            value = GLib.Variant("v", value)
        invocation.return_value(GLib.Variant("(v)", (value,)))

    def on_get_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 2 if self.read_one else 1)

    def change(self, scheme):
        self.scheme = scheme
        self.connection.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                                    GLib.Variant("(ssv)", (NAMESPACE, "color-scheme", GLib.Variant("u", scheme))))
        self.connection.flush_sync(None)
        print(f"changed {scheme}", flush=True)


def main():
    scheme = 0
    read_one = "--no-read-one" not in sys.argv
    for arg in sys.argv[1:]:
        if arg.isdigit():
            scheme = int(arg)
    portal = Portal(scheme, read_one)
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(XML.format(read_one=READ_ONE if read_one else ""))

    def on_bus(connection, name):
        portal.connection = connection
        connection.register_object(PATH, info.interfaces[0], portal.on_call, portal.on_get_property, None)

    Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda *_: print("ready", flush=True), lambda *_: loop.quit())

    def on_line(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "color-scheme":
            portal.change(int(words[1]))
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_line)
    loop.run()


if __name__ == "__main__":
    main()
