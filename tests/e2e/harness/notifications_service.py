#!/usr/bin/python3
"""A desktop notification server for tests: owns org.freedesktop.Notifications on the session bus
and appends every call it receives to a JSON-lines record. A scenario plays the user clicking a
notification with org.velnor.Test.Notifications.InvokeAction(id, action_key), which emits
ActionInvoked from the server's own name. Runs on /usr/bin/python3 (needs gi).

usage: notifications_service.py RECORD READY_FILE"""
import json
import sys
import time

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
  <interface name="app.velnor.Test.Notifications">
    <!-- What a user's click does: the notification's action is invoked, then it closes. -->
    <method name="InvokeAction">
      <arg type="u" name="id" direction="in"/>
      <arg type="s" name="action_key" direction="in"/>
    </method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"

record_path, ready_path = sys.argv[1], sys.argv[2]
next_id = 1


def plain(value):
    """A JSON-friendly form of a hint's value (image data becomes its size)."""
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    if isinstance(value, (list, tuple)):
        if len(value) == 7 and isinstance(value[6], (list, bytes)):  # image-data (iiibiiay)
            return {"image": list(value[:6]), "bytes": len(value[6])}
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return value


def record(entry):
    entry["time"] = time.monotonic()
    with open(record_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def on_call(conn, sender, path, iface, method, params, invocation):
    global next_id
    args = params.unpack()
    if method == "Notify":
        app_name, replaces_id, app_icon, summary, body, actions, hints, expire = args
        nid = replaces_id or next_id
        if not replaces_id:
            next_id += 1
        record({"method": "Notify", "id": nid, "sender": sender, "app_name": app_name,
                "replaces_id": replaces_id, "app_icon": app_icon, "summary": summary,
                "body": body, "actions": list(actions),
                "hints": {k: plain(v) for k, v in hints.items()}, "expire_timeout": expire})
        invocation.return_value(GLib.Variant("(u)", (nid,)))
    elif method == "CloseNotification":
        record({"method": "CloseNotification", "id": args[0], "sender": sender})
        conn.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (args[0], 3)))
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "actions", "icon-static",
                                                        "persistence"],)))
    elif method == "InvokeAction":
        nid, key = args
        record({"method": "InvokeAction", "id": nid, "action_key": key, "sender": sender})
        conn.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (nid, key)))
        conn.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
        invocation.return_value(None)
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("velnor-test-notifications", "velnor",
                                                        "1.0", "1.2")))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_bus(conn, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    for interface in node.interfaces:
        conn.register_object(PATH, interface, on_call, None, None)


def on_name(conn, name):
    open(ready_path, "w").close()


def on_lost(conn, name):
    sys.exit(f"could not own {NAME}")


Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
GLib.MainLoop().run()
