"""A private desktop for driving vok-app from outside: session bus, accessibility bus, Xvfb,
trayer, the fake data service, and the app itself, all torn down again.

Everything is waited for by an event or a bounded poll, never by a fixed sleep.
"""

import ctypes
import json
import os
import re
import select
import signal
import socket
import shutil
import subprocess
import sys
import tempfile
import time

# Generous: the machines are shared with builds; a passing run waits far less.
DEADLINE = float(os.environ.get("VOK_E2E_DEADLINE", "30"))

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # A harness killed by ctest's timeout must not leave Xvfb or the app behind.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


MENU_RETRY = 3.0

# The password sits in the file: no keyring in this session.
DEMO_SETTINGS = {"username": "demo", "password": "demo", "hotkeyKeyCode": 0,
                 "hotkeyModifiers": 0}


class Timeout(AssertionError):
    pass


def wait_until(check, what, timeout=DEADLINE, pump=None, interval=0.02):
    """Returns check()'s first truthy value; raises Timeout naming `what` after `timeout`."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= end:
            raise Timeout(f"timed out after {timeout:g} s waiting for {what}")
        if pump:
            pump(interval)
        else:
            time.sleep(interval)


def read_line(stream, timeout, what):
    """One line from a pipe within `timeout` seconds."""
    end = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Timeout(f"timed out after {timeout:g} s waiting for {what}")
        chunk = os.read(fd, 1)
        if not chunk:
            raise AssertionError(f"{what}: the pipe closed after {data!r}")
        data += chunk
    return data.decode().rstrip("\n")


class Desktop:
    """One private session: everything a test of the tray app needs around it."""

    def __init__(self, bin_dir, out_dir, keyring=False):
        """keyring: a Secret Service (gnome-keyring) of this session, see start_keyring()."""
        self.keyring = keyring
        self._keyring_proc = None
        self.bin_dir = os.path.abspath(bin_dir)
        self.out_dir = os.path.abspath(out_dir)
        os.makedirs(self.out_dir, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="vok-e2e-")
        self.home = os.path.join(self.root, "home")
        self._procs = []
        self._logs = []
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # Marks every process of this session, so that teardown finds stragglers.
            "VOK_E2E_SESSION": self.root,
        }
        # A sanitizer build's suppressions reach the app too.
        for key in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        self.service_url = None
        self.atspi = None

    # --- lifetime -------------------------------------------------------------------------

    def start(self):
        try:
            self._start_bus()
            if self.keyring:
                self.start_keyring()
            self._start_x()
            self._start_tray()
            self._start_accessibility()
            self._start_service()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        for proc in reversed(self._procs):
            _stop(proc)
        self._procs.clear()
        self._sweep()
        for log in self._logs:
            log.close()
        self._logs.clear()
        shutil.rmtree(self.root, ignore_errors=True)

    def _sweep(self):
        # Services the bus started on our behalf (the accessibility launcher, its bus and the
        # registry) carry our marker; end them by pid.
        marker = f"VOK_E2E_SESSION={self.root}".encode()
        for pid in _pids_with_environ(marker):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        wait_until(lambda: not _pids_with_environ(marker), "the session's processes to exit",
                   timeout=5)

    def spawn(self, argv, env=None, log=None, **kwargs):
        """Starts a process of this session; stop() ends it if the test does not."""
        full_env = dict(self.env)
        full_env.update(env or {})
        stderr = subprocess.DEVNULL
        if log:
            handle = open(os.path.join(self.out_dir, log), "ab")
            self._logs.append(handle)
            stderr = handle
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=full_env, stdin=subprocess.DEVNULL, stderr=stderr,
                                preexec_fn=_die_with_parent, **kwargs)
        self._procs.append(proc)
        return proc

    def forget(self, proc):
        if proc in self._procs:
            self._procs.remove(proc)

    # --- the parts ------------------------------------------------------------------------

    def _start_bus(self):
        if self.keyring:
            self._start_bus_services()
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                          "--print-address=1"], stdout=subprocess.PIPE, log="dbus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, DEADLINE,
                                                         "the session bus address")

    def _start_bus_services(self):
        # The bus would start the system's keyring on demand; only ours may answer.
        self.block_activation("org.freedesktop.secrets")

    def block_activation(self, name):
        """The bus starts nothing for `name`: only what the test itself starts may own it."""
        services = os.path.join(self.env["XDG_DATA_HOME"], "dbus-1", "services")
        os.makedirs(services, exist_ok=True)
        with open(os.path.join(services, f"{name}.service"), "w") as out:
            out.write(f"[D-BUS Service]\nName={name}\nExec=/bin/false\n")

    def start_keyring(self):
        """gnome-keyring's Secret Service with an unlocked login keyring. It is started without
        DISPLAY: with one, a keyring prompt would open a window and block the caller."""
        env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        proc = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                 "--components=secrets"], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=self._log("keyring.log"),
                                preexec_fn=_die_with_parent)
        self._procs.append(proc)
        self._keyring_proc = proc
        proc.stdin.write(b"vok-e2e-keyring")
        proc.stdin.close()
        wait_until(lambda: self._secrets_owned() or proc.poll() is not None, "the keyring")
        if proc.poll() is not None:
            raise AssertionError(f"gnome-keyring-daemon exited {proc.returncode}; see keyring.log")

    def stop_keyring(self):
        """Ends the Secret Service: calls then fail at once (nothing starts it again)."""
        proc, self._keyring_proc = self._keyring_proc, None
        if proc:
            _stop(proc)
            self.forget(proc)
        wait_until(lambda: not self._secrets_owned(), "the keyring to leave the bus")

    def _secrets_owned(self):
        reply = self.run(["dbus-send", "--session", "--print-reply=literal",
                          "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"])
        return "true" in reply

    def secret(self, username):
        """The keyring's password for `username`, exactly as stored; None when there is none."""
        done = subprocess.run(["secret-tool", "lookup", "username", username],
                              env={k: v for k, v in self.env.items() if k != "DISPLAY"},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=DEADLINE)
        return done.stdout.decode() if done.returncode == 0 else None

    def _log(self, name):
        handle = open(os.path.join(self.out_dir, name), "ab")
        self._logs.append(handle)
        return handle

    def _start_x(self):
        read_end, write_end = os.pipe()
        try:
            self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                        "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), log="xvfb.log")
            os.close(write_end)
            write_end = None
            with os.fdopen(read_end, "rb", closefd=False) as pipe:
                display = read_line(pipe, DEADLINE, "Xvfb's display number")
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        self.env["DISPLAY"] = f":{display}"

    def _start_tray(self):
        self.tray = self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                    "--height", "32", "--SetDockType", "true", "--transparent", "false"],
                   log="trayer.log")
        self.tray_window = wait_until(self._find_tray, "trayer's panel window")

    def _find_tray(self):
        for line in self.run(["xwininfo", "-root", "-tree"]).splitlines():
            if '("panel" "trayer")' in line:
                return line.split()[0]
        return None

    def _start_accessibility(self):
        # The accessibility bus must be up before the app, or the app misses its first events.
        reply = self.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"])
        # Only for this process: a Qt app given AT_SPI_BUS_ADDRESS connects but never turns
        # its bridge on.
        os.environ["AT_SPI_BUS_ADDRESS"] = reply.strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ.pop("DISPLAY", None)
        import accessibility
        self.atspi = accessibility
        # The registry starts on first demand; an app that starts first is never listed.
        accessibility.start_registry()

    def _start_service(self):
        service = self.spawn([self.path("vok-fake-service")], stdout=subprocess.PIPE,
                             log="fake-service.log")
        self.service_url = read_line(service.stdout, DEADLINE, "the fake service's base URL")

    # --- helpers --------------------------------------------------------------------------

    def path(self, program):
        return os.path.join(self.bin_dir, program)

    def run(self, argv, env=None, timeout=DEADLINE, check=True):
        full_env = dict(self.env)
        full_env.update(env or {})
        done = subprocess.run(argv, env=full_env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, preexec_fn=_die_with_parent)
        if check and done.returncode != 0:
            raise AssertionError(f"{argv[0]} exited {done.returncode}: {done.stderr.decode()}")
        return done.stdout.decode()

    def config_dir(self, name="vok", parent=None, settings=None):
        """A configuration directory with the demo account in its settings file."""
        path = os.path.join(parent or self.root, name)
        os.makedirs(path, mode=0o700)
        settings_file = os.path.join(path, "config.json")
        with open(os.open(settings_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as out:
            json.dump(settings or DEMO_SETTINGS, out)
        return path

    def screenshot(self, name, *boxes, margin=12):
        """The screen, cut to the boxes ((x, y, width, height), screen coordinates) plus a
        margin when any are given."""
        target = os.path.join(self.out_dir, name)
        crop = []
        if boxes:
            left = max(0, min(b[0] for b in boxes) - margin)
            top = max(0, min(b[1] for b in boxes) - margin)
            right = max(b[0] + b[2] for b in boxes) + margin
            bottom = max(b[1] + b[3] for b in boxes) + margin
            crop = ["-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage"]
        self.run(["import", "-window", "root", *crop, target])
        return target

    def window_box(self, wid):
        info = self.run(["xwininfo", "-id", wid])
        fields = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info,
                                 re.M))
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def start_app(self, config_dir, args=(), env=None, log="vok-app.log"):
        app_env = {
            "VOK_CONFIG_DIR": config_dir,
            "VOK_SERVICE_URL": self.service_url,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            # The launch update check must not reach the internet: a closed port fails at once.
            "VOK_UPDATE_URL": "http://127.0.0.1:1/version.json",
        }
        app_env.update(env or {})
        return App(self, self.spawn([self.path("vok-app"), *args], env=app_env, log=log),
                   config_dir)

    def tray_icons(self, pid):
        """Ids of the mapped windows of `pid` that trayer has embedded."""
        icons = []
        for wid in self._tray_children():
            if self._window_pid(wid) == pid and self._is_viewable(wid):
                icons.append(wid)
        return icons

    def _tray_children(self):
        if self.tray.poll() is not None:
            raise AssertionError(f"trayer exited {self.tray.returncode}; see trayer.log")
        tree = self.run(["xwininfo", "-tree", "-id", self.tray_window])
        # Children are listed as "0x... "name": ("instance" "class")  WxH+X+Y  +X+Y".
        return re.findall(r"^\s+(0x[0-9a-f]+) .*\(\"vok-app\"", tree, re.M)

    def _window_pid(self, wid):
        out = self.run(["xdotool", "getwindowpid", wid], check=False)
        return int(out) if out.strip().isdigit() else None

    def _is_viewable(self, wid):
        info = self.run(["xwininfo", "-id", wid], check=False)
        return "IsViewable" in info and "Width: 1\n" not in info

    def icon_center(self, wid):
        x, y, width, height = self.window_box(wid)
        return x + width // 2, y + height // 2

    def right_click(self, x, y):
        # No --sync: it waits for a motion, and there is none when the pointer is already there.
        self.run(["xdotool", "mousemove", str(x), str(y), "click", "3"])

    def type_text(self, wid, text):
        self.run(["xdotool", "windowfocus", "--sync", wid])
        self.run(["xdotool", "type", "--delay", "5", text])

    def find_window(self, title, pid):
        out = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                        f"^{re.escape(title)}$"], check=False)
        return out.split()[0] if out.split() else None


