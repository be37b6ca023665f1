"""vok-app driven from outside, the way a user and a screen reader meet it: a private session
bus with an accessibility bus, Xvfb, trayer, and the fake data service.

    /usr/bin/python3 tests/app/e2e/test_app.py BIN_DIR OUT_DIR [unittest arguments]
"""

import itertools
import json
import os
import shutil
import signal
import subprocess
import sys
import unittest
from urllib.parse import quote, unquote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

_serial = itertools.count(1)

BIN_DIR = None
OUT_DIR = None
desktop = None

MENU = [
    ("VOK Lookup Service", False),
    ("No lookups yet", False),
    ("Look Up\u2026", True),
    ("Settings\u2026", True),
    ("Check for Updates\u2026", True),
    ("Copy Socket Path", True),
    ("Install Command-Line Tool (vok)\u2026", True),
    ("Restart VOK", True),
    ("Quit VOK", True),
]


def setUpModule():
    global desktop
    desktop = harness.Desktop(BIN_DIR, OUT_DIR).start()


def tearDownModule():
    if desktop:
        desktop.stop()


class AppCase(unittest.TestCase):
    """Each test gets its own configuration directory and app; the session is shared."""

    def setUp(self):
        self.atspi = desktop.atspi
        # Short: <config>/vok.sock has to fit in 108 bytes.
        self.config = desktop.config_dir(f"vok-{next(_serial)}")
        self.addCleanup(shutil.rmtree, self.config, ignore_errors=True)

    def start_app(self, config=None, **kwargs):
        app = desktop.start_app(config or self.config, **kwargs)
        self.addCleanup(app.stop)
        return app

    def running_app(self):
        app = self.start_app()
        app.wait_listening()
        app.wait_tray_icon()
        return app

    def vok(self, *args, config=None):
        return subprocess.run([desktop.path("vok"), *args], capture_output=True, text=True,
                              timeout=harness.DEADLINE,
                              env={**desktop.env, "VOK_CONFIG_DIR": config or self.config})

    def last_lookup_entry(self, app):
        return app.menu_entries()[1]

    def alert_texts(self, alert):
        return self.atspi.labels(alert)

    def press_button(self, window, title):
        button = self.atspi.find(window, "push button", title)
        self.atspi.press(button)
        self.atspi.wait_gone(window, f"{self.atspi.name(window) or 'the window'} to close")


class TrayMenuTest(AppCase):

    def test_menu_lists_every_entry_with_the_status_lines_disabled(self):
        app = self.running_app()
        menu = app.open_menu()
        entries = [(title, on) for title, on, _ in self.atspi.menu_items(menu)]
        desktop.screenshot("menu.png", self.atspi.box(menu),
                           desktop.window_box(app.wait_tray_icon()))
        self.assertEqual(entries, MENU)
        app.close_menu(menu)
        app.assert_running()


