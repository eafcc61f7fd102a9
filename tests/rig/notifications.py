#!/usr/bin/python3
"""The stand-in notification service on the rig's session bus: owns
org.freedesktop.Notifications and records every call as a JSON line.

    notifications.py RECORD_FILE READY_FILE"""

import itertools
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def plain(value):
    """D-Bus values as JSON values (byte arrays and other oddities as text)."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, dbus.Dictionary):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(item) for item in value]
    return repr(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus, record_file):
        super().__init__(bus, PATH)
        self.record_file = record_file
        self.ids = itertools.count(1)

    def record(self, method, **values):
        with open(self.record_file, "a", encoding="utf-8") as out:
            out.write(json.dumps(dict(values, method=method, time=round(time.time(), 3)), sort_keys=True) + "\n")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        ident = int(replaces_id) or next(self.ids)
        self.record("Notify", id=ident, app_name=plain(app_name), replaces_id=int(replaces_id), app_icon=plain(app_icon),
                    summary=plain(summary), body=plain(body), actions=plain(actions), hints=plain(hints),
                    expire_timeout=int(expire_timeout))
        return ident

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, ident):
        self.record("CloseNotification", id=int(ident))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        self.record("GetCapabilities")
        return ["body", "actions"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        self.record("GetServerInformation")
        return ["velk-rig-notifications", "velk-rig", "1.0", "1.2"]


def main(argv):
    record_file, ready_file = argv[1], argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Notifications(bus, record_file)
    with open(ready_file, "w", encoding="utf-8") as ready:
        ready.write("ready\n")
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    sys.exit(main(sys.argv))
