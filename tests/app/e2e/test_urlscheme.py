"""vok URLs from outside: opened through the desktop and sent to Application.Open on the session
bus, answered through callback schemes whose handler logs what it receives. One app serves every
case; its data service is a stand-in here that counts lookups and can be made slow.

    /usr/bin/python3 tests/app/e2e/test_urlscheme.py BIN_DIR OUT_DIR [unittest arguments]
"""

import http.server
import json
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest
from urllib.parse import quote, unquote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

BIN_DIR = None
OUT_DIR = None
desktop = None
service = None

APP_LOG = "vok-app-urlscheme.log"
RECORDS = {
    "N0CALL": {"call": "N0CALL", "fname": "Pat", "name": "Example", "lat": "39.1", "lon": "-94.58"},
    "Q0TEST": {"call": "Q0TEST", "fname": "Alex", "name": "Sample"},
}


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class DataService:
    """The data service on 127.0.0.1: account demo/demo, RECORDS, "Q9NONE" unknown, any other
    callsign a record of its own. Lookups wait `delay` seconds; `lookups` lists their calls."""

    def __init__(self):
        self.delay = 0.0
        self.lookups = []
        self.lock = threading.Lock()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                query = self.path.partition("?")[2]
                params = dict(item.partition("=")[::2] for item in query.split(";"))
                params = {unquote(k): unquote(v) for k, v in params.items()}
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                body = owner.answer(params).encode()
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._httpd.daemon_threads = True
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self._httpd.server_address[1]}/xml/current/"

    def answer(self, params):
        head = '<?xml version="1.0" encoding="utf-8" ?>\n<VOKDatabase version="1.0">\n'
        session = "<Session><Key>k1</Key></Session>\n"
        if "username" in params:
            return head + session + "</VOKDatabase>\n"
        call = params.get("callsign", "")
        with self.lock:
            self.lookups.append(call)
            delay = self.delay
        if delay:
            time.sleep(delay)
        if call == "Q9NONE":
            return head + f"<Session><Key>k1</Key><Error>Not found: {call}</Error></Session>\n</VOKDatabase>\n"
        fields = RECORDS.get(call, {"call": call, "name": "Elsewhere"})
        record = "".join(f"<{k}>{xml_escape(v)}</{k}>" for k, v in fields.items())
        return head + f"<Callsign>{record}</Callsign>\n" + session + "</VOKDatabase>\n"

    def seen(self):
        with self.lock:
            return list(self.lookups)

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()


def setUpModule():
    global desktop, service
    desktop = harness.Desktop(BIN_DIR, OUT_DIR).start()
    service = DataService()


def tearDownModule():
    if service:
        service.stop()
    if desktop:
        desktop.stop()


def session_bus():
    from gi.repository import Gio
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def app_call(method, signature, args):
    from gi.repository import GLib
    session_bus().call_sync("radio.vok.VOK", "/radio/vok/VOK", "org.freedesktop.Application",
                            method, GLib.Variant(signature, args), None, 0, int(harness.DEADLINE * 1000),
                            None)


def open_urls(*urls):
    """Application.Open, as a second start of vok-app sends it."""
    app_call("Open", "(asa{sv})", (list(urls), {}))


