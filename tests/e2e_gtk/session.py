"""A desktop for driving the Linux client from outside: Xvfb with openbox
(and trayer as the notification area), the demo operator site logging its
requests, and the client with a scratch home. Everything is observed the
way a person or another program would: window titles and geometry from the
X server, pixels from screenshots, the site's request log, files on disk.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77  # CTest's code for a skipped test
ROOT_COLOUR = (255, 0, 255)  # painted on the root: where windows are shaped away, it shows


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=30.0, interval=0.2):
    """Polls probe() until it returns something truthy; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


def descendants(pid):
    """The process and every process under it, at any depth (WebKit may
    start its processes through a sandbox helper)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def missing_tools():
    tools = ["Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop", "xsetroot", "import",
             "convert", "dbus-daemon", "gdbus"]
    missing = [t for t in tools if shutil.which(t) is None]
    if not gi_python():
        missing.append("python3-gi")
    return missing


def gi_python():
    """A Python that has the GObject bindings: this one, or the system's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import gi"],
                                        capture_output=True).returncode == 0:
            return candidate
    return None


class Window:
    def __init__(self, wid, name, x, y, w, h, mapped):
        self.wid, self.name = wid, name
        self.x, self.y, self.w, self.h = x, y, w, h
        self.mapped = mapped

    @property
    def rect(self):
        return (self.x, self.y, self.w, self.h)

    def __repr__(self):
        return "Window(%s %r %dx%d+%d+%d %s)" % (self.wid, self.name, self.w, self.h, self.x,
                                                 self.y, "mapped" if self.mapped else "unmapped")


