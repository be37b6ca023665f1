"""vok-app driven from outside, the way a user and a screen reader meet it: a private session
bus with an accessibility bus, Xvfb, trayer, and the fake data service.

    /usr/bin/python3 tests/app/e2e/test_app.py BIN_DIR OUT_DIR [unittest arguments]
"""

import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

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
        """The message and the informative text."""
        return self.atspi.labels(alert)[:2]

    def card_rows(self, alert):
        """The accessory's sentence, if any, and its (label, value) rows."""
        texts = self.atspi.labels(alert)[2:]
        sentence = texts.pop(0) if len(texts) % 2 else None
        return sentence, list(zip(texts[::2], texts[1::2]))

    def buttons(self, alert):
        return [self.atspi.name(n) for n in self.atspi.walk(alert)
                if self.atspi.role(n) == "push button"]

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
        # Below the texts, as labels of their own: what they lack, the country file filling in.
        sentence, rows = self.card_rows(alert)
        self.assertIsNone(sentence)
        self.assertEqual([label for label, _ in rows], ["QTH", "Country", "Local time", "Record"])
        self.assertEqual(rows[0], ("QTH", "Springfield"))
        self.assertEqual(rows[1], ("Country", "United States (DXCC 291), NA, CQ 4, ITU 7"))
        self.assertRegex(rows[2][1], r"^[0-2][0-9]:[0-5][0-9] \(UTC-5\)$")
        self.assertEqual(rows[3], ("Record", "live"))
        self.press_button(alert, "OK")
        self.assertEqual(self.last_lookup_entry(app), ("N0CALL \u2014 Pat Example", True))

        alert = self.prompt_lookup(app, "N0CALL")
        message, informative = self.alert_texts(alert)
        self.assertEqual(message, "N0CALL")
        self.assertEqual(informative.split("\n")[-1], "(cached)")
        self.press_button(alert, "OK")

        # The menu's line reopens the last card; "Recent" follows it (its list: app_widget_tests).
        menu = app.open_menu()
        titles = [self.atspi.name(node) for node in self.atspi.children(menu)]
        desktop.screenshot("menu-recent.png", self.atspi.box(menu),
                           desktop.window_box(app.wait_tray_icon()))
        self.assertEqual(titles[1:3], ["N0CALL \u2014 Pat Example", "Recent"])
        app.close_menu(menu)
        alert = app.choose("N0CALL \u2014 Pat Example", "alert", "the card again")
        self.assertEqual(self.alert_texts(alert)[1].split("\n")[-1], "(cached)")
        self.assertIn(("Record", "cached less than a minute ago"), self.card_rows(alert)[1])
        self.press_button(alert, "OK")
        app.assert_running()

    def test_unknown_callsign_names_the_error_in_alert_and_menu(self):
        app = self.running_app()
        alert = self.prompt_lookup(app, "Q9NONE")
        message, _ = self.alert_texts(alert)
        self.assertEqual(message, "Q9NONE: not_found")
        self.assertEqual(self.card_rows(alert), (
            "The data service has no record of this call. What the country file knows of its "
            "prefix is below.", []))
        self.assertEqual(self.buttons(alert), ["OK"])
        self.press_button(alert, "OK")
        self.assertEqual(self.last_lookup_entry(app), ("Q9NONE: not_found", True))

        # Unknown to the data service, but its prefix is in the country file.
        alert = self.prompt_lookup(app, "DL9NONE")
        message, informative = self.alert_texts(alert)
        self.assertEqual(message, "DL9NONE: not_found")
        self.assertTrue(informative.split("\n")[-1].startswith(
            "Prefix: Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28"), informative)
        self.assertEqual(informative.split("\n")[-2], "", "a blank line before the prefix")
        _, rows = self.card_rows(alert)
        self.assertEqual(rows[0], ("Country", "Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28"))
        self.assertEqual(rows[1][0], "Local time")
        self.press_button(alert, "OK")
        self.assertEqual(self.last_lookup_entry(app),
                         ("DL9NONE: not_found (Fed. Rep. of Germany)", True))

    def test_a_refused_account_offers_the_settings(self):
        config = desktop.config_dir(f"vok-{next(_serial)}",
                                    settings={**harness.DEMO_SETTINGS, "password": "wrong"})
        self.addCleanup(shutil.rmtree, config, ignore_errors=True)
        app = self.start_app(config)
        app.wait_listening()
        app.wait_tray_icon()
        alert = self.prompt_lookup(app, "N0CALL")
        self.assertEqual(self.alert_texts(alert)[0], "N0CALL: auth_failed")
        sentence, _ = self.card_rows(alert)
        self.assertIn("user name or password", sentence)
        self.assertEqual(self.buttons(alert), ["OK", "Settings\u2026"])
        self.atspi.wait_shown(app.pid, "frame",
                              lambda: self.atspi.press(self.atspi.find(alert, "push button",
                                                                       "Settings\u2026")),
                              "the settings window")
        app.assert_running()

    def test_retry_after_the_service_comes_back(self):
        port = harness.free_port()
        url = re.sub(r":\d+", f":{port}", desktop.service_url, count=1)
        app = self.start_app(env={"VOK_SERVICE_URL": url})
        app.wait_listening()
        app.wait_tray_icon()
        alert = self.prompt_lookup(app, "N0CALL")
        self.assertEqual(self.alert_texts(alert)[0], "N0CALL: network_error")
        self.assertIn("network connection", self.card_rows(alert)[0])
        self.assertEqual(self.buttons(alert), ["OK", "Retry"])

        service = desktop.spawn([desktop.path("vok-fake-service"), "--port", str(port)],
                                stdout=subprocess.PIPE, log="fake-service-retry.log")
        self.addCleanup(service.kill)
        harness.read_line(service.stdout, harness.DEADLINE, "the second fake service's URL")
        again = self.atspi.wait_shown(
            app.pid, "alert",
            lambda: self.atspi.press(self.atspi.find(alert, "push button", "Retry")),
            "the retried lookup's alert",
            where=lambda node: self.atspi.labels(node)[:1] == ["N0CALL"])
        self.press_button(again, "OK")
        app.assert_running()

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
        self.assertEqual(self.last_lookup_entry(app), ("Q0TEST \u2014 Alex Sample", True))
        self.assertEqual(app.visible_windows(), [])

        done = self.vok("Q9NONE")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(self.last_lookup_entry(app), ("Q9NONE: not_found", True))
        self.assertEqual(app.visible_windows(), [])

        # An "&" in a record is text, not the mark of a shortcut key.
        done = self.vok("Q2AMP")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.last_lookup_entry(app), ("Q2AMP \u2014 Lee Smith & Sons", True))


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

    def too_long_config(self):
        # <config>/vok.sock must not fit sockaddr_un's 108 bytes.
        parent = os.path.join(desktop.root, "d" * (100 - len(desktop.root)))
        os.makedirs(parent, mode=0o700)
        self.addCleanup(shutil.rmtree, parent, ignore_errors=True)
        config = desktop.config_dir("vok", parent=parent)
        self.assertGreater(len(os.path.join(config, "vok.sock").encode()), 107)
        return config

    def test_too_long_socket_path_alerts_then_the_icon_appears(self):
        config = self.too_long_config()
        socket_path = os.path.join(config, "vok.sock")

        app = self.start_app(config)
        alert = self.atspi.wait_window(app.pid, "alert", "the socket alert")
        self.assertEqual(self.alert_texts(alert),
                         ["VOK", f"Could not start the VOK lookup socket at {socket_path}."])
        self.press_button(alert, "OK")
        app.wait_tray_icon()
        self.assertEqual(app.menu_entries(), MENU)
        self.assertFalse(os.path.exists(app.discovery_path))
        self.assertEqual(app.terminate(), 0)

    def test_sigterm_while_the_socket_alert_is_open_exits_zero(self):
        # The alert opens before the main loop runs; the signal must not wait for it.
        app = self.start_app(self.too_long_config())
        self.atspi.wait_window(app.pid, "alert", "the socket alert")
        self.assertEqual(app.terminate(), 0)


    def test_a_directory_others_can_write_alerts_with_the_reason(self):
        config = desktop.config_dir("vok-shared")
        os.chmod(config, 0o1777)
        socket_path = os.path.join(config, "vok.sock")

        app = self.start_app(config)
        alert = self.atspi.wait_window(app.pid, "alert", "the socket alert")
        self.assertEqual(self.alert_texts(alert), [
            "VOK", f"Could not start the VOK lookup socket at {socket_path}.\n\n{config} can be "
                   f"written by other users (mode 1777), who could replace VOK's socket in it; "
                   f"run \"chmod go-w {config}\" and start again."])
        self.press_button(alert, "OK")
        app.wait_tray_icon()
        self.assertFalse(os.path.exists(socket_path))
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