class App:
    """One vok-app process and what it left in its configuration directory."""

    def __init__(self, desktop, proc, config_dir):
        self.desktop = desktop
        self.proc = proc
        self.pid = proc.pid
        self.config_dir = config_dir

    @property
    def socket_path(self):
        return os.path.join(self.config_dir, "vok.sock")

    @property
    def discovery_path(self):
        return os.path.join(self.config_dir, "vok-daemon.json")

    def wait_listening(self):
        wait_until(lambda: os.path.exists(self.discovery_path) or self.proc.poll() is not None,
                   "vok-daemon.json")
        self.assert_running()

    def assert_running(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"vok-app exited {self.proc.returncode}")

    def wait_tray_icon(self, timeout=DEADLINE):
        def icon():
            self.assert_running()
            icons = self.desktop.tray_icons(self.pid)
            return icons[0] if icons else None
        return wait_until(icon, "vok-app's tray icon", timeout=timeout)

    def accessible(self):
        return self.desktop.atspi.application(self.pid)

    def open_menu(self):
        """Right-clicks the tray icon; returns the popup menu once it shows."""
        atspi = self.desktop.atspi
        icon = self.wait_tray_icon()
        x, y = self.desktop.icon_center(icon)
        end = time.monotonic() + DEADLINE
        with atspi.Shown(self.pid, "popup menu") as shown:
            while True:
                self.desktop.right_click(x, y)
                # A click right after the menu closed is sometimes dropped: click again.
                try:
                    return shown.wait("the tray menu to show", timeout=min(
                        MENU_RETRY, max(0.1, end - time.monotonic())))
                except Timeout:
                    if time.monotonic() >= end:
                        self.desktop.screenshot("no-menu.png")
                        raise
                    sys.stderr.write("tray menu: right-click again\n")

    def close_menu(self, menu):
        self.desktop.run(["xdotool", "key", "Escape"])
        self.desktop.atspi.wait_gone(menu, "the tray menu to close")

    def menu_entries(self):
        """(title, enabled) of each entry of a freshly opened menu, which is closed again."""
        menu = self.open_menu()
        entries = [(title, on) for title, on, _ in self.desktop.atspi.menu_items(menu)]
        self.close_menu(menu)
        return entries

    def choose(self, title, role_name, what):
        """Presses a menu entry; returns the window of `role_name` it opens."""
        atspi = self.desktop.atspi
        menu = self.open_menu()
        item = next(node for t, _, node in atspi.menu_items(menu) if t == title)
        return atspi.wait_shown(self.pid, role_name, lambda: atspi.press(item), what)

    def visible_windows(self):
        """This app's mapped top-level X windows (the tray icon is embedded, so not one)."""
        tree = self.desktop.run(["xwininfo", "-root", "-children"])
        ours = re.findall(r"^\s+(0x[0-9a-f]+) .*\(\"vok-app\"", tree, re.M)
        return [w for w in ours
                if self.desktop._window_pid(w) == self.pid and self.desktop._is_viewable(w)]

    def wait_exit(self, timeout=DEADLINE):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"vok-app (pid {self.pid}) still running after {timeout:g} s")

    def terminate(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit()

    def stop(self):
        if self.proc.poll() is None:
            _stop(self.proc)
        self.desktop.forget(self.proc)



def free_port():
    """A loopback TCP port nothing listens on just now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def rotator_azimuth(port):
    """Where a rotctld on port points; None while it does not answer."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as conn:
            conn.sendall(b"p\n")
            return float(conn.makefile().readline())
    except (OSError, ValueError):
        return None


def start_rotctld(case, desktop):
    """hamlib's dummy rotator on a free port, stopped with the test; its port."""
    if not os.access("/usr/bin/rotctld", os.X_OK):
        case.skipTest("rotctld is not installed")
    port = free_port()
    proc = desktop.spawn(["/usr/bin/rotctld", "-m", "1", "-T", "127.0.0.1", "-t", str(port)],
                         log="rotctld.log")
    case.addCleanup(_stop, proc)
    wait_until(lambda: rotator_azimuth(port) is not None, "rotctld to listen")
    return port

def _stop(proc):
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(3)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def _pids_with_environ(marker):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as env:
                if marker in env.read().split(b"\0"):
                    with open(f"/proc/{entry}/stat", "rb") as stat:
                        if stat.read().split(b") ")[-1][:1] != b"Z":
                            pids.append(int(entry))
        except OSError:
            pass
    return pids