class Session:
    """One desktop, one demo site, any number of client processes."""

    def __init__(self, kavo, source, artifacts, name, tray=True, screen=(1920, 1080),
                 site_args=(), wayland=False):
        """tray: True for an X11 tray (trayer), "sni" for a StatusNotifierItem
        host, False for no notification area at all. wayland: the desktop is
        a Wayland compositor (weston, headless) with XWayland and its own
        window manager instead of Xvfb and openbox."""
        self.screen = screen
        self.kavo = os.path.abspath(kavo)
        self.source = os.path.abspath(source)
        self.artifacts = artifacts
        self.name = name
        self.tray = tray
        self.wayland = wayland
        self.wayland_socket = None
        self.site_args = list(site_args)
        self.scratch = tempfile.mkdtemp(prefix="kavo-e2e-")
        self.procs = []
        self.client_logs = {}
        self.display = None
        self.server_log = os.path.join(self.scratch, "requests.log")
        self.fail_file = os.path.join(self.scratch, "fail.txt")
        self.site = None
        # Each desktop has its own session bus, or none: never the bus of
        # whoever runs the tests, whose panel would take the client's icon.
        self.bus_address = "unix:path=" + os.path.join(self.scratch, "no-bus")
        self.sni_log = os.path.join(self.scratch, "sni-host.log")
        self.opened_log = os.path.join(self.scratch, "opened.log")
        self.home = os.path.join(self.scratch, "home")
        self.system_config = os.path.join(self.scratch, "etc-xdg")
        for d in (self.home, self.system_config, os.path.join(self.scratch, "bin")):
            os.makedirs(d, exist_ok=True)
        self._fake_opener()

    # ---- set-up and tear-down -------------------------------------------------

    def __enter__(self):
        try:
            self._start_display()
            self._start_site()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None and self.display:
            self.screenshot("failure-" + self.name + ".png")
        self.close()
        return False

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if not os.environ.get("KAVO_E2E_KEEP"):
            shutil.rmtree(self.scratch, ignore_errors=True)

    def _spawn(self, argv, env=None, log=None):
        out = open(log, "ab") if log else subprocess.DEVNULL
        proc = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def _start_display(self):
        if self.wayland:
            self._start_weston()
            return
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "%dx%dx24" % self.screen, "-nolisten", "tcp"],
                                pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        check(number.strip().isdigit(), "Xvfb did not report its display")
        self.display = ":" + number.strip().decode()
        self._spawn(["openbox"], env=self.env(), log=os.path.join(self.scratch, "openbox.log"))
        wait_for("the window manager",
                 lambda: "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]))
        self.x(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_COLOUR])
        if self.tray is True:
            self._spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                         "--width", "120", "--heighttype", "pixel", "--height", "24",
                         "--SetDockType", "true", "--SetPartialStrut", "true"], env=self.env(),
                        log=os.path.join(self.scratch, "trayer.log"))
            wait_for("the tray's strut", lambda: self.work_area()[3] == self.screen[1] - 24)
        elif self.tray == "sni":
            self._start_sni_host()

    def _start_weston(self):
        runtime = os.path.join(self.scratch, "xdg")
        os.makedirs(runtime, mode=0o700)
        log = os.path.join(self.scratch, "weston.log")
        self.wayland_socket = "wl-kavo"
        self._spawn(["weston", "--backend=headless-backend.so", "--xwayland",
                     "--socket=" + self.wayland_socket, "--width=%d" % self.screen[0],
                     "--height=%d" % self.screen[1], "--log=" + log],
                    env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                    log=os.path.join(self.scratch, "weston.out"))

        def display():
            if not os.path.exists(log):
                return None
            with open(log, encoding="utf-8", errors="replace") as f:
                m = re.search(r"xserver listening on display (:\d+)", f.read())
            return m and m.group(1)
        self.display = wait_for("weston's X server", display, timeout=20)

    def _start_sni_host(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL)
        self.procs.append(bus)
        self.bus_address = bus.stdout.readline().decode().strip()
        check(self.bus_address, "dbus-daemon did not report its address")
        self._spawn([gi_python(), os.path.join(os.path.dirname(__file__), "sni_host.py")],
                    env=self.env(), log=self.sni_log)
        wait_for("the StatusNotifierItem host", lambda: "host ready" in self.sni_lines())

    def sni_lines(self):
        """What the StatusNotifierItem host reported, line by line."""
        with open(self.sni_log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def sni_items(self):
        """The items registered with the host now: "<bus name><path>"."""
        items = set()
        for line in self.sni_lines():
            kind, _, item = line.partition(" ")
            if kind == "registered":
                items.add(item)
            elif kind == "unregistered":
                items.discard(item)
        return sorted(items)

    def gdbus(self, *args):
        r = subprocess.run(["gdbus", "call", "--address", self.bus_address] + list(args),
                           capture_output=True, timeout=30, env=self.env())
        if r.returncode != 0:
            raise Failure("gdbus call %s failed: %s" % (" ".join(args),
                                                        r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def _start_site(self):
        """The demo site on the configured address. The port is fixed by the
        compiled-in configuration: while another program holds it, wait."""
        log = os.path.join(self.scratch, "site.log")
        deadline = time.monotonic() + 180
        while True:
            open(log, "w").close()
            proc = self._spawn(["python3", "-u", os.path.join(self.source, "demo", "server.py"),
                                "--log", self.server_log, "--fail-file", self.fail_file]
                               + self.site_args, log=log)
            self.site = proc

            def up():
                with open(log, encoding="utf-8", errors="replace") as f:
                    return "demo site on" in f.read() or proc.poll() is not None
            wait_for("the demo site to start", up, timeout=15)
            if proc.poll() is None:
                return
            check(time.monotonic() < deadline, "the demo site's port 18517 stays busy")
            time.sleep(2)

    def stop_site(self):
        """Stops the demo site, as if the operator's server went down."""
        self.site.send_signal(signal.SIGTERM)
        self.site.wait(timeout=10)

    def restart_site(self):
        self._start_site()

    def plan_failures(self, lines):
        """Makes the site answer GET requests of path prefixes with a status:
        [(prefix, status)]; an empty list ends it."""
        with open(self.fail_file, "w") as f:
            f.write("".join("%s %d\n" % (p, st) for p, st in lines))

    def client_log(self, client):
        """What a client process wrote (standard output and error)."""
        with open(self.client_logs[client.pid], encoding="utf-8", errors="replace") as f:
            return f.read()

    def _fake_opener(self):
        """xdg-open that records what the client asked to open."""
        path = os.path.join(self.scratch, "bin", "xdg-open")
        with open(path, "w") as f:
            # The environment it got too: the client's own switches for its
            # web engine are not for the programs it launches.
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\nenv > '%s'\n"
                    % (self.opened_log, self.opened_log + ".env"))
        os.chmod(path, 0o755)

    # ---- environment ----------------------------------------------------------

    def env(self, **extra):
        env = dict(os.environ)
        env.update(DISPLAY=self.display or "", HOME=self.home, NO_AT_BRIDGE="1",
                   GDK_BACKEND="x11", DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                   XDG_CONFIG_HOME=os.path.join(self.scratch, "config"),
                   XDG_DATA_HOME=os.path.join(self.scratch, "data"),
                   XDG_CACHE_HOME=os.path.join(self.scratch, "cache"),
                   XDG_CONFIG_DIRS=self.system_config,
                   PATH=os.path.join(self.scratch, "bin") + os.pathsep + env.get("PATH", ""))
        env.pop("XDG_CURRENT_DESKTOP", None)
        for name in [n for n in env if n.startswith("WEBKIT_") or n == "GDK_GL"]:
            del env[name]
        if self.wayland:
            # A Wayland session as a desktop sets it up: GTK would pick
            # Wayland if the program let it.
            env.update(WAYLAND_DISPLAY=self.wayland_socket, XDG_SESSION_TYPE="wayland",
                       GDK_BACKEND="wayland",
                       XDG_RUNTIME_DIR=os.path.join(self.scratch, "xdg"))
        env.update(extra)
        return env

    def x(self, argv, check_rc=False):
        r = subprocess.run(argv, env=self.env(), capture_output=True, timeout=30)
        if check_rc and r.returncode != 0:
            raise Failure("%s failed: %s" % (argv[0], r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    # ---- the client ----------------------------------------------------------------

    def start_client(self, program=None, **extra_env):
        log = os.path.join(self.scratch, "client-%d.log" % len(self.procs))
        proc = self._spawn([program or self.kavo], env=self.env(**extra_env), log=log)
        self.client_logs[proc.pid] = log
        return proc

    def installed_copy(self, folder):
        """The client copied to `folder` (under the scratch folder), as a
        player may install it anywhere."""
        target = os.path.join(self.scratch, folder)
        os.makedirs(target, exist_ok=True)
        path = os.path.join(target, "kavo")
        shutil.copy2(self.kavo, path)
        return path

    # ---- windows ----------------------------------------------------------------

    def windows(self, name_regex):
        """Every top-level client window whose title matches, mapped or not."""
        out = self.x(["xdotool", "search", "--name", name_regex])
        found = []
        for wid in out.split():
            info = self.x(["xwininfo", "-id", wid])
            name = re.search(r'Window id: \S+ "(.*)"', info)
            nums = {k: int(v) for k, v in re.findall(
                r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", info)}
            if len(nums) < 4:
                continue
            found.append(Window(wid, name.group(1) if name else "",
                                nums["Absolute upper-left X"], nums["Absolute upper-left Y"],
                                nums["Width"], nums["Height"], "IsViewable" in info))
        return found

    def window(self, name_regex, timeout=30.0, mapped=True, size=None):
        """Waits for a window with that title (and size) to be (un)mapped."""
        def probe():
            for w in self.windows(name_regex):
                if w.mapped == mapped and (size is None or (w.w, w.h) == size):
                    return w
            return None
        return wait_for("window %r %s" % (name_regex, "mapped" if mapped else "unmapped"),
                        probe, timeout)

    def refresh(self, window):
        for w in self.windows("."):
            if w.wid == window.wid:
                return w
        return Window(window.wid, window.name, 0, 0, 0, 0, False)

    def is_mapped(self, window):
        return "IsViewable" in self.x(["xwininfo", "-id", window.wid])

    def property(self, window, name):
        return self.x(["xprop", "-id", window.wid, name])

    def work_area(self):
        out = self.x(["xprop", "-root", "_NET_WORKAREA"])
        nums = [int(n) for n in re.findall(r"\d+", out.split("=")[-1])] if "=" in out else []
        return tuple(nums[:4]) if len(nums) >= 4 else (0, 0, 1920, 1080)

    def active_window(self):
        return self.x(["xdotool", "getactivewindow"]).strip()

    # ---- input ----------------------------------------------------------------------

    def click(self, x, y, button=1):
        self.x(["xdotool", "mousemove", "--sync", str(x), str(y)])
        time.sleep(0.1)
        self.x(["xdotool", "click", str(button)])
        time.sleep(0.3)

    def drag(self, x, y, dx, dy, steps=8):
        self.x(["xdotool", "mousemove", "--sync", str(x), str(y)])
        time.sleep(0.1)
        self.x(["xdotool", "mousedown", "1"])
        time.sleep(0.2)
        for i in range(1, steps + 1):
            self.x(["xdotool", "mousemove", str(x + dx * i // steps), str(y + dy * i // steps)])
            time.sleep(0.05)
        time.sleep(0.3)
        self.x(["xdotool", "mouseup", "1"])
        time.sleep(0.5)

    def key(self, *keys):
        self.x(["xdotool", "key"] + list(keys))
        time.sleep(0.3)

    # ---- pixels -----------------------------------------------------------------------

    def screenshot(self, file_name):
        if not self.artifacts:
            return None
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, file_name)
        self.x(["import", "-window", "root", path])
        return path

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as rows of (r, g, b)."""
        r = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                            "-depth", "8", "ppm:-"], env=self.env(), capture_output=True,
                           timeout=30)
        return parse_pnm(r.stdout)

    def pixel(self, x, y):
        return self.grab(x, y, 1, 1)[0][0]

    # ---- the site's log and the opened addresses ---------------------------------------

    def requests(self, path_prefix=""):
        if not os.path.exists(self.server_log):
            return []
        with open(self.server_log, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if e["path"].startswith(path_prefix)]

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log, encoding="utf-8") as f:
            return [line.strip() for line in f if line.strip()]

    def opener_environment(self):
        """The environment the last opened address was handed over with."""
        with open(self.opened_log + ".env", encoding="utf-8", errors="replace") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)

    # ---- message boxes and the tray -------------------------------------------------------

    def message_box(self, timeout=15.0):
        """The client's box captioned "提示": (window, text)."""
        box = self.window(r"^提示$", timeout=timeout)
        prop = self.property(box, "_KAVO_MESSAGE_TEXT")
        m = re.search(r'= "(.*)"', prop)
        return box, (m.group(1) if m else "")

    def page_dialog(self, caption, timeout=15.0):
        """A page's dialog: a mapped window with that caption publishing its
        text (the client's own windows may share the caption)."""
        def probe():
            for w in self.windows("^" + re.escape(caption) + "$"):
                if not w.mapped:
                    continue
                m = re.search(r'= "(.*)"', self.property(w, "_KAVO_MESSAGE_TEXT"))
                if m:
                    return w, m.group(1)
            return None
        return wait_for("a page dialog", probe, timeout)

    def answer(self, box, keys):
        self.x(["xdotool", "windowactivate", "--sync", box.wid])
        time.sleep(0.2)
        self.key(*keys)
        wait_for("the box to close", lambda: not self.is_mapped(box), timeout=10)

    def tray_icons(self):
        """Icons the client has in the tray host: (x, y) of each one's centre."""
        panel = [w for w in self.windows("^panel$") if w.mapped]
        if not panel:
            return []
        p = panel[0]
        tree = self.x(["xwininfo", "-root", "-tree"])
        icons = []
        for m in re.finditer(r'(0x[0-9a-f]+) (?:"[^"]*"|\(has no name\)): \("kavo" "[^"]*"\)\s+'
                             r'(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', tree):
            w, h, ax, ay = (int(v) for v in m.groups()[1:])
            if p.x <= ax < p.x + p.w and p.y <= ay < p.y + p.h and w > 1:
                icons.append((ax + w // 2, ay + h // 2))
        return icons


def parse_pnm(data):
    """Rows of pixels of a binary PPM (P6, as (r, g, b)) or PGM (P5, as ints)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    kind, width, height = fields[0], int(fields[1]), int(fields[2])
    channels = 3 if kind == b"P6" else 1
    rows = []
    for y in range(height):
        start = pos + y * width * channels
        row = data[start:start + width * channels]
        if channels == 3:
            rows.append([tuple(row[i:i + 3]) for i in range(0, len(row), 3)])
        else:
            rows.append(list(row))
    return rows


def alpha_of(png_path):
    """The alpha channel of a picture, as rows of 0..255."""
    r = subprocess.run(["convert", png_path, "-alpha", "extract", "-depth", "8", "pgm:-"],
                       capture_output=True, timeout=30)
    return parse_pnm(r.stdout)


def pixel_of(png_path, x, y):
    r = subprocess.run(["convert", png_path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                        "ppm:-"], capture_output=True, timeout=30)
    return parse_pnm(r.stdout)[0][0]
