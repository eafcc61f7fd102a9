#!/usr/bin/python3
"""A notification service that holds its answers: owns org.freedesktop.Notifications on
the session bus, appends the summary of each Notify call to RECEIVED as it arrives, and
answers only once the file RELEASE exists, appending the summary to ANSWERED then.

    held_notifications.py RECEIVED RELEASE ANSWERED READY"""

import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def append(path, line):
    with open(path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


class HeldNotifications(dbus.service.Object):
    def __init__(self, bus, received, release, answered):
        super().__init__(bus, PATH)
        self.received, self.release, self.answered = received, release, answered

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u", async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, reply, error):
        append(self.received, str(summary))

        def answer_when_released():
            if not os.path.exists(self.release):
                return True
            append(self.answered, str(summary))
            reply(dbus.UInt32(1))
            return False

        GLib.timeout_add(20, answer_when_released)


def main(argv):
    received, release, answered, ready = argv[1:5]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = HeldNotifications(bus, received, release, answered)
    with open(ready, "w", encoding="utf-8") as out:
        out.write("ready\n")
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main(sys.argv)
