"""The update check and the tool installer of vok-app driven from outside: a manifest served on
127.0.0.1, the offer alert, "Update" opening the entry's page through the desktop's URL opener,
and the vok program beside vok-app copied under $HOME when pkexec cannot help.

    /usr/bin/python3 tests/app/e2e/test_update.py BIN_DIR OUT_DIR [unittest arguments]
"""

import http.server
import itertools
import json
import os
import shutil
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

_serial = itertools.count(1)

BIN_DIR = None
OUT_DIR = None
desktop = None
manifests = None

INFO = "https://vok.radio/releases/9.9.1"
MANIFEST = {"apps": {
    "vok": {"name": "VOK", "version": "9.9.1", "download": "https://vok.radio/dl/vok-9.9.1.tar.gz",
            "info": INFO},
    "vok-logger": {"version": "2", "download": "https://vok.radio/dl/logger.tar.gz",
                   "info": "https://vok.radio/logger"},
}}


class ManifestServer:
    """Serves one manifest at /version.json and counts the requests for it."""

    def __init__(self, body):
        self.body = json.dumps(body).encode()
        self.requests = 0
        self._lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server._lock:
                    server.requests += 1
                found = self.path == "/version.json"
                self.send_response(200 if found else 404)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(server.body) if found else 0))
                self.end_headers()
                if found:
                    self.wfile.write(server.body)

            def log_message(self, *args):
                pass

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        self.url = f"http://127.0.0.1:{self._httpd.server_address[1]}/version.json"

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()


def setUpModule():
    global desktop, manifests
    desktop = harness.Desktop(BIN_DIR, OUT_DIR).start()
    manifests = ManifestServer(MANIFEST)


def tearDownModule():
    if manifests:
        manifests.stop()
    if desktop:
        desktop.stop()


class UpdateCase(unittest.TestCase):
    """Each test gets its own configuration directory and app; the session is shared."""

    def setUp(self):
        self.atspi = desktop.atspi
        self.config = desktop.config_dir(f"vok-u{next(_serial)}")
        self.addCleanup(shutil.rmtree, self.config, ignore_errors=True)
        self.state_path = os.path.join(self.config, "state.json")
        # Web pages open in a stand-in browser that logs the address.
        self.opened = os.path.join(self.config, "opened.log")
        browser = os.path.join(self.config, "browser")
        with open(browser, "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(browser, 0o755)
        apps = os.path.join(desktop.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "vok-test-browser.desktop"), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Test Browser\n"
                      f"Exec={browser} %u\nMimeType=x-scheme-handler/https;\n")
        desktop.run(["xdg-mime", "default", "vok-test-browser.desktop", "x-scheme-handler/https"])
        desktop.run(["update-desktop-database", apps])

    def write_state(self, state):
        with open(self.state_path, "w") as out:
            json.dump(state, out)

    def read_state(self):
        with open(self.state_path) as state:
            return json.load(state)

    def start_app(self, url=None, env=None):
        app = desktop.start_app(self.config, env={"VOK_UPDATE_URL": url or manifests.url, **(env or {})})
        self.addCleanup(app.stop)
        return app

    def assert_offer(self, alert):
        self.assertEqual(self.atspi.labels(alert), ["VOK 9.9.1 is available", "You're running 1.0.0."])
        buttons = [self.atspi.name(node) for node in self.atspi.walk(alert)
                   if self.atspi.role(node) == "push button"]
        self.assertEqual(buttons, ["Update", "Skip This Version", "Later"])

    def press_button(self, window, title):
        self.atspi.press(self.atspi.find(window, "push button", title))
        self.atspi.wait_gone(window, f"the {title!r} alert to close")

    def app_with_offer(self):
        """An app whose launch check shows the offer, which stays open."""
        self.write_state({"update.lastCheck": time.time() - 86400 - 60})
        app = self.start_app()
        app.wait_listening()
        self.assert_offer(self.atspi.wait_window(app.pid, "alert", "the offer at launch"))
        return app

    def assert_files_removed(self, config):
        for name in ("vok.sock", "vok-daemon.json"):
            self.assertFalse(os.path.exists(os.path.join(config, name)), f"{name} left behind")

    def action(self, name):
        """`vok-app --action name`, handed to the running instance."""
        desktop.run([desktop.path("vok-app"), "--action", name], env={"VOK_CONFIG_DIR": self.config})

    def announced_pid(self):
        try:
            with open(os.path.join(self.config, "vok-daemon.json")) as discovery:
                return json.load(discovery)["pid"]
        except (OSError, ValueError, KeyError):
            return None



