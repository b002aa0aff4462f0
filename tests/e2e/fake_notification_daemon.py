#!/usr/bin/env python3
"""A desktop notification server for tests: owns org.freedesktop.Notifications on
the session bus and appends one line per Notify call to a file (the summary and
the body, tab-separated), so a test can count and read what was notified.

  fake_notification_daemon.py LOG_FILE

Prints "ready" on standard output once it owns the name.
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, log_path):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log_path = log_path
        self.next_id = 1

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):  # noqa: N802
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(f"{summary}\t{body}\n")
        self.next_id += 1
        return dbus.UInt32(self.next_id - 1)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):  # noqa: N802
        pass

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):  # noqa: N802
        return ["body", "actions"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):  # noqa: N802
        return ("fake-notification-daemon", "unfogwinder tests", "1.0", "1.2")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    open(sys.argv[1], "a").close()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    server = Notifications(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
