#!/usr/bin/python3
"""Stands in for a desktop's tray host and notification service on a private
session bus: owns org.kde.StatusNotifierWatcher (answering that a host is
registered) and org.freedesktop.Notifications, and offers the test a small
interface (org.zyn.TrayTest) to read what arrived and to play the host's and
the user's part: activate an item, open its menu, click or expire a balloon.

Usage: trayhost.py <ready-file>; the file is written once the names are owned.
"""
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFY = "org.freedesktop.Notifications"


class Watcher(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        name = service if service.startswith(":") or "." in service else sender
        if name not in self.items:
            self.items.append(name)
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
        }


    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s")
    def Introspect(self):
        # Qt reads the properties through a dynamic interface, which needs
        # them declared here.
        return """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>"""


class Notifications(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last = None
        self.next_id = 1

    @dbus.service.method(NOTIFY, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        nid = self.next_id
        self.next_id += 1
        self.last = (nid, str(summary), str(body), int(timeout), str(icon))
        return nid

    @dbus.service.method(NOTIFY, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.method(NOTIFY, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method(NOTIFY, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("trayhost", "test", "1", "1.2")

    @dbus.service.signal(NOTIFY, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NOTIFY, signature="us")
    def ActionInvoked(self, nid, key):
        pass


class Control(dbus.service.Object):
    """What the test asks of the stand-in."""

    def __init__(self, watcher, notifications):
        super().__init__(bus, "/TrayTest")
        self.watcher = watcher
        self.notifications = notifications

    @dbus.service.method("org.zyn.TrayTest", in_signature="", out_signature="as")
    def Items(self):
        return self.watcher.items

    @dbus.service.method("org.zyn.TrayTest", in_signature="", out_signature="ussis")
    def LastNotify(self):
        if self.notifications.last is None:
            return (0, "", "", 0, "")
        return self.notifications.last

    @dbus.service.method("org.zyn.TrayTest", in_signature="s", out_signature="")
    def CallItem(self, method):
        # As a host does: a call on the item's object, answered later.
        def call():
            for name in self.watcher.items:
                item = bus.get_object(name, "/StatusNotifierItem", introspect=False)
                item.get_dbus_method(method, "org.kde.StatusNotifierItem")(
                    dbus.Int32(10), dbus.Int32(10), reply_handler=lambda *a: None,
                    error_handler=lambda *a: None)
            return False
        GLib.idle_add(call)

    @dbus.service.method("org.zyn.TrayTest", in_signature="", out_signature="")
    def RestartWatcher(self):
        # As a tray host that quits and starts again: its name goes away and
        # comes back, and it knows no items. Done before the answer: once the
        # caller has it, every item the host lists registered anew.
        self.watcher.items = []
        bus.release_name(WATCHER)
        bus.request_name(WATCHER)

    @dbus.service.method("org.zyn.TrayTest", in_signature="s", out_signature="")
    def ClickBalloon(self, key):
        if self.notifications.last:
            self.notifications.ActionInvoked(self.notifications.last[0], key)

    @dbus.service.method("org.zyn.TrayTest", in_signature="u", out_signature="")
    def CloseBalloon(self, reason):
        if self.notifications.last:
            self.notifications.NotificationClosed(self.notifications.last[0], reason)


watcher = Watcher()
notifications = Notifications()
control = Control(watcher, notifications)
names = [dbus.service.BusName(n, bus) for n in (WATCHER, NOTIFY, "org.zyn.TrayTest")]
with open(sys.argv[1], "w") as ready:
    ready.write("ready\n")
GLib.MainLoop().run()
