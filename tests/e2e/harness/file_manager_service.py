#!/usr/bin/python3
"""A file manager for tests: owns org.freedesktop.FileManager1 on the session bus and prints one
JSON line per ShowItems/ShowFolders/ShowItemProperties call ({"method", "uris", "startup_id"}).
Prints "ready" once the name is owned. Runs on /usr/bin/python3 (needs gi)."""
import json

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup_id" direction="in"/></method>
    <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup_id" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup_id" direction="in"/></method>
  </interface>
</node>"""


def on_call(conn, sender, path, iface, method, params, invocation):
    uris, startup_id = params.unpack()
    print(json.dumps({"method": method, "uris": list(uris), "startup_id": startup_id}), flush=True)
    invocation.return_value(None)


def on_bus(conn, name):
    conn.register_object("/org/freedesktop/FileManager1", Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0],
                         on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *_: print("ready", flush=True), lambda *_: exit("could not own the name"))
GLib.MainLoop().run()