class LookupPromptTest(AppCase):

    def prompt_lookup(self, app, text):
        """Types `text` into the prompt from the menu; returns the result alert."""
        prompt = app.choose("Look Up\u2026", "dialog", "the lookup prompt")
        self.assertEqual(self.atspi.labels(prompt), ["VOK Lookup", "Enter a callsign:"])
        field = self.atspi.find(prompt, "text")
        harness.wait_until(lambda: self.atspi.focused(field), "the callsign field to take focus",
                           pump=self.atspi.pump)
        [window] = app.visible_windows()
        desktop.type_text(window, text)
        harness.wait_until(lambda: self.atspi.text(field) == text, f"{text!r} in the field",
                           pump=self.atspi.pump)
        look_up = self.atspi.find(prompt, "push button", "Look Up")
        self.atspi.find(prompt, "push button", "Cancel")
        return self.atspi.wait_shown(app.pid, "alert", lambda: self.atspi.press(look_up),
                                     "the result alert")

    def test_lookup_shows_the_record_then_the_cached_copy_and_names_it_in_the_menu(self):
        app = self.running_app()

        alert = self.prompt_lookup(app, "n0call")
        message, informative = self.alert_texts(alert)
        desktop.screenshot("result-alert.png", self.atspi.box(alert))
        self.assertEqual(message, "N0CALL")
        self.assertEqual(informative.split("\n"),
                         ["Pat Example", "United States", "Grid EM29", "(live)"])
        self.press_button(alert, "OK")
        self.assertEqual(self.last_lookup_entry(app), ("N0CALL \u2014 Pat Example", False))

        alert = self.prompt_lookup(app, "N0CALL")
        message, informative = self.alert_texts(alert)
        self.assertEqual(message, "N0CALL")
        self.assertEqual(informative.split("\n")[-1], "(cached)")
        self.press_button(alert, "OK")
        app.assert_running()

    def test_unknown_callsign_names_the_error_in_alert_and_menu(self):
        app = self.running_app()
        alert = self.prompt_lookup(app, "Q9NONE")
        message, _ = self.alert_texts(alert)
        self.assertEqual(message, "Q9NONE: not_found")
        self.press_button(alert, "OK")
        self.assertEqual(self.last_lookup_entry(app), ("Q9NONE: not_found", False))

        # Unknown to the data service, but its prefix is in the country file.
        alert = self.prompt_lookup(app, "DL9NONE")
        message, informative = self.alert_texts(alert)
        self.assertEqual(message, "DL9NONE: not_found")
        self.assertTrue(informative.split("\n")[-1].startswith(
            "Prefix: Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28"), informative)
        self.press_button(alert, "OK")
        self.assertEqual(self.last_lookup_entry(app),
                         ("DL9NONE: not_found (Fed. Rep. of Germany)", False))

    def test_cancel_looks_nothing_up(self):
        app = self.running_app()
        prompt = app.choose("Look Up\u2026", "dialog", "the lookup prompt")
        self.press_button(prompt, "Cancel")
        self.assertEqual(self.last_lookup_entry(app), ("No lookups yet", False))
        self.assertEqual(app.visible_windows(), [])


class SocketLookupTest(AppCase):

    def test_socket_lookups_change_the_menu_entry_and_open_no_window(self):
        app = self.running_app()

        done = self.vok("Q0TEST")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Alex Sample", done.stdout)
        self.assertEqual(self.last_lookup_entry(app), ("Q0TEST \u2014 Alex Sample", False))
        self.assertEqual(app.visible_windows(), [])

        done = self.vok("Q9NONE")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(self.last_lookup_entry(app), ("Q9NONE: not_found", False))
        self.assertEqual(app.visible_windows(), [])


class SingleInstanceTest(AppCase):

    def test_second_start_opens_the_first_ones_prompt_and_exits_zero(self):
        first = self.running_app()
        second = []

        def start_second():
            second.append(self.start_app(log="vok-app-second.log"))

        prompt = self.atspi.wait_shown(first.pid, "dialog", start_second,
                                       "the first instance's lookup prompt")
        self.assertEqual(second[0].wait_exit(), 0)
        self.assertEqual(self.atspi.labels(prompt), ["VOK Lookup", "Enter a callsign:"])
        self.press_button(prompt, "Cancel")
        first.assert_running()


class SocketFailureTest(AppCase):

    def test_too_long_socket_path_alerts_then_the_icon_appears(self):
        # <config>/vok.sock must not fit sockaddr_un's 108 bytes.
        parent = os.path.join(desktop.root, "d" * (100 - len(desktop.root)))
        os.makedirs(parent, mode=0o700)
        self.addCleanup(shutil.rmtree, parent, ignore_errors=True)
        config = desktop.config_dir("vok", parent=parent)
        socket_path = os.path.join(config, "vok.sock")
        self.assertGreater(len(socket_path.encode()), 107)

        app = self.start_app(config)
        alert = self.atspi.wait_window(app.pid, "alert", "the socket alert")
        self.assertEqual(self.alert_texts(alert),
                         ["VOK", f"Could not start the VOK lookup socket at {socket_path}."])
        self.press_button(alert, "OK")
        app.wait_tray_icon()
        self.assertEqual(app.menu_entries(), MENU)
        self.assertFalse(os.path.exists(app.discovery_path))
        self.assertEqual(app.terminate(), 0)


