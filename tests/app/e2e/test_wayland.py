"""vok-app as a native Wayland client: a headless sway, a panel's StatusNotifierWatcher, and the
real desktop portal with a GlobalShortcuts backend of our own, in one private session bus.

    /usr/bin/python3 tests/app/e2e/test_wayland.py BIN_DIR OUT_DIR [unittest arguments]
"""

import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PORTAL = "/usr/libexec/xdg-desktop-portal"
BACKEND_NAME = "org.freedesktop.impl.portal.desktop.voktest"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
# Ctrl+Alt+K as stored (key code 40 is K).
HOTKEY_SETTINGS = dict(harness.DEMO_SETTINGS, hotkeyKeyCode=40, hotkeyModifiers=0x40000 | 0x80000)
BIND_HINT = 'bind "vok-app --action lookup-selection" to a shortcut'

MENU = ["VOK Lookup Service", "No lookups yet", "Look Up\u2026", "Settings\u2026",
        "Check for Updates\u2026", "Copy Socket Path", "Install Command-Line Tool (vok)\u2026",
        "Restart VOK", "Quit VOK"]

_serial = itertools.count(1)

BIN_DIR = None
OUT_DIR = None
desktop = None


class WaylandDesktop(harness.Desktop):
    """The harness's session with sway in place of Xvfb and trayer; the portal on demand."""

    def __init__(self, bin_dir, out_dir):
        # The settings window saves into the Secret Service.
        super().__init__(bin_dir, out_dir, keyring=True)
        self._portal = []
        self._sway_dir = None
        self._bus_conn = None

    def start(self):
        try:
            # Only the portal this test starts may answer: the bus would start the system's.
            self.block_activation("org.freedesktop.portal.Desktop")
            self._start_bus()
            self.start_keyring()
            self._start_watcher()
            self._start_sway()
            self._start_accessibility()
            self._start_service()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        super().stop()
        if self._sway_dir:
            shutil.rmtree(self._sway_dir, ignore_errors=True)


    def bus(self):
        from gi.repository import Gio
        if not self._bus_conn:
            self._bus_conn = Gio.DBusConnection.new_for_address_sync(
                self.env["DBUS_SESSION_BUS_ADDRESS"],
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        return self._bus_conn

    def call(self, name, path, interface, method, args=None, reply=None):
        from gi.repository import Gio, GLib
        return self.bus().call_sync(name, path, interface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NO_AUTO_START, int(harness.DEADLINE * 1000),
                                    None).unpack()

    def name_owned(self, name):
        from gi.repository import GLib
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    def _start_watcher(self):
        self.watcher = self.spawn(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py")],
                                  log="watcher.log")
        harness.wait_until(lambda: self.name_owned("org.kde.StatusNotifierWatcher"),
                           "the StatusNotifierWatcher")

    def stop_watcher(self):
        """Until start_watcher(): a desktop without a tray."""
        harness._stop(self.watcher)
        self.forget(self.watcher)
        harness.wait_until(lambda: not self.name_owned("org.kde.StatusNotifierWatcher"),
                           "the StatusNotifierWatcher to leave the bus")

    def start_watcher(self):
        self._start_watcher()

    def _start_sway(self):
        # sway refuses to run as root: as root, it runs as nobody in a folder of its own, and
        # clients find its socket by absolute path.
        self._sway_dir = tempfile.mkdtemp(prefix="vok-sway-")
        config = os.path.join(self._sway_dir, "config")
        with open(config, "w") as out:
            out.write("xwayland disable\noutput HEADLESS-1 resolution 1280x800\n")
        argv = ["sway", "-c", config]
        if os.getuid() == 0:
            shutil.chown(self._sway_dir, "nobody", "nogroup")
            os.chmod(config, 0o644)
            argv = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    "--pdeathsig=TERM", *argv]
        self.spawn(argv, log="sway.log", env={
            "XDG_RUNTIME_DIR": self._sway_dir, "HOME": self._sway_dir,
            "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"})

        def socket():
            names = [n for n in os.listdir(self._sway_dir)
                     if n.startswith("wayland-") and not n.endswith(".lock")]
            return os.path.join(self._sway_dir, names[0]) if names else None
        self.env["WAYLAND_DISPLAY"] = harness.wait_until(socket, "sway's socket")
        self.env.pop("DISPLAY", None)

    def start_portal(self, shortcuts=True):
        """The real portal, with our GlobalShortcuts backend as its only one, or with none (a
        desktop whose portal has no global shortcuts)."""
        portals = os.path.join(self.root, "portals" if shortcuts else "no-portals")
        os.makedirs(portals, exist_ok=True)
        if shortcuts:
            with open(os.path.join(portals, "voktest.portal"), "w") as out:
                out.write(f"[portal]\nDBusName={BACKEND_NAME}\n"
                          "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=voktest\n")
            self._portal.append(self.spawn(
                ["/usr/bin/python3", os.path.join(HERE, "portal_backend.py")],
                log="portal-backend.log"))
            harness.wait_until(lambda: self.name_owned(BACKEND_NAME), "the shortcuts backend")
        self._portal.append(self.spawn([PORTAL, "--replace"], log="portal.log", env={
            "XDG_DESKTOP_PORTAL_DIR": portals, "XDG_CURRENT_DESKTOP": "voktest"}))
        harness.wait_until(lambda: self.name_owned("org.freedesktop.portal.Desktop"),
                           "the desktop portal")

    def stop_portal(self):
        for proc in reversed(self._portal):
            harness._stop(proc)
            self.forget(proc)
        self._portal.clear()
        harness.wait_until(lambda: not self.name_owned("org.freedesktop.portal.Desktop"),
                           "the desktop portal to leave the bus")

    def bound_shortcuts(self):
        """(session, shortcut id, preferred trigger) of what the backend holds bound."""
        return self.call(BACKEND_NAME, PORTAL_PATH, "radio.vok.TestShortcuts", "Bound",
                         None, "(a(oss))")[0]

    def press_shortcut(self, shortcut_id):
        from gi.repository import GLib
        return self.call(BACKEND_NAME, PORTAL_PATH, "radio.vok.TestShortcuts", "Press",
                         GLib.Variant("(s)", (shortcut_id,)), "(u)")[0]

    def select(self, text):
        """Makes `text` the primary selection (a client that keeps serving it)."""
        self.spawn(["wl-copy", "--foreground", "--primary", text], log="wl-copy.log")
        harness.wait_until(lambda: self.run(["wl-paste", "--primary", "--no-newline"],
                                            check=False) == text, "the primary selection")

    def tray_items(self):
        return self.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.freedesktop.DBus.Properties", "Get",
                         _variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                           "RegisteredStatusNotifierItems")), "(v)")[0]

    def connection_pid(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", _variant("(s)", (name,)), "(u)")[0]

    def menu_labels(self, item):
        """The labels of a tray item's menu, read through com.canonical.dbusmenu."""
        service, _, path = item.partition("/")
        path = "/" + path if path else "/StatusNotifierItem"
        menu_path = self.call(service, path, "org.freedesktop.DBus.Properties", "Get",
                              _variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
        _, layout = self.call(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                              _variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [child[1].get("label", "") for child in layout[2]
                if child[1].get("type") != "separator"]


def _variant(signature, value):
    from gi.repository import GLib
    return GLib.Variant(signature, value)


def setUpModule():
    global desktop
    desktop = WaylandDesktop(BIN_DIR, OUT_DIR).start()


def tearDownModule():
    if desktop:
        desktop.stop()


class WaylandCase(unittest.TestCase):

    def setUp(self):
        self.atspi = desktop.atspi
        self.config = desktop.config_dir(f"vok-{next(_serial)}", settings=HOTKEY_SETTINGS)
        self.addCleanup(shutil.rmtree, self.config, ignore_errors=True)

    def start_app(self, log):
        # The app picks the platform itself; there is no X server here to fall back to.
        app = desktop.start_app(self.config, env={"QT_QPA_PLATFORM": ""}, log=log)
        self.addCleanup(app.stop)
        app.wait_listening()
        return app

    def log_of(self, log):
        with open(os.path.join(desktop.out_dir, log), encoding="utf-8", errors="replace") as text:
            return text.read()

    def press_button(self, window, title):
        self.atspi.press(self.atspi.find(window, "push button", title))
        self.atspi.wait_gone(window, f"{title!r} to close the window")

    def result_alert(self, trigger, what):
        return self.atspi.wait_shown(self.app.pid, "alert", trigger, what)


class WithPortalTest(WaylandCase):

    @classmethod
    def setUpClass(cls):
        desktop.start_portal()

    @classmethod
    def tearDownClass(cls):
        desktop.stop_portal()

    def setUp(self):
        super().setUp()
        # The portal closes the sessions of a client that left the bus.
        harness.wait_until(lambda: not desktop.bound_shortcuts(),
                           "the previous app's shortcut to be released")
        self.log = f"vok-app-portal-{next(_serial)}.log"
        self.app = self.start_app(self.log)

    def wait_bound(self):
        """(shortcut id, trigger) bound, once the backend holds them; checks for one session."""
        bound = harness.wait_until(lambda: desktop.bound_shortcuts(), "the shortcut to be bound")
        self.assertEqual(len({session for session, _, _ in bound}), 1, bound)
        return bound[0][0], [(i, t) for _, i, t in bound]

    def open_settings(self):
        start_second = lambda: desktop.run([desktop.path("vok-app"), "--action", "settings"],
                                           env={"VOK_CONFIG_DIR": self.config})
        window = self.atspi.wait_shown(self.app.pid, "frame", start_second, "the settings window")
        fields = [n for n in self.atspi.walk(window) if self.atspi.role(n) in ("text", "password text")]
        harness.wait_until(lambda: all(self.enabled(f) for f in fields),
                           "the settings to be read into the window", pump=self.atspi.pump)
        return window

    def enabled(self, node):
        node.clear_cache()
        return self.atspi.enabled(node)

    def save(self, window, *presses):
        for title in (*presses, "Save"):
            self.atspi.press(self.atspi.find(window, "push button", title))
        self.atspi.wait_gone(window, "the settings window to close after saving")

    def test_native_start_answers_on_the_socket_and_shows_its_tray_item_and_menu(self):
        done = subprocess.run([desktop.path("vok"), "Q0TEST"], capture_output=True,
                              text=True, timeout=harness.DEADLINE,
                              env={**desktop.env, "VOK_CONFIG_DIR": self.config})
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Alex Sample", done.stdout)

        def ours():
            return [i for i in desktop.tray_items()
                    if desktop.connection_pid(i.partition("/")[0]) == self.app.pid]
        [item] = harness.wait_until(ours, "the app's item at the StatusNotifierWatcher")
        labels = desktop.menu_labels(item)
        self.assertEqual(labels[0], MENU[0])
        self.assertEqual(labels[3:], MENU[2:])
        self.assertEqual(labels[1:3], ["Q0TEST \u2014 Alex Sample", "Recent"])

        self.assertEqual(self.app.terminate(), 0)
        self.assertFalse(os.path.exists(self.app.socket_path), "vok.sock left behind")

    def test_stored_combination_is_bound_in_the_portals_form_and_named_as_the_desktop_does(self):
        self.assertEqual(self.wait_bound()[1], [("lookup-selection", "CTRL+ALT+k")])
        harness.wait_until(lambda: "binds the lookup of the selection to Press CTRL+ALT+k"
                           in self.log_of(self.log), "the bound shortcut in the log")

    def test_saved_settings_bind_anew_and_a_cleared_hotkey_releases_the_shortcut(self):
        first, shortcuts = self.wait_bound()
        harness.wait_until(lambda: "binds the lookup" in self.log_of(self.log), "the binding")
        window = self.open_settings()
        self.assertIn("The desktop binds the hotkey (now: Press CTRL+ALT+k) and may ask you to "
                      "confirm it; it can be changed in the desktop's shortcut settings.",
                      self.atspi.labels(window))
        self.save(window)
        # A new session holds the same combination; the old one is closed.
        harness.wait_until(lambda: {s for s, _, _ in desktop.bound_shortcuts()} - {first},
                           "a new session")
        session, again = self.wait_bound()
        self.assertNotEqual(session, first)
        self.assertEqual(again, shortcuts)

        self.save(self.open_settings(), "Clear")
        harness.wait_until(lambda: not desktop.bound_shortcuts(), "the shortcut to be released")

    def test_shortcut_looks_up_a_selected_callsign_at_once(self):
        self.wait_bound()
        desktop.select("worked n0call on 20 m")
        alert = self.result_alert(lambda: desktop.press_shortcut("lookup-selection"),
                                  "the result alert")
        message = self.atspi.labels(alert)[0]
        self.assertIn("N0CALL", message)
        self.press_button(alert, "OK")

    def test_shortcut_without_a_callsign_selected_leaves_the_prompt_open_for_typing(self):
        self.wait_bound()
        desktop.select("nothing to see here")
        prompt = self.atspi.wait_shown(self.app.pid, "dialog",
                                       lambda: desktop.press_shortcut("lookup-selection"),
                                       "the lookup prompt")
        field = self.atspi.find(prompt, "text")
        self.assertEqual(self.atspi.text(field), "")
        field.get_editable_text_iface().set_text_contents("N0CALL")
        look_up = self.atspi.find(prompt, "push button", "Look Up")
        alert = self.result_alert(lambda: self.atspi.press(look_up), "the result alert")
        self.assertIn("N0CALL", self.atspi.labels(alert)[0])
        self.press_button(alert, "OK")


class WithoutPortalTest(WaylandCase):

    @classmethod
    def setUpClass(cls):
        desktop.start_portal(shortcuts=False)

    @classmethod
    def tearDownClass(cls):
        desktop.stop_portal()

    def test_app_runs_and_says_how_to_bind_the_action_in_its_log_and_settings(self):
        log = f"vok-app-noportal-{next(_serial)}.log"
        self.app = self.start_app(log)
        harness.wait_until(lambda: BIND_HINT in self.log_of(log), "the hint in the log")
        start_second = lambda: desktop.run([desktop.path("vok-app"), "--action", "settings"],
                                           env={"VOK_CONFIG_DIR": self.config})
        window = self.atspi.wait_shown(self.app.pid, "frame", start_second, "the settings window")
        note = [t for t in self.atspi.labels(window) if "lookup-selection" in t]
        self.assertEqual(note, ["This desktop has no global shortcut service for apps: bind the "
                                "command \u201Cvok-app --action lookup-selection\u201D to a key "
                                "in its keyboard settings."])
        self.press_button(window, "Cancel")

    def test_the_bound_action_looks_up_the_selection(self):
        self.app = self.start_app(f"vok-app-noportal-{next(_serial)}.log")
        desktop.select("de N0CALL k")
        alert = self.result_alert(
            lambda: desktop.run([desktop.path("vok-app"), "--action", "lookup-selection"],
                                env={"VOK_CONFIG_DIR": self.config}), "the result alert")
        self.assertIn("N0CALL", self.atspi.labels(alert)[0])
        self.press_button(alert, "OK")


class WithoutTrayTest(WaylandCase):

    def test_app_runs_and_says_how_to_get_a_tray(self):
        desktop.stop_watcher()
        self.addCleanup(desktop.start_watcher)
        log = f"vok-app-notray-{next(_serial)}.log"
        self.start_app(log)
        harness.wait_until(lambda: "no system tray is available" in self.log_of(log),
                           "the tray hint in the log")
        self.assertIn("on GNOME, turn on the AppIndicator extension, then restart VOK "
                      "(vok-app --action restart)", self.log_of(log))


if __name__ == "__main__":
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