class URLCase(unittest.TestCase):
    """One app per class, started with the test receiver's scheme "voktest:" allowed."""

    @classmethod
    def setUpClass(cls):
        cls.atspi = desktop.atspi
        cls.config = desktop.config_dir(f"vok-{cls.__name__}")
        cls.state_path = os.path.join(cls.config, "state.json")
        with open(cls.state_path, "w") as out:
            json.dump({"urlscheme.allowedCallbacks": ["voktest:"], "update.lastCheck": 5}, out)
        cls.received = os.path.join(cls.config, "received.log")
        receiver = os.path.join(cls.config, "receiver")
        with open(receiver, "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{cls.received}"\n')
        os.chmod(receiver, 0o755)
        apps = os.path.join(desktop.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        entries = {
            "vok-test-receiver.desktop": (receiver, ["voktest", "vokask"]),
            "radio.vok.VOK.desktop": (desktop.path("vok-app"), ["vok"]),
        }
        for name, (program, schemes) in entries.items():
            mime = "".join(f"x-scheme-handler/{s};" for s in schemes)
            with open(os.path.join(apps, name), "w") as out:
                out.write(f"[Desktop Entry]\nType=Application\nName={name}\n"
                          f"Exec={program} %u\nMimeType={mime}\n")
            for scheme in schemes:
                desktop.run(["xdg-mime", "default", name, f"x-scheme-handler/{scheme}"])
        desktop.run(["update-desktop-database", apps])
        cls.log = os.path.join(desktop.out_dir, APP_LOG)
        if os.path.exists(cls.log):
            os.remove(cls.log)
        cls.app = desktop.start_app(cls.config, env={"VOK_SERVICE_URL": service.url}, log=APP_LOG)
        try:
            cls.app.wait_listening()
            cls.app.wait_tray_icon()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        shutil.rmtree(cls.config, ignore_errors=True)

    def setUp(self):
        if os.path.exists(self.received):
            os.remove(self.received)

    def received_lines(self):
        if not os.path.exists(self.received):
            return []
        with open(self.received) as log:
            return log.read().splitlines()

    def wait_received(self, what, count=1):
        return harness.wait_until(lambda: len(self.received_lines()) >= count and self.received_lines(),
                                  what)

    def take_callback(self, url):
        """Opens url; the callback received, split the way a plain receiver does: at "&" and at
        the first "=", then percent-decoded."""
        open_urls(url)
        [line] = self.wait_received(f"a callback for {url}")
        os.remove(self.received)
        target, _, query = line.partition("?")
        items = [item.partition("=") for item in query.split("&")]
        return target, [(unquote(name), unquote(value)) for name, _, value in items]

    def log_lines(self):
        with open(self.log, errors="replace") as log:
            return log.read().splitlines()

    def wait_log(self, text):
        return harness.wait_until(lambda: [l for l in self.log_lines() if text in l],
                                  f"{text!r} on vok-app's stderr")

    def state(self):
        with open(self.state_path) as state:
            return json.load(state)

    def last_lookup_entry(self):
        return self.app.menu_entries()[1]


def callback_url(action="lookup", targets=None, **query):
    targets = targets or {"x-success": "voktest://ok?tag=a%26b", "x-error": "voktest://failed"}
    parts = [f"{name}={quote(value, safe='')}" for name, value in {**query, **targets}.items()]
    return f"vok://x-callback-url/{action}?" + "&".join(parts)


class URLSchemeTest(URLCase):

    def test_an_allowed_target_gets_the_record_and_the_failures(self):
        target, items = self.take_callback(callback_url(call="n0call"))
        self.assertEqual(target, "voktest://ok")
        self.assertEqual(items[0], ("tag", "a&b"))
        fields = dict(items[1:])
        self.assertEqual((fields["ok"], fields["call"], fields["input"]), ("1", "N0CALL", "n0call"))
        record = json.loads(fields["json"])
        self.assertEqual((record["call"], record["fields"]["name"]), ("N0CALL", "Example"))

        cases = [
            ("not found", callback_url(call="Q9NONE"),
             {"ok": "0", "input": "Q9NONE", "errorCode": "not_found"}),
            ("unknown action", callback_url(action="frobnicate", call="N0CALL"),
             {"ok": "0", "errorCode": "bad_request", "errorMessage": "missing or unknown action"}),
            ("missing call", callback_url(),
             {"ok": "0", "errorCode": "bad_request", "errorMessage": "missing or unknown action"}),
        ]
        for what, url, expected in cases:
            with self.subTest(what):
                target, items = self.take_callback(url)
                self.assertEqual(target, "voktest://failed")
                fields = dict(items)
                self.assertEqual({k: fields.get(k) for k in expected}, expected, items)

    def test_a_new_target_is_asked_about_and_only_allow_opens_and_is_kept(self):
        url = callback_url(call="Q0TEST", targets={"x-success": "vokask://done"})

        def ask():
            alert = self.atspi.wait_shown(self.app.pid, "alert", lambda: open_urls(url),
                                          "the question about vokask:")
            self.assertEqual(self.atspi.labels(alert), [
                'Allow "vokask:" to receive lookups from VOK?',
                "It asked VOK to look up Q0TEST and to send the result back. Allowed programs and "
                "sites receive the whole record, including the heading from your station."])
            buttons = [self.atspi.name(n) for n in self.atspi.walk(alert)
                       if self.atspi.role(n) == "push button"]
            self.assertEqual(sorted(buttons), ["Allow", "Don't Allow"])
            return alert

        # Escape is "Don't Allow": nothing opens, nothing is kept, and the next time asks again.
        alert = ask()
        desktop.screenshot("consent-alert.png", self.atspi.box(alert))
        window = harness.wait_until(lambda: desktop.find_window("VOK", self.app.pid), "the alert's window")
        desktop.run(["xdotool", "windowfocus", "--sync", window, "key", "Escape"])
        self.atspi.wait_gone(alert, "the question to close")
        alert = ask()
        self.assertEqual(self.received_lines(), [])
        self.assertEqual(self.state()["urlscheme.allowedCallbacks"], ["voktest:"])

        self.atspi.press(self.atspi.find(alert, "push button", "Allow"))
        [line] = self.wait_received("the allowed callback")
        self.assertTrue(line.startswith("vokask://done?ok=1&call=Q0TEST&"), line)
        self.assertEqual(self.state(), {"urlscheme.allowedCallbacks": ["voktest:", "vokask:"],
                                        "update.lastCheck": 5})

        # Kept: opened at once, no question.
        os.remove(self.received)
        open_urls(url)
        self.wait_received("the callback without a question")
        self.assertEqual(self.app.visible_windows(), [])

    def test_callbacks_of_the_schemes_never_opened_are_refused_on_stderr(self):
        cases = [
            ("vok://x-callback-url/lookup?call=Q1DEMO&x-success=voktest://loop", "a vok URL"),
            ("file:///etc/passwd", "a file URL"),
            ("data:text/html;base64,PHNjcmlwdD4=", "a data URL"),
            ("javascript:alert(document.cookie)", "a javascript URL"),
            ("vbscript:msgbox(1)", "a vbscript URL"),
            ("about:blank", "an about URL"),
            ("/home/op/.ssh/id_rsa", "not a valid absolute URL"),
        ]
        for target, reason in cases:
            with self.subTest(target):
                open_urls(callback_url(call="N0CALL", targets={"x-success": target}))
                self.wait_log(f"not opening callback {target}: {reason}")
        self.assertEqual(self.received_lines(), [])
        self.assertEqual(self.app.visible_windows(), [])
        self.assertNotIn("Q1DEMO", service.seen())

    def test_a_flood_of_urls_takes_sixteen_lookups_and_the_socket_still_answers(self):
        config = {**desktop.env, "VOK_CONFIG_DIR": self.config}
        vok = [desktop.path("vok"), "N0CALL"]
        self.assertEqual(subprocess.run(vok, env=config, capture_output=True, timeout=harness.DEADLINE)
                         .returncode, 0)  # cached from now on
        flood = [f"K{i % 10}F{chr(65 + i // 10)}" for i in range(200)]
        service.delay = 0.2
        try:
            open_urls(*(f"vok://lookup?call={call}" for call in flood))
            flooded = lambda: [c for c in service.seen() if c in flood]  # noqa: E731
            harness.wait_until(flooded, "the first lookup of the flood")
            done = subprocess.run(vok, env=config, capture_output=True, text=True, timeout=harness.DEADLINE)
            self.assertEqual(done.returncode, 0, done.stderr)
            # Behind the lookup in progress, not behind the sixteen.
            self.assertLessEqual(len(flooded()), 2)
        finally:
            service.delay = 0.0
        # A lookup after the flood is looked up after all it took. The cached call above no
        # longer waits for the flood's lookup in progress, so the flood may still be queued.
        harness.wait_until(lambda: len(flooded()) == 16, "the flood's sixteen lookups")
        open_urls("vok://lookup?call=Q1PROBE")
        harness.wait_until(lambda: "Q1PROBE" in service.seen(), "the probe's lookup")
        self.assertEqual(len(flooded()), 16)
        self.assertEqual(flooded(), flood[:16])
        self.wait_log("urlscheme: ignoring 136 URL(s) beyond the first 64 of one request")
        self.assertEqual(len([l for l in self.log_lines() if "too many URL requests waiting" in l]), 1)

    def test_activate_again_and_again_raises_the_one_prompt(self):
        prompt = self.atspi.wait_shown(self.app.pid, "dialog", lambda: app_call("Activate", "(a{sv})", ({},)),
                                       "the lookup prompt")
        for _ in range(99):
            app_call("Activate", "(a{sv})", ({},))
        # Handled in order: once the plain URL's lookup is seen, so were the 99.
        open_urls("vok://lookup?call=Q2PROBE")
        harness.wait_until(lambda: "Q2PROBE" in service.seen(), "the probe's lookup")
        self.assertEqual(len(self.app.visible_windows()), 1)
        self.atspi.press(self.atspi.find(prompt, "push button", "Cancel"))
        self.atspi.wait_gone(prompt, "the prompt to close")

    def test_a_second_start_hands_its_url_to_the_first(self):
        second = desktop.start_app(self.config, args=["vok://lookup?call=Q0TEST"],
                                   log="vok-app-second.log")
        self.assertEqual(second.wait_exit(), 0)
        harness.wait_until(lambda: self.last_lookup_entry()[0] == "Q0TEST \u2014 Alex Sample",
                           "the plain URL's result in the menu")


class QuitWhileAskingTest(URLCase):

    def test_sigterm_while_the_question_is_open_quits(self):
        url = callback_url(call="N0CALL", targets={"x-success": "vokask://quit"})
        self.atspi.wait_shown(self.app.pid, "alert", lambda: open_urls(url), "the question")
        self.assertEqual(self.app.terminate(), 0)
        self.assertEqual(self.received_lines(), [])
        self.assertFalse(os.path.exists(self.app.socket_path))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
