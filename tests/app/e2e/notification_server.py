#!/usr/bin/python3
"""A notification server (org.freedesktop.Notifications) that prints each Notify call as one
JSON line on stdout: app name, replaces_id, summary, body. Ids count up from 1; a call that
replaces one keeps its id, as real servers do.

    notification_server.py [--click]   (on the session bus named by DBUS_SESSION_BUS_ADDRESS)

With --click it offers actions and chooses the first action of each notification that has
one, as a user clicking it would.
"""

import json
import sys

import dbus
import dbus.service
from gi.repository import GLib

from bus_service import serve

NAME = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, click=False):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last_id = 0
        self.click = click

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        if replaces_id == 0:
            self.last_id += 1
        shown = int(replaces_id) or self.last_id
        print(json.dumps({"app": str(app_name), "replaces": int(replaces_id), "id": shown,
                          "summary": str(summary), "body": str(body), "icon": str(icon),
                          "actions": [str(a) for a in actions],
                          "image": str(hints.get("image-path", ""))}), flush=True)
        if self.click and actions:
            # After the reply: the client learns the id first, as from a real server.
            GLib.idle_add(lambda: self.ActionInvoked(dbus.UInt32(shown), str(actions[0])) and False)
        return dbus.UInt32(shown)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"] if self.click else ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["vok-test", "vok", "1", "1.2"]


if __name__ == "__main__":
    sys.stdout.reconfigure(line_buffering=True)
    serve(NAME, lambda bus: Server(bus, click="--click" in sys.argv[1:]))
