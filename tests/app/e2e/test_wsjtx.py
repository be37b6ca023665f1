"""vok-app beside a real WSJT-X: WSJT-X (headless, its own HOME) sends to a multicast group,
the test hears it too and sets the DX call with Configure; vok-app looks the call up at the
fake data service and shows it in the menu and as a desktop notification, recorded by a
stand-in notification server. One WSJT-X start for the whole file: it is the slow part.

    /usr/bin/python3 tests/app/e2e/test_wsjtx.py BIN_DIR OUT_DIR [unittest arguments]
"""

import json
import os
import random
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BIN_DIR = None
OUT_DIR = None
desktop = None

MAGIC, NULL = 0xADBCCBDA, 0xFFFFFFFF
# WSJT-X takes a few seconds to start; on a loaded machine more.
WSJTX_DEADLINE = max(harness.DEADLINE, 60)


def put_utf8(text):
    if text is None:
        return struct.pack(">I", NULL)
    data = text.encode()
    return struct.pack(">I", len(data)) + data


def header(mtype, ident):
    return struct.pack(">III", MAGIC, 2, mtype) + put_utf8(ident)


def configure(ident, dx_call):
    """Configure (15) that changes only the DX call."""
    return (header(15, ident) + put_utf8("") + struct.pack(">I", NULL) + put_utf8("") + b"\x00"
            + struct.pack(">II", NULL, NULL) + put_utf8(dx_call) + put_utf8("") + b"\x00")


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise EOFError
        self.at += n
        return self.data[self.at - n:self.at]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def utf8(self):
        n = self.u32()
        return None if n == NULL else self.take(n).decode("utf-8", "replace")


def parse(datagram):
    """(type, id, DX call of a Status or None)."""
    r = Reader(datagram)
    if r.u32() != MAGIC:
        return None, None, None
    r.u32()
    mtype, ident = r.u32(), r.utf8()
    if mtype != 1:
        return mtype, ident, None
    r.take(8)
    r.utf8()
    return mtype, ident, r.utf8() or ""


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def setUpModule():
    global desktop
    desktop = harness.Desktop(BIN_DIR, OUT_DIR).start()


def tearDownModule():
    if desktop:
        desktop.stop()


