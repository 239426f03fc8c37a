#!/usr/bin/env python3
"""A small StatusNotifierItem watcher and host, as a desktop panel runs one,
on the session bus of DBUS_SESSION_BUS_ADDRESS. It keeps the list of items
(dropping an item when the program that registered it leaves the bus) and
prints one line per change:

    host ready
    registered <bus name><object path>
    unregistered <bus name><object path>

The tests read the items' properties and menus themselves (gdbus).
"""
import os
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = {}  # "<bus name><path>" -> the bus name that registered it


def say(line):
    print(line, flush=True)


def on_call(bus, sender, path, interface, method, args, invocation):
    if method == "RegisterStatusNotifierItem":
        service = args.unpack()[0]
        # Items register with their object path or with a bus name.
        item = sender + service if service.startswith("/") else service + "/StatusNotifierItem"
        if item not in items:
            items[item] = sender
            bus.emit_signal(None, PATH, WATCHER, "StatusNotifierItemRegistered",
                            GLib.Variant("(s)", (item,)))
            say("registered " + item)
    invocation.return_value(None)


def on_property(bus, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", sorted(items))
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def on_owner_changed(bus, sender, path, interface, signal, args):
    name, _, new_owner = args.unpack()
    if new_owner:
        return
    for item, owner in list(items.items()):
        if owner == name:
            del items[item]
            bus.emit_signal(None, PATH, WATCHER, "StatusNotifierItemUnregistered",
                            GLib.Variant("(s)", (item,)))
            say("unregistered " + item)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], on_call, on_property, None)
    bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                         "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE,
                         on_owner_changed)
    loop = GLib.MainLoop()

    def owned(*_):
        say("host ready")

    def lost(*_):
        say("could not own " + WATCHER)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, owned, lost)
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierHost-%d" % os.getpid(),
                                   Gio.BusNameOwnerFlags.NONE, None, None)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