class RotatorTest(AppCase):
    """hamlib's dummy rotator behind rotctld, turned from the result alert and the menu."""

    def app_with_rotator(self, address):
        config = desktop.config_dir(f"vok-{next(_serial)}", settings={
            **harness.DEMO_SETTINGS, "qthLat": 51.5, "qthLon": -0.12, "rotator": address})
        self.addCleanup(shutil.rmtree, config, ignore_errors=True)
        app = self.start_app(config)
        app.wait_listening()
        app.wait_tray_icon()
        return app

    def result_alert(self, app, call):
        prompt = app.choose("Look Up\u2026", "dialog", "the lookup prompt")
        field = self.atspi.find(prompt, "text")
        harness.wait_until(lambda: self.atspi.focused(field), "the callsign field to take focus",
                           pump=self.atspi.pump)
        [window] = app.visible_windows()
        desktop.type_text(window, call)
        harness.wait_until(lambda: self.atspi.text(field) == call, f"{call!r} in the field",
                           pump=self.atspi.pump)
        look_up = self.atspi.find(prompt, "push button", "Look Up")
        return self.atspi.wait_shown(app.pid, "alert", lambda: self.atspi.press(look_up),
                                     "the result alert")

    def buttons(self, alert):
        return [self.atspi.name(n) for n in self.atspi.walk(alert)
                if self.atspi.role(n) == "push button"]

    def test_alert_and_menu_turn_the_antenna_quietly(self):
        port = harness.start_rotctld(self, desktop)
        app = self.app_with_rotator(f"127.0.0.1:{port}")

        alert = self.result_alert(app, "N0CALL")
        [heading_line] = [line for line in self.alert_texts(alert)[1].split("\n")
                          if line.startswith("Heading ")]
        heading = float(heading_line.split()[1].rstrip("\u00b0"))
        self.assertEqual(sorted(self.buttons(alert)), ["Long Path", "OK", "Turn Antenna"])
        desktop.screenshot("turn-alert.png", self.atspi.box(alert))
        self.press_button(alert, "Turn Antenna")
        # The dummy counts -180..450 from 0: a western heading turns it below 0.
        harness.wait_until(lambda: (harness.rotator_azimuth(port) or 0) < -1,
                           "the antenna to turn west")
        self.assertEqual(app.visible_windows(), [], "a turn that worked shows nothing")

        # The menu's line says so for a while.
        harness.wait_until(
            lambda: app.menu_entries()[1] == (f"Turning to {heading}\u00b0 (N0CALL)", True),
            "the menu line to name the turn", pump=self.atspi.pump)
        longpath = round((heading + 180) % 360, 1)
        entries = [title for title, _ in app.menu_entries()]
        self.assertEqual(entries[2:4], [f"Turn Antenna to N0CALL ({heading}\u00b0)",
                                        f"Turn Antenna Long Path ({longpath}\u00b0)"])
        menu = app.open_menu()
        item = next(node for t, _, node in self.atspi.menu_items(menu) if t == entries[3])
        self.atspi.press(item)
        harness.wait_until(lambda: (harness.rotator_azimuth(port) or 0) > 1,
                           "the antenna to turn east")
        menu.clear_cache()
        if self.atspi.showing(menu):  # pressed through the accessibility bus, it may stay open
            app.close_menu(menu)

        # A result without a bearing offers no turn, and takes the menu's entries away.
        alert = self.result_alert(app, "Q9NONE")
        self.assertEqual(self.buttons(alert), ["OK"])
        self.press_button(alert, "OK")
        self.assertEqual([t for t, _ in app.menu_entries()],
                         [MENU[0][0], "Q9NONE: not_found", "Recent"] + [t for t, _ in MENU[2:]])

        # A call not found turns toward its entity's centre.
        alert = self.result_alert(app, "DL9NONE")
        self.assertEqual(self.buttons(alert), ["OK", "Turn Antenna"])
        [centre] = [value for label, value in self.card_rows(alert)[1] if label == "Heading"]
        centre = float(centre.split("\u00b0")[0])
        self.press_button(alert, "Turn Antenna")
        harness.wait_until(lambda: abs((harness.rotator_azimuth(port) or 0) - centre) < 1,
                           "the antenna to turn toward Germany")

    def test_a_rotator_that_is_not_there_is_named_in_an_alert(self):
        port = harness.free_port()
        app = self.app_with_rotator(f"127.0.0.1:{port}")
        alert = self.result_alert(app, "N0CALL")
        failure = self.atspi.wait_shown(
            app.pid, "alert", lambda: self.atspi.press(self.atspi.find(alert, "push button", "Long Path")),
            "the turn failure alert", where=lambda node: "Could not turn the antenna" in self.atspi.labels(node))
        self.assertEqual(self.alert_texts(failure), [
            "Could not turn the antenna",
            f"The rotator at 127.0.0.1:{port} did not turn to the long path: cannot connect to "
            f"127.0.0.1:{port}: Connection refused."])
        self.press_button(failure, "OK")
        app.assert_running()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
