"""The settings window of vok-app driven from outside: a private desktop session with a real
Secret Service (gnome-keyring), AT-SPI and Xvfb.

    /usr/bin/python3 tests/app/e2e/test_settings.py BIN_DIR OUT_DIR [unittest arguments]
"""

import ctypes
import itertools
import json
import os
import shutil
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

_serial = itertools.count(1)

BIN_DIR = None
OUT_DIR = None
desktop = None

TITLE = "VOK Settings"
WINDOW_ROLE = "frame"
TEXT_ROLES = ("text", "password text")
CONTROL_ALT = 0x40000 | 0x80000
KEY_J, KEY_K = 38, 40  # stored key codes


def setUpModule():
    global desktop
    desktop = harness.Desktop(BIN_DIR, OUT_DIR, keyring=True).start()


def tearDownModule():
    if desktop:
        desktop.stop()


def x_key_grabbed(keysym, modifiers):
    """True when another client holds a passive grab of the key on the root window: our own
    grab of it then fails with BadAccess."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XStringToKeysym.restype = ctypes.c_ulong
    xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
    xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
    xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_int]
    xlib.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    xlib.XSetErrorHandler.restype = ctypes.c_void_p
    xlib.XSetErrorHandler.argtypes = [handler_type]
    errors = []
    handler = handler_type(lambda display, event: errors.append(1) or 0)

    display = xlib.XOpenDisplay(desktop.env["DISPLAY"].encode())
    if not display:
        raise AssertionError("cannot open the X display")
    xlib.XSetErrorHandler(handler)
    try:
        root = xlib.XDefaultRootWindow(display)
        code = xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(keysym.encode()))
        mask = (4 if modifiers & 0x40000 else 0) | (8 if modifiers & 0x80000 else 0)
        xlib.XGrabKey(display, code, mask, root, 0, 1, 1)  # GrabModeAsync
        xlib.XSync(display, 0)
        grabbed = bool(errors)
        xlib.XUngrabKey(display, code, mask, root)
        xlib.XSync(display, 0)
        return grabbed
    finally:
        xlib.XCloseDisplay(display)


class SettingsCase(unittest.TestCase):
    """Each test starts one app with a configuration directory of its own."""

    def setUp(self):
        self.atspi = desktop.atspi
        self.config = os.path.join(desktop.root, f"cfg-{next(_serial)}")
        self.addCleanup(shutil.rmtree, self.config, ignore_errors=True)

    @property
    def settings_file(self):
        return os.path.join(self.config, "config.json")

    def write_settings(self, settings):
        os.makedirs(self.config, mode=0o700, exist_ok=True)
        with open(self.settings_file, "w") as out:
            json.dump(settings, out)

    def read_settings(self):
        with open(self.settings_file) as saved:
            return json.load(saved)

    def start_app(self, config=None):
        app = desktop.start_app(config or self.config)
        self.addCleanup(app.stop)
        return app

    def is_settings(self, node):
        return self.atspi.name(node) == TITLE

    def wait_settings(self, app, trigger=None):
        """The settings window, once it shows (after trigger() when one is given)."""
        with self.atspi.Shown(app.pid, WINDOW_ROLE) as shown:
            if trigger:
                trigger()
            return shown.wait("the settings window", self.is_settings)

    def fields(self, window):
        """The window's text fields, top to bottom."""
        nodes = [n for n in self.atspi.walk(window) if self.atspi.role(n) in TEXT_ROLES]
        return sorted(nodes, key=lambda n: self.atspi.box(n)[1])

    def wait_filled(self, window):
        """The fields once the settings were read (they are disabled until then)."""
        fields = self.fields(window)
        harness.wait_until(lambda: all(self.enabled(f) for f in fields),
                           "the settings to be read into the window", pump=self.atspi.pump)
        return fields

    def enabled(self, node):
        node.clear_cache()
        return self.atspi.enabled(node)

    def set_text(self, field, text):
        field.get_editable_text_iface().set_text_contents(text)
        harness.wait_until(lambda: len(self.atspi.text(field)) == len(text),
                           f"{text!r} in the field", pump=self.atspi.pump)

    def texts(self, fields):
        return [self.atspi.text(f) for f in fields]

    def type_text(self, app, field, text):
        """Types into the field with the keyboard: a masked field reads back as nothing."""
        wid = harness.wait_until(lambda: desktop.find_window(TITLE, app.pid), "the X window")
        desktop.run(["xdotool", "windowfocus", "--sync", wid])
        field.get_component_iface().grab_focus()
        harness.wait_until(lambda: self.atspi.focused(field), "the field to take focus",
                           pump=self.atspi.pump)
        desktop.run(["xdotool", "key", "ctrl+a", "BackSpace"])
        desktop.run(["xdotool", "type", "--delay", "5", text])

    def fill(self, app, window, username, password, latitude="", longitude=""):
        fields = self.wait_filled(window)
        for field, text in zip(fields[:1] + fields[2:], (username, latitude, longitude)):
            self.set_text(field, text)
        self.type_text(app, fields[1], password)
        return fields

    def press(self, window, title):
        self.atspi.press(self.atspi.find(window, "push button", title))

    def save_and_close(self, window):
        self.press(window, "Save")
        self.atspi.wait_gone(window, "the settings window to close after saving")

    def press_alert_ok(self, alert):
        self.atspi.press(self.atspi.find(alert, "push button", "OK"))
        self.atspi.wait_gone(alert, "the alert to close")


