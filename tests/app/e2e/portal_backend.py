#!/usr/bin/python3
"""A GlobalShortcuts backend of the desktop portal for tests: it binds what it is asked to and
fires a bound shortcut when the test asks (radio.vok.TestShortcuts on the same object).

    portal_backend.py    (on the session bus named by DBUS_SESSION_BUS_ADDRESS)
"""

import dbus
import dbus.service
from gi.repository import GLib

from bus_service import serve

NAME = "org.freedesktop.impl.portal.desktop.voktest"
PATH = "/org/freedesktop/portal/desktop"
IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
TEST = "radio.vok.TestShortcuts"


class Session(dbus.service.Object):
    def __init__(self, backend, path):
        super().__init__(backend.connection, path)
        self.backend = backend
        self.path = path
        self.shortcuts = {}  # id -> preferred trigger

    @dbus.service.method("org.freedesktop.impl.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.backend.sessions.pop(self.path, None)
        self.remove_from_connection()


class Backend(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.sessions = {}

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.sessions[str(session_handle)] = Session(self, str(session_handle))
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        session = self.sessions.get(str(session_handle))
        if session is None:
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        bound = []
        for shortcut_id, properties in shortcuts:
            trigger = str(properties.get("preferred_trigger", ""))
            session.shortcuts[str(shortcut_id)] = trigger
            bound.append(dbus.Struct((shortcut_id, dbus.Dictionary({
                "description": properties.get("description", dbus.String("")),
                "trigger_description": dbus.String(f"Press {trigger}"),
            }, signature="sv"))))
        return dbus.UInt32(0), dbus.Dictionary(
            {"shortcuts": dbus.Array(bound, signature="(sa{sv})")}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        session = self.sessions.get(str(session_handle))
        listed = [dbus.Struct((i, dbus.Dictionary({"trigger_description": f"Press {t}"},
                                                  signature="sv")))
                  for i, t in (session.shortcuts.items() if session else [])]
        return dbus.UInt32(0), dbus.Dictionary(
            {"shortcuts": dbus.Array(listed, signature="(sa{sv})")}, signature="sv")

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(TEST, in_signature="", out_signature="a(oss)")
    def Bound(self):
        """(session, shortcut id, preferred trigger) of every open session's shortcuts."""
        return [(p, i, t) for p, s in self.sessions.items() for i, t in s.shortcuts.items()]

    @dbus.service.method(TEST, in_signature="s", out_signature="u")
    def Press(self, shortcut_id):
        """Activated and Deactivated for every open session holding the shortcut; their count."""
        sessions = [p for p, s in self.sessions.items() if shortcut_id in s.shortcuts]
        for path in sessions:
            stamp = dbus.UInt64(GLib.get_monotonic_time() // 1000)
            empty = dbus.Dictionary({}, signature="sv")
            self.Activated(dbus.ObjectPath(path), shortcut_id, stamp, empty)
            self.Deactivated(dbus.ObjectPath(path), shortcut_id, stamp, empty)
        return dbus.UInt32(len(sessions))


def main():
    serve(NAME, Backend)


if __name__ == "__main__":
    main()
