"""The app as a screen reader sees it (AT-SPI). Imported only once the session's buses are set
in the environment: libatspi connects at its first use and keeps that connection."""

import os

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402,F401  (sets up libatspi for this process)
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from harness import DEADLINE, Timeout, wait_until

_context = GLib.MainContext.default()


def pump(seconds):
    """Dispatches AT-SPI events for up to `seconds`."""
    end = GLib.get_monotonic_time() + int(seconds * 1e6)
    while GLib.get_monotonic_time() < end:
        if not _context.iteration(False):
            # Nothing pending: block briefly in poll instead of spinning.
            source = GLib.timeout_source_new(5)
            source.set_callback(lambda *_: False)
            source.attach(_context)
            _context.iteration(True)
            source.destroy()


def start_registry():
    Atspi.get_desktop(0).get_child_count()


def application(pid, timeout=DEADLINE):
    def find():
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                continue
        return None
    return wait_until(find, f"the AT-SPI application of pid {pid}", timeout, pump=pump)


def role(node):
    return node.get_role_name()


def name(node):
    return node.get_name() or ""


def children(node):
    out = []
    for i in range(node.get_child_count()):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue  # gone since the count was taken
        if child is not None:
            out.append(child)
    return out


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def has_state(node, state):
    return node.get_state_set().contains(state)


def showing(node):
    return has_state(node, Atspi.StateType.SHOWING)


def enabled(node):
    return has_state(node, Atspi.StateType.ENABLED)


def box(node):
    """(x, y, width, height) on the screen."""
    rect = node.get_extents(Atspi.CoordType.SCREEN)
    return rect.x, rect.y, rect.width, rect.height


def press(node):
    """Runs the node's Press action without waiting for the answer: Qt answers only once the
    action returns, and an action that opens a modal dialog returns when the dialog closes."""
    action = node.get_action_iface()
    names = [action.get_action_name(i) for i in range(action.get_n_actions())]
    index = names.index("Press") if "Press" in names else 0
    _bus().call(node.app.bus_name, node.path, "org.a11y.atspi.Action", "DoAction",
                GLib.Variant("(i)", (index,)), None, Gio.DBusCallFlags.NO_AUTO_START, -1, None,
                None, None)
    _bus().flush_sync(None)


_connection = []


def _bus():
    if not _connection:
        _connection.append(Gio.DBusConnection.new_for_address_sync(
            os.environ["AT_SPI_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None))
    return _connection[0]


def wait_gone(node, what, timeout=DEADLINE):
    def gone():
        node.clear_cache()
        try:
            return not showing(node)
        except GLib.Error:
            return True
    wait_until(gone, what, timeout, pump=pump)


class Shown:
    """Collects the windows of `pid` (None: any) with role `role_name` that start showing, from
    the moment the block is entered: register before the trigger, or its event can be missed."""

    def __init__(self, pid, role_name):
        self.pid = pid
        self.role_name = role_name
        self.seen = []
        self._listener = Atspi.EventListener.new(self._on_event)

    def _on_event(self, event):
        source = event.source
        try:
            if (event.detail1 == 1 and role(source) == self.role_name
                    and self.pid in (None, source.get_process_id())):
                self.seen.append(source)
        except GLib.Error:
            pass  # gone again before we asked

    def _listed(self):
        # Events sent before the app was registered are lost; its window list is not.
        if self.pid is None:
            return []
        app = application(self.pid)
        app.clear_cache()
        listed = []
        for node in children(app):
            try:
                if role(node) == self.role_name:
                    listed.append(node)
            except GLib.Error:
                continue  # a window closed between the listing and the question
        return listed

    def __enter__(self):
        self._listener.register("object:state-changed:showing")
        return self

    def __exit__(self, *exc):
        self._listener.deregister("object:state-changed:showing")

    def wait(self, what, where=lambda node: True, timeout=DEADLINE):
        def found():
            for node in self.seen + self._listed():
                try:
                    node.clear_cache()
                    if showing(node) and where(node):
                        return node
                except GLib.Error:
                    continue
            return None
        return wait_until(found, what, timeout, pump=pump)


def wait_shown(pid, role_name, trigger, what, where=lambda node: True, timeout=DEADLINE):
    """Runs trigger() and returns the first window of that role that shows afterwards."""
    with Shown(pid, role_name) as shown:
        trigger()
        return shown.wait(what, where, timeout)


def wait_window(pid, role_name, what, where=lambda node: True, timeout=DEADLINE):
    """A window of that role that shows now or later."""
    with Shown(pid, role_name) as shown:
        return shown.wait(what, where, timeout)


def menu_items(menu):
    """(title, enabled, node) of each entry, separators left out."""
    menu.clear_cache()
    return [(name(item), enabled(item), item) for item in children(menu)
            if role(item) == "menu item"]


def text(node):
    iface = node.get_text_iface()
    return iface.get_text(0, iface.get_character_count()) if iface else name(node)


def labels(window):
    """The texts of the window's labels; a message box's icon is an empty one, left out."""
    return [t for t in (text(node) for node in walk(window) if role(node) == "label") if t]


def focused(node):
    node.clear_cache()
    return has_state(node, Atspi.StateType.FOCUSED)


def find(window, role_name, node_name=None):
    for node in walk(window):
        if role(node) == role_name and (node_name is None or name(node) == node_name):
            return node
    raise AssertionError(f"no {role_name} {node_name or ''!r} in {name(window)!r}")