class FirstRunTest(SettingsCase):

    def test_first_start_opens_the_window_save_stores_file_and_keyring_cancel_keeps_them(self):
        app = self.start_app()
        window = self.wait_settings(app)
        app.wait_tray_icon()
        fields = self.wait_filled(window)
        self.assertEqual([self.atspi.role(f) for f in fields],
                         ["text", "password text", "text", "text", "text", "text", "text", "text",
                          "text", "password text"])
        self.assertEqual([self.atspi.name(f) for f in fields],
                         ["VOK Username", "VOK Password", "Latitude", "Longitude", "Locator",
                          "UDP Address", "Log File", "Rotator", "HamQTH User", "HamQTH Password"])
        self.assertEqual(self.texts(fields), [""] * 10)
        for title in ("Record", "Clear", "Cancel", "Save"):
            self.atspi.find(window, "push button", title)
        self.assertEqual(self.atspi.box(window)[2:], (460, 715))

        self.fill(app, window, "  dl1abc ", " pa ss ", " 51.05 ", "4.40")
        self.set_text(fields[5], " 239.255.0.1:2237 ")
        self.set_text(fields[6], "~/wsjtx-vok.adi")
        self.set_text(fields[7], " 127.0.0.1:4533 ")
        shot = desktop.screenshot("settings.png", self.atspi.box(window), margin=0)
        self.assertTrue(os.path.getsize(shot) > 0)
        self.save_and_close(window)

        saved = self.read_settings()
        self.assertEqual(saved, {"username": "dl1abc", "qthLat": 51.05, "qthLon": 4.4,
                                 "hotkeyKeyCode": 0, "hotkeyModifiers": 0,
                                 "wsjtxListen": "239.255.0.1:2237",
                                 "wsjtxLogFile": "~/wsjtx-vok.adi",
                                 "rotator": "127.0.0.1:4533"})
        self.assertEqual(stat.S_IMODE(os.stat(self.settings_file).st_mode), 0o600)
        self.assertEqual(desktop.secret("dl1abc"), " pa ss ")

        # Reopened from the menu: the saved values; edits then cancelled leave the file.
        with open(self.settings_file, "rb") as before:
            original = before.read()
        window = self.wait_settings(app, lambda: self.choose_settings(app))
        fields = self.wait_filled(window)
        self.assertEqual([self.atspi.text(f) for f in (fields[0], fields[2], fields[3])],
                         ["dl1abc", "51.05", "4.4"])
        self.set_text(fields[0], "changed")
        self.set_text(fields[2], "12.5")
        self.press(window, "Cancel")
        self.atspi.wait_gone(window, "the settings window to close on Cancel")
        with open(self.settings_file, "rb") as after:
            self.assertEqual(after.read(), original)

        window = self.wait_settings(app, lambda: self.choose_settings(app))
        fields = self.wait_filled(window)
        self.assertEqual(self.atspi.text(fields[0]), "dl1abc")
        self.assertEqual(self.atspi.text(fields[2]), "51.05")
        self.press(window, "Cancel")
        app.assert_running()

    def choose_settings(self, app):
        menu = app.open_menu()
        item = next(node for t, _, node in self.atspi.menu_items(menu) if t == "Settings\u2026")
        self.atspi.press(item)