class ShutdownTest(AppCase):

    def assert_files_removed(self, app):
        self.assertFalse(os.path.exists(app.socket_path), "vok.sock left behind")
        self.assertFalse(os.path.exists(app.discovery_path), "vok-daemon.json left behind")

    def test_sigterm_exits_zero_and_removes_socket_and_discovery_file(self):
        app = self.running_app()
        self.assertTrue(os.path.exists(app.socket_path))
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait_exit(), 0)
        self.assert_files_removed(app)

    def test_quit_from_the_menu_exits_zero_and_removes_socket_and_discovery_file(self):
        app = self.running_app()
        menu = app.open_menu()
        quit_entry = next(node for t, _, node in self.atspi.menu_items(menu) if t == "Quit VOK")
        self.atspi.press(quit_entry)
        self.assertEqual(app.wait_exit(), 0)
        self.assert_files_removed(app)


class URLSchemeTest(AppCase):
    """vok URLs opened the way the desktop opens them, answered through a callback scheme
    whose handler logs what it receives."""

    def setUp(self):
        super().setUp()
        self.received = os.path.join(self.config, "received.log")
        receiver = os.path.join(self.config, "receiver")
        with open(receiver, "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.received}"\n')
        os.chmod(receiver, 0o755)
        apps = os.path.join(desktop.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        entries = {
            "vok-test-receiver.desktop": (receiver, "voktest"),
            "radio.vok.VOK.desktop": (desktop.path("vok-app"), "vok"),
        }
        for name, (program, scheme) in entries.items():
            with open(os.path.join(apps, name), "w") as out:
                out.write("[Desktop Entry]\nType=Application\nName=" + name + "\n"
                          f"Exec={program} %u\nMimeType=x-scheme-handler/{scheme};\n")
            desktop.run(["xdg-mime", "default", name, f"x-scheme-handler/{scheme}"])
        desktop.run(["update-desktop-database", apps])
        self.app = self.running_app()

    def callback(self, url, count=1):
        """Opens url with the desktop's opener; the callback URLs received, parsed the way a
        plain receiver does: split at "&" and the first "=", then percent-decode."""
        desktop.run(["gio", "open", url])
        lines = []

        def arrived():
            if os.path.exists(self.received):
                with open(self.received) as log:
                    lines[:] = log.read().splitlines()
            return len(lines) >= count
        harness.wait_until(arrived, f"a callback for {url}")
        os.remove(self.received)
        target, _, query = lines[-1].partition("?")
        items = [item.partition("=") for item in query.split("&")]
        return target, [(unquote(name), unquote(value)) for name, _, value in items]

    def callback_url(self, action="lookup", **query):
        targets = {"x-success": "voktest://ok?tag=a%26b", "x-error": "voktest://failed"}
        parts = [f"{name}={quote(value, safe='')}" for name, value in {**query, **targets}.items()]
        return f"vok://x-callback-url/{action}?" + "&".join(parts)

    def test_success_keeps_the_callers_items_and_adds_the_record(self):
        target, items = self.callback(self.callback_url(call="n0call"))
        self.assertEqual(target, "voktest://ok")
        self.assertEqual(items[0], ("tag", "a&b"))
        fields = dict(items[1:])
        self.assertEqual((fields["ok"], fields["call"], fields["input"], fields["cached"]),
                         ("1", "N0CALL", "n0call", "0"))
        record = json.loads(fields["json"])
        self.assertEqual((record["call"], record["fields"]["name"]), ("N0CALL", "Example"))

    def test_failures_go_to_the_error_callback(self):
        cases = [
            ("not found", self.callback_url(call="Q9NONE"),
             {"ok": "0", "input": "Q9NONE", "errorCode": "not_found"}),
            ("unknown action", self.callback_url(action="frobnicate", call="N0CALL"),
             {"ok": "0", "errorCode": "bad_request", "errorMessage": "missing or unknown action"}),
            ("missing call", self.callback_url(),
             {"ok": "0", "errorCode": "bad_request", "errorMessage": "missing or unknown action"}),
        ]
        for what, url, expected in cases:
            with self.subTest(what):
                target, items = self.callback(url)
                self.assertEqual(target, "voktest://failed")
                fields = dict(items)
                self.assertEqual({k: fields.get(k) for k in expected}, expected, items)

    def test_a_second_start_hands_its_url_to_the_first(self):
        second = desktop.start_app(self.config, args=["vok://lookup?call=Q0TEST"],
                                   log="vok-app-second.log")
        self.assertEqual(second.wait_exit(), 0)
        harness.wait_until(
            lambda: self.last_lookup_entry(self.app)[0] == "Q0TEST \u2014 Alex Sample",
            "the plain URL's result in the menu")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
