"""Drives Windows programs under Wine on the virtual display for the
end-to-end tests: starts them with their output in files (Wine's background
processes would keep a pipe open), reads Win32 window state through
kavo_winquery, clicks and types through xdotool, and reads pictures.

The environment (WINEPREFIX, DISPLAY, HOME...) comes from scripts/test-win32;
CTest adds KAVO_EXE, KAVO_WINQUERY and KAVO_SOURCE_DIR.
"""
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SOURCE_DIR = os.environ.get("KAVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SCRATCH = os.environ.get("KAVO_WINE_SCRATCH", tempfile.gettempdir())


def wait_for(predicate, timeout, interval=0.2, what="condition"):
    """Polls until predicate() returns something true; returns it or raises."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def read_json(path):
    """A JSON file a Windows program keeps rewriting: {} while it is absent or
    half written."""
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def windows_path(unix_path):
    """The path as a Windows program sees it (Wine maps / to Z:)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def user_dir():
    users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
    name = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
    return os.path.join(users, name)


class WineProcess:
    """A Windows program started under Wine; its output goes to a file."""

    def __init__(self, exe, args=(), env=None, name="program"):
        fd, self.log_path = tempfile.mkstemp(prefix=name + ".", suffix=".log", dir=SCRATCH)
        self._log = os.fdopen(fd, "wb")
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.process = subprocess.Popen(["wine", exe] + list(args), stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=subprocess.STDOUT,
                                        env=full_env)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self._log.flush()

    def running(self):
        return self.process.poll() is None

    def output(self):
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def kill(self):
        if self.running():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(timeout=30)
        self._log.close()


def run_windows_program(exe, args=(), timeout=60, env=None):
    """Runs a Windows program to its end; returns (exit code, output)."""
    program = WineProcess(exe, args, env=env, name=os.path.basename(exe))
    try:
        code = program.wait(timeout)
        return code, program.output()
    finally:
        program.kill()
        os.unlink(program.log_path)


def winquery(*args):
    """kavo_winquery's JSON lines, or None when it finds nothing."""
    code, output = run_windows_program(os.environ["KAVO_WINQUERY"], args, timeout=60)
    if code != 0:
        return None
    return [json.loads(line) for line in output.splitlines() if line.startswith("{")]


def top_windows(pid_of=None):
    """Top-level windows of every process, or of the Windows process pid_of."""
    found = winquery("windows") or []
    return [w for w in found if pid_of is None or w["pid"] == pid_of]


def process_alive(pid):
    """Whether the Windows process pid still runs: its windows may be gone
    while it is still ending."""
    code, _ = run_windows_program(os.environ["KAVO_WINQUERY"], ["alive", str(pid)], timeout=60)
    return code == 0


def find_window(title=None, cls=None, visible=None):
    for w in top_windows():
        if title is not None and w["title"] != title:
            continue
        if cls is not None and w["class"] != cls:
            continue
        if visible is not None and bool(w["visible"]) != visible:
            continue
        return w
    return None


def message_box(caption):
    """The texts and button ids of the box with this caption, or None."""
    items = winquery("box", caption)
    if not items:
        return None
    texts = [i["text"] for i in items if i.get("class") == "Static" and i["text"]]
    buttons = sorted(i["id"] for i in items if i.get("class") == "Button")
    owner = next((i["owner"] for i in items if "owner" in i), 0)
    return {"texts": texts, "buttons": buttons, "owner": owner}


IDOK, IDYES, IDNO = 1, 6, 7


def press(caption, button):
    return winquery("press", caption, str(button)) is not None


# ---- X side ---------------------------------------------------------------

def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=30).stdout


def click(x, y, button=1):
    xdotool("mousemove", "--sync", x, y)
    time.sleep(0.1)
    xdotool("click", button)


def x_windows(name):
    """Mapped X windows whose name matches the pattern."""
    out = xdotool("search", "--onlyvisible", "--name", name)
    return [int(w) for w in out.split()]


def shape_extents(xid):
    """The X shape's bounding box (x, y, width, height) of a window, or None."""
    out = subprocess.run(["xwininfo", "-shape", "-id", str(xid)], capture_output=True,
                         text=True, timeout=30).stdout
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Window shape extents:"):
            size, x, y = line.split(":", 1)[1].strip().replace("+", " ").split()
            w, h = size.split("x")
            return int(x), int(y), int(w), int(h)
    return None


# ---- Pictures -------------------------------------------------------------

def read_png_rgba(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and interlace == 0, "only 8-bit non-interlaced pictures"
    channels = {6: 4, 2: 3, 0: 1, 4: 2}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        previous = line

    def pixel(row, x):
        p = row[x * channels:(x + 1) * channels]
        if channels == 4:
            return tuple(p)
        if channels == 3:
            return (p[0], p[1], p[2], 255)
        if channels == 2:
            return (p[0], p[0], p[0], p[1])
        return (p[0], p[0], p[0], 255)

    return width, height, [[pixel(r, x) for x in range(width)] for r in rows]


def alpha_bounds(path):
    """Bounding box (x, y, width, height) of the pixels that are not fully transparent."""
    width, height, rows = read_png_rgba(path)
    xs, ys = [], []
    for y, row in enumerate(rows):
        visible = [x for x, p in enumerate(row) if p[3] > 0]
        if visible:
            ys.append(y)
            xs.extend((visible[0], visible[-1]))
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


# ---- The demo operator site -------------------------------------------------

class DemoServer:
    """demo/server.py on the configured loopback address, logging requests."""

    def __init__(self):
        # The address is the shipped configuration's: another server there
        # (another test run on this machine) must end first.
        wait_for(lambda: not self._listening(), 300, what="port 18517 to be free")
        fd, self.log_path = tempfile.mkstemp(prefix="demo-requests.", suffix=".jsonl", dir=SCRATCH)
        os.close(fd)
        self._out = open(self.log_path + ".out", "wb")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE_DIR, "demo", "server.py"), "--log", self.log_path],
            stdin=subprocess.DEVNULL, stdout=self._out, stderr=subprocess.STDOUT)
        wait_for(lambda: self.process.poll() is None and self._listening(), 20,
                 what="the demo server")
        if self.process.poll() is not None:
            raise AssertionError("the demo server ended: " + open(self.log_path + ".out").read())

    def _listening(self):
        import socket
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", 18517)) == 0

    def requests(self):
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def paths(self):
        return [r.get("path", "") for r in self.requests()]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self._out.close()