class SaveFailureTest(SettingsCase):

    def alert_after_save(self, app, window):
        return self.atspi.wait_shown(app.pid, "alert", lambda: self.press(window, "Save"),
                                     "the save failure alert")

    def assert_still_open_with(self, window, username):
        window.clear_cache()
        self.assertTrue(self.atspi.showing(window))
        fields = self.wait_filled(window)
        self.assertEqual(self.atspi.text(fields[0]), username)

    def test_unwritable_configuration_directory_alerts_with_the_path_and_keeps_the_input(self):
        # Below a regular file: no one can create it, not even root.
        blocker = os.path.join(desktop.root, f"file-{next(_serial)}")
        open(blocker, "w").close()
        self.addCleanup(os.remove, blocker)
        config = os.path.join(blocker, "vok")
        app = self.start_app(config)
        # The socket cannot be made there either; its alert comes first.
        socket_alert = self.atspi.wait_window(app.pid, "alert", "the socket alert")
        self.press_alert_ok(socket_alert)
        window = self.wait_settings(app)
        self.fill(app, window, "unwritable", "secret")

        alert = self.alert_after_save(app, window)
        self.assertEqual(self.atspi.labels(alert),
                         ["Could not save settings", f"Writing {config}/config.json failed."])
        self.press_alert_ok(alert)
        self.assert_still_open_with(window, "unwritable")
        self.assertIsNone(desktop.secret("unwritable"))

    def test_without_a_secret_service_the_save_alerts_and_writes_nothing(self):
        desktop.stop_keyring()
        self.addCleanup(desktop.start_keyring)
        app = self.start_app()
        window = self.wait_settings(app)
        self.fill(app, window, "nokeyring", "secret")

        alert = self.alert_after_save(app, window)
        self.assertEqual(self.atspi.labels(alert),
                         ["Could not save settings",
                          f"Writing {self.config}/config.json failed."])
        self.press_alert_ok(alert)
        self.assert_still_open_with(window, "nokeyring")
        self.assertFalse(os.path.exists(self.settings_file))


class HotkeyTest(SettingsCase):

    def test_a_recorded_hotkey_replaces_the_old_one_at_once(self):
        # The rotator's threshold, WSJT-X following, the distance unit and the automatic
        # lookups' quota are not in the window: a save keeps them.
        self.write_settings({"username": "demo", "password": "demo", "hotkeyKeyCode": KEY_K,
                             "hotkeyModifiers": CONTROL_ALT, "rotatorThreshold": 5,
                             "rotatorFollowWsjtx": True, "distanceUnit": "mi",
                             "autoLookupsPerMinute": 5, "autoLookupsPerDay": 50})
        app = self.start_app()
        app.wait_listening()
        harness.wait_until(lambda: x_key_grabbed("k", CONTROL_ALT), "ctrl+alt+k to be grabbed")
        window = self.wait_settings(app, lambda: desktop.spawn(
            [desktop.path("vok-app"), "--action", "settings"],
            env={"VOK_CONFIG_DIR": self.config, "QT_QPA_PLATFORM": "xcb"}))
        self.wait_filled(window)

        # Keys and clicks all through the X server, so they arrive in this order.
        wid = harness.wait_until(lambda: desktop.find_window(TITLE, app.pid), "the X window")
        desktop.run(["xdotool", "windowfocus", "--sync", wid])
        x, y, width, height = self.atspi.box(self.atspi.find(window, "push button", "Record"))
        desktop.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2),
                     "click", "1", "key", "ctrl+alt+j", "Return"])
        self.atspi.wait_gone(window, "Return to save and close the window")

        saved = self.read_settings()
        self.assertEqual((saved["hotkeyKeyCode"], saved["hotkeyModifiers"]), (KEY_J, CONTROL_ALT))
        self.assertEqual((saved["rotatorThreshold"], saved["rotatorFollowWsjtx"],
                          saved["distanceUnit"]), (5, True, "mi"))
        self.assertEqual((saved["autoLookupsPerMinute"], saved["autoLookupsPerDay"]), (5, 50))
        self.assertFalse(x_key_grabbed("k", CONTROL_ALT), "the old hotkey is still grabbed")
        self.assertTrue(x_key_grabbed("j", CONTROL_ALT), "the new hotkey is not grabbed")
        # Nothing is selected: the new hotkey opens the lookup prompt.
        prompt = self.atspi.wait_shown(app.pid, "dialog",
                                       lambda: desktop.run(["xdotool", "key", "ctrl+alt+j"]),
                                       "the lookup prompt from the new hotkey")
        self.assertEqual(self.atspi.labels(prompt), ["VOK Lookup", "Enter a callsign:"])
        self.atspi.press(self.atspi.find(prompt, "push button", "Cancel"))
        self.atspi.wait_gone(prompt, "the prompt to close")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
