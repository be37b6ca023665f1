"""Running a test's stand-in for a desktop service on the session bus until the bus goes."""

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def serve(name, make_object):
    """Owns `name` (exactly once: a second owner is an error) with make_object(bus) exported."""
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    exported = make_object(bus)
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda *_: loop.quit())
    loop.run()
    del owned, exported
