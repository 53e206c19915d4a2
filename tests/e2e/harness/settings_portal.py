#!/usr/bin/python3
"""A desktop settings portal for tests: owns org.freedesktop.portal.Desktop on the session bus
and answers org.freedesktop.portal.Settings for org.freedesktop.appearance color-scheme (and
org.freedesktop.portal.ProxyResolver with no proxy, which GIO asks once a portal is there). Each
line on standard input ("0", "1" dark, "2" light) changes the value and emits SettingChanged.
Prints "ready" once the name is owned. Runs on /usr/bin/python3 (needs gi).

usage: settings_portal.py INITIAL_SCHEME"""
import sys
import threading

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/>
      <arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
state = {"scheme": int(sys.argv[1])}


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "Lookup":  # where a portal is, GIO asks it for proxies: there are none
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
        return
    ns, key = params.unpack()
    if (ns, key) != ("org.freedesktop.appearance", "color-scheme"):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        return
    value = GLib.Variant("u", state["scheme"])
    # Read answers a variant inside a variant (as the real portal does); ReadOne a plain one.
    invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value) if method == "Read" else value,)))


def on_get(conn, sender, path, iface, prop):
    return GLib.Variant("u", 2)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    for info in Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces:
        bus.register_object(PATH, info, on_call, on_get, None)

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *_: loop.quit())

    def change(scheme):
        state["scheme"] = scheme
        bus.emit_signal(None, PATH, IFACE, "SettingChanged",
                        GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                               GLib.Variant("u", scheme))))
        print(f"changed {scheme}", flush=True)
        return False

    def read_stdin():
        for line in sys.stdin:
            if line.strip():
                GLib.idle_add(change, int(line))
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_stdin, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