class WsjtxTest(unittest.TestCase):

    def name_owned(self, name):
        out = desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.NameHasOwner", name])
        return "true" in out

    def start_notification_server(self, *args):
        desktop.block_activation("org.freedesktop.Notifications")
        proc = desktop.spawn(["/usr/bin/python3", os.path.join(HERE, "notification_server.py"), *args],
                             log="notifications.log", stdout=subprocess.PIPE)
        harness.wait_until(lambda: self.name_owned("org.freedesktop.Notifications"),
                           "the notification stand-in")
        return proc

    def start_wsjtx(self, group, port):
        root = os.path.join(desktop.root, "wsjtx")
        home = os.path.join(root, "home")
        os.makedirs(os.path.join(home, ".config"))
        os.makedirs(os.path.join(root, "tmp"))
        with open(os.path.join(home, ".config", "WSJT-X.ini"), "w") as ini:
            ini.write("[MultiSettings]\nSplash_v1.7=false\n\n[Configuration]\nMyCall=K1ABC\n"
                      f"MyGrid=FN42\nUDPServer={group}\nUDPServerPort={port}\nUDPInterface=lo\n"
                      "UDPTTL=1\nAcceptUDPRequests=true\n")
        env = {"HOME": home, "TMPDIR": os.path.join(root, "tmp"),
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "QT_QPA_PLATFORM": "offscreen"}
        return desktop.spawn(["wsjtx"], env=env, log="wsjtx.log")

    def listen(self, group, port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((group, port))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton(group) + socket.inet_aton("127.0.0.1"))
        self.addCleanup(s.close)
        return s

    def receive_until(self, sock, wanted, what, deadline):
        end = time.monotonic() + deadline
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise harness.Timeout(f"timed out waiting for {what}")
            sock.settimeout(left)
            try:
                data, source = sock.recvfrom(65535)
            except socket.timeout:
                continue
            parsed = parse(data)
            if wanted(*parsed):
                return parsed, source

    def next_notification(self, proc, what):
        line = harness.read_line(proc.stdout, harness.DEADLINE, what)
        return json.loads(line)

    def test_dx_call_picked_in_wsjtx_shows_in_the_menu_and_as_a_notification(self):
        # The stand-in clicks each notification's action, as the operator would.
        notifications = self.start_notification_server("--click")
        rotator = harness.start_rotctld(self, desktop)
        group = f"239.255.{random.randint(1, 254)}.{random.randint(1, 254)}"
        port = free_udp_port()
        settings = dict(harness.DEMO_SETTINGS, qthLat=51.05, qthLon=4.4,
                        wsjtxListen=f"{group}:{port}", rotator=f"127.0.0.1:{rotator}")
        app = desktop.start_app(desktop.config_dir("vok-wsjtx", settings=settings))
        self.addCleanup(app.stop)
        app.wait_listening()
        app.wait_tray_icon()

        heard = self.listen(group, port)
        wsjtx = self.start_wsjtx(group, port)
        (_, ident, _), source = self.receive_until(heard, lambda t, i, c: t == 0,
                                                   "WSJT-X's first Heartbeat", WSJTX_DEADLINE)
        self.assertEqual(ident, "WSJT-X")
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)

        try:
            shown = []
            for call, summary in (("N0CALL", "N0CALL \u2014 Pat Example"),
                                  ("Q0TEST", "Q0TEST \u2014 Alex Sample"),
                                  ("DL9NONE", "DL9NONE: not_found (Fed. Rep. of Germany)")):
                sender.sendto(configure(ident, call), source)
                self.receive_until(heard, lambda t, i, c, call=call: t == 1 and c == call,
                                   f"WSJT-X's Status with {call}", WSJTX_DEADLINE)
                notification = self.next_notification(notifications, f"the notification of {call}")
                self.assertEqual(notification["app"], "VOK")
                self.assertEqual(notification["summary"], summary)
                self.assertEqual((notification["icon"], notification["image"]),
                                 ("radio.vok.VOK", "radio.vok.VOK"))
                if call == "DL9NONE":
                    self.assertEqual(notification["actions"], [])
                else:
                    self.assertEqual(notification["actions"], ["turn", "Turn Antenna"])
                    # The dummy counts -180..450 from 0: America is below 0, Berlin above.
                    west = call == "N0CALL"
                    harness.wait_until(
                        lambda west=west: (lambda a: a is not None and (a < -1 if west else a > 1))(
                            harness.rotator_azimuth(rotator)),
                        f"the antenna to turn toward {call}")
                # The card's rows; for a call not found, what the country file knows.
                body = notification["body"].split("\n")
                if call == "DL9NONE":
                    self.assertEqual(body[0], "Country: Fed. Rep. of Germany (DXCC 230), EU, "
                                              "CQ 14, ITU 28")
                else:
                    self.assertTrue(any(line.startswith("Heading: ") for line in body), body)
                    self.assertEqual(body[-1], "Record: live")
                # A turn that was sent shows in the menu line's place for a while.
                line, enabled = app.menu_entries()[1]
                self.assertTrue(enabled)
                if call == "DL9NONE":
                    self.assertEqual(line, summary)
                else:
                    self.assertRegex(line, rf"^Turning to \d+\.\d\u00b0 \({call}\)$")
                shown.append(notification)
            # Each replaced the one before, the failure too.
            self.assertEqual(shown[0]["replaces"], 0)
            self.assertEqual(shown[1]["replaces"], shown[0]["id"])
            self.assertEqual(shown[2]["replaces"], shown[0]["id"])
        finally:
            sender.sendto(header(6, ident), source)  # Close: WSJT-X saves and quits
            try:
                wsjtx.wait(harness.DEADLINE)
            except subprocess.TimeoutExpired:
                pass
        self.assertEqual(wsjtx.returncode, 0)
        app.assert_running()


if __name__ == "__main__":
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