class UpdateCheckTest(UpdateCase):

    def test_menu_check_offers_the_update_and_update_opens_the_info_page(self):
        # Checked a minute ago: the launch check is not due, only the menu's check runs.
        checked = time.time() - 60
        self.write_state({"update.lastCheck": checked, "window": {"kept": True}})
        app = self.start_app()
        app.wait_listening()
        app.wait_tray_icon()
        alert = app.choose("Check for Updates\u2026", "alert", "the update offer")
        desktop.screenshot("update-offer.png", self.atspi.box(alert))
        self.assert_offer(alert)
        self.press_button(alert, "Update")
        harness.wait_until(lambda: os.path.exists(self.opened) and open(self.opened).read(),
                           "the info page to open")
        with open(self.opened) as log:
            self.assertEqual(log.read().splitlines(), [INFO])
        state = self.read_state()
        self.assertGreater(state["update.lastCheck"], checked)
        self.assertNotIn("update.dismissedVersion", state)
        self.assertEqual(state["window"], {"kept": True})
        app.assert_running()

    def test_launch_check_offers_once_a_day_and_skip_remembers_the_version(self):
        self.write_state({"update.lastCheck": time.time() - 86400 - 60})
        app = self.start_app()
        app.wait_listening()
        alert = self.atspi.wait_window(app.pid, "alert", "the offer at launch")
        self.assert_offer(alert)
        self.press_button(alert, "Skip This Version")
        harness.wait_until(lambda: self.read_state().get("update.dismissedVersion") == "9.9.1",
                           "the skipped version in state.json")
        self.assertFalse(os.path.exists(self.opened))
        app.assert_running()

    def test_menu_check_without_a_manifest_says_it_could_not_check(self):
        self.write_state({"update.lastCheck": 5})
        # Due, but the launch check fails silently; the menu's check then says so.
        app = self.start_app(manifests.url + ".missing")
        app.wait_listening()
        app.wait_tray_icon()
        alert = app.choose("Check for Updates\u2026", "alert", "the failure alert")
        self.assertEqual(self.atspi.labels(alert), ["Couldn't check for updates",
                                                    "Please check your connection and try again later."])
        self.press_button(alert, "OK")
        self.assertEqual(self.read_state(), {"update.lastCheck": 5})
        app.assert_running()


class QuitWithTheOfferOpenTest(UpdateCase):
    """The offer has three buttons and none of them is what closing it means: a quit must not
    wait for the user's answer."""

    def test_sigterm_exits_zero_and_removes_the_socket_and_discovery_file(self):
        app = self.app_with_offer()
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait_exit(), 0)
        self.assert_files_removed(self.config)

    def test_restart_action_starts_a_new_instance_whose_quit_action_ends_it(self):
        app = self.app_with_offer()
        self.action("restart")
        self.assertEqual(app.wait_exit(), 0)
        # The new instance is the relaunch's child, not ours: it is seen through its files.
        new_pid = harness.wait_until(
            lambda: self.announced_pid() not in (None, app.pid) and self.announced_pid(),
            "the new instance's discovery file")
        self.addCleanup(_end, new_pid)
        # Its own alert open (the menu's check offers the same version), it quits on request.
        self.atspi.wait_shown(new_pid, "alert", lambda: self.action("check-updates"),
                              "the new instance's offer")
        self.action("quit")
        harness.wait_until(lambda: not _running(new_pid), "the new instance to exit")
        self.assert_files_removed(self.config)


def _running(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().split(b") ")[-1][:1] != b"Z"
    except OSError:
        return False


def _end(pid):
    if _running(pid):
        os.kill(pid, signal.SIGKILL)


class InstallToolTest(UpdateCase):

    def fake_pkexec(self, status, then=None):
        """A folder for the front of PATH whose pkexec logs its arguments and exits `status`,
        or writes its pid to pkexec.pid and becomes the command `then`."""
        folder = os.path.join(self.config, "fake-bin")
        os.makedirs(folder)
        self.pkexec_log = os.path.join(self.config, "pkexec.log")
        self.pkexec_pid = os.path.join(self.config, "pkexec.pid")
        ending = f'echo $$ > "{self.pkexec_pid}"\nexec {then}\n' if then else f"exit {status}\n"
        with open(os.path.join(folder, "pkexec"), "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.pkexec_log}"\n{ending}')
        os.chmod(os.path.join(folder, "pkexec"), 0o755)
        return folder

    def test_without_an_authentication_agent_the_tool_goes_to_the_home_folder(self):
        self.write_state({"update.lastCheck": time.time()})
        # 127: what pkexec answers without a polkit agent.
        path = self.fake_pkexec(127) + ":" + desktop.env["PATH"]
        app = self.start_app(env={"PATH": path})
        app.wait_listening()
        app.wait_tray_icon()
        alert = app.choose("Install Command-Line Tool (vok)\u2026", "alert", "the install alert")
        desktop.screenshot("install-alert.png", self.atspi.box(alert))
        target = os.path.join(desktop.home, ".local/bin/vok")
        self.assertEqual(self.atspi.labels(alert), [
            "Installed", "The vok command-line tool was installed to:\n" + target +
            "\n\nMake sure ~/.local/bin is on your PATH."])
        self.press_button(alert, "OK")
        with open(self.pkexec_log) as log:
            self.assertEqual(log.read().splitlines(), [
                "--disable-internal-agent", "/usr/bin/install", "-D", "-m", "755",
                desktop.path("vok"), "/usr/local/bin/vok"])
        with open(target, "rb") as copy, open(desktop.path("vok"), "rb") as tool:
            self.assertTrue(copy.read() == tool.read(), "the copy differs from the tool")
        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o755)
        app.assert_running()

    def test_quit_while_pkexec_asks_ends_it_and_installs_nothing(self):
        self.write_state({"update.lastCheck": time.time()})
        target = os.path.join(desktop.home, ".local/bin/vok")
        if os.path.exists(target):
            os.remove(target)
        # A pkexec whose dialog is never answered.
        path = self.fake_pkexec(0, then="sleep 300")
        app = self.start_app(env={"PATH": path + ":" + desktop.env["PATH"]})
        app.wait_listening()
        menu = app.open_menu()
        self.atspi.press(next(node for title, _, node in self.atspi.menu_items(menu)
                              if title == "Install Command-Line Tool (vok)\u2026"))
        pkexec = int(harness.wait_until(
            lambda: os.path.exists(self.pkexec_pid) and open(self.pkexec_pid).read().strip(),
            "pkexec to start"))
        self.addCleanup(_end, pkexec)
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait_exit(), 0)
        self.assertFalse(_running(pkexec), "pkexec still runs")
        self.assertFalse(os.path.exists(target), "installed under $HOME after the quit")
        self.assert_files_removed(self.config)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
