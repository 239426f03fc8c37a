"""The Windows client's update path under Wine, against a real HTTP server on
127.0.0.1 serving a feed that `kavo-brand publish` made: a brand with a feed
is built and installed at one version; a higher version is published; the
installed client downloads it (its first transfer is cut off halfway, so it
resumes with a range request), is ended, and its next start through the
Start-menu shortcut is the new version. A feed whose setup does not match its
hash, and one signed with another key, install nothing. A version that ends
at once on start is set aside after two starts and the previous one runs. A
client killed once its download was staged installs it at its next start
before any window shows; a version below the manifest's minimum fetches the
required one at start behind a progress window and never shows its login
window. The installer leaves a folder only the player may change. A version
the operator pulls is replaced by the one below it; a mirror that serves a
corrupt setup does not stop the download from the next feed; a version
folder another account may change is not started (the next one down is, or
the player is told to reinstall). The uninstaller then leaves nothing
behind."""
import hashlib
import http.server
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

import wine_e2e as w

sys.path.insert(0, os.path.join(w.SOURCE_DIR, "tests", "brand"))
import brand_fixture as brand  # noqa: E402


def free_port():
    """A port on 127.0.0.1 that nothing listens on now (other tests on this
    machine serve feeds of their own)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


FEED_PORT = free_port()
FEED_URL = "http://127.0.0.1:%d/" % FEED_PORT
# A mirror of the same feed that corrupts every setup it serves.
MIRROR_PORT = free_port()
MIRROR_URL = "http://127.0.0.1:%d/" % MIRROR_PORT
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + brand.PACKAGE
CLOSE_BUTTON = (986, 218, 1036, 268)  # closebtn of the demo configuration
FIRST, SECOND, THIRD, BROKEN, AFTER_KILL, REQUIRED = "2.4.0", "2.4.1", "2.4.2", "2.4.3", "2.4.4", "2.4.5"
KEPT, PULLED, MIRRORED, LOWER = "2.4.6", "2.4.7", "2.4.8", "2.3.0"


class FeedServer:
    """Serves a folder with ranges (Range, If-Range against a strong ETag) and
    logs every request; `cut_next` stops the next whole setup halfway,
    `hide_setups` answers 404 for setups, `slow_setups` sends them in small
    pieces over a few seconds."""

    def __init__(self, folder, access_log=None, port=FEED_PORT):
        self.folder = folder
        self.corrupt_setups = False
        self.access_log = access_log
        self.log = []
        self.cut_next = False
        self.hide_setups = False
        self.slow_setups = False
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def log_request(self, code="-", size="-"):
                # The combined format a feed host writes, for kavo-brand report.
                if server.access_log:
                    with open(server.access_log, "a", encoding="utf-8") as log:
                        log.write('%s - - [%s] "%s" %s %s "-" "%s"\n' % (
                            self.client_address[0], time.strftime("%d/%b/%Y:%H:%M:%S +0000", time.gmtime()),
                            self.requestline, code, size, self.headers.get("User-Agent", "-")))

            def do_GET(self):
                name = self.path.split("?")[0].lstrip("/")
                path = os.path.join(server.folder, name)
                # Logged whole, once its answer is known: the test reads the
                # log from another thread.
                entry = {"path": "/" + name, "range": self.headers.get("Range"),
                         "if_range": self.headers.get("If-Range"),
                         "query": self.path.split("?", 1)[1] if "?" in self.path else None}
                if "/" in name or not os.path.isfile(path) or \
                        (server.hide_setups and name.endswith("-setup.exe")):
                    entry["status"] = 404
                    server.log.append(entry)
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                with open(path, "rb") as f:
                    data = f.read()
                if server.corrupt_setups and name.endswith("-setup.exe"):
                    data = bytearray(data)
                    data[len(data) // 2] ^= 0xFF
                    data = bytes(data)
                etag = '"%s"' % hashlib.sha256(data).hexdigest()[:20]
                start = 0
                m = re.fullmatch(r"bytes=(\d+)-", entry["range"] or "")
                if m and (entry["if_range"] is None or entry["if_range"] == etag) and int(m.group(1)) < len(data):
                    start = int(m.group(1))
                body = data[start:]
                cut = name.endswith("-setup.exe") and start == 0 and server.cut_next
                if cut:
                    server.cut_next = False
                entry["status"] = 206 if start else 200
                entry["cut"] = cut
                server.log.append(entry)
                self.send_response(entry["status"])
                self.send_header("ETag", etag)
                self.send_header("Accept-Ranges", "bytes")
                self.send_header("Content-Length", str(len(body)))
                if start:
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
                self.end_headers()
                if cut:
                    self.wfile.write(body[:len(body) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                if server.slow_setups and name.endswith("-setup.exe"):
                    piece = max(len(body) // 40, 1)
                    for at in range(0, len(body), piece):
                        self.wfile.write(body[at:at + piece])
                        self.wfile.flush()
                        time.sleep(0.2)
                    return
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def requests_for(self, suffix):
        return [e for e in list(self.log) if e["path"].endswith(suffix)]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def tool(*args):
    r = subprocess.run([os.environ["KAVO_BRAND_TOOL"]] + list(args), capture_output=True, text=True,
                       timeout=300)
    if r.returncode != 0:
        raise AssertionError("kavo-brand %s failed:\n%s%s" % (args[0], r.stdout, r.stderr))
    return r.stdout + r.stderr


def registry_value(key, name):
    out = os.path.join(w.SCRATCH, "update-key.reg")
    if os.path.exists(out):
        os.unlink(out)
    code, _ = w.run_windows_program("reg", ["export", key, w.windows_path(out), "/y"])
    if code != 0 or not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        text = f.read().decode("utf-16")
    m = re.search(r'^"%s"="([^"]*)"' % re.escape(name), text, re.M)
    return m.group(1) if m else None


def read_resource(exe, number, kind):
    out = os.path.join(w.SCRATCH, "update-resource.bin")
    code, output = w.run_windows_program(os.environ["KAVO_RESREAD"],
                                         [w.windows_path(exe), str(number), kind, w.windows_path(out)])
    if code != 0:
        raise AssertionError("resource %d of %s not found: %s" % (number, exe, output))
    with open(out, "rb") as f:
        return f.read()


def acl(path):
    """The owner and access list of a file or folder, in SDDL."""
    code, output = w.run_windows_program(os.environ["KAVO_WINQUERY"], ["acl", w.windows_path(path)])
    if code != 0:
        raise AssertionError("the permissions of %s do not read: %s" % (path, output))
    return output.strip().splitlines()[-1]


def set_acl(path, sddl):
    code, output = w.run_windows_program(os.environ["KAVO_WINQUERY"], ["setacl", w.windows_path(path), sddl])
    if code != 0:
        raise AssertionError("the permissions of %s are not set: %s" % (path, output))


# Rights that change a file or folder or who may: as SDDL names, and as bits.
WRITE_NAMES = {"GA", "GW", "FA", "FW", "SD", "WD", "WO", "DC", "CC", "WP"}
WRITE_BITS = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000


def acl_accounts(sddl, writing=False):
    """The accounts an SDDL access list grants anything (with `writing`:
    any right to change it) to."""
    dacl = sddl[sddl.index("D:"):]
    accounts = set()
    for ace in re.findall(r"\(([^)]*)\)", dacl):
        fields = ace.split(";")
        if fields[0] != "A" or "IO" in fields[1]:
            continue
        rights = fields[2]
        if writing and not (int(rights, 16) & WRITE_BITS if rights.startswith("0x") else
                            {rights[i:i + 2] for i in range(0, len(rights), 2)} & WRITE_NAMES):
            continue
        accounts.add(fields[5])
    return accounts


def login_window(windows=None):
    for win in w.top_windows() if windows is None else windows:
        if win["title"] == brand.NAME and win["class"] == "KavoClientFrame" and win["visible"]:
            return win
    return None


def progress_window(windows):
    for win in windows:
        if win["title"].startswith(brand.NAME + " 正在更新") and win["visible"]:
            return win
    return None


class UpdateTest(unittest.TestCase):
    """One install taken through the steps in order."""

    @classmethod
    def setUpClass(cls):
        cls.work = os.path.join(w.SCRATCH, "update")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.keys = os.path.join(cls.work, "keys")
        tool("keygen", "-o", cls.keys)
        cls.other_key = os.path.join(cls.work, "other.key")
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-out", cls.other_key], check=True, capture_output=True)
        cls.feed = os.path.join(cls.work, "feed")
        os.makedirs(cls.feed)
        home = w.user_dir()
        cls.root = os.path.join(home, "AppData", "Local", "Programs", brand.NAME)
        cls.entry = os.path.join(cls.root, brand.NAME + ".exe")
        cls.state = os.path.join(cls.root, "versions", "launch-state")
        cls.data = os.path.join(home, "AppData", "Local", brand.PACKAGE)
        cls.menu_link = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                     "Programs", brand.NAME + ".lnk")
        cls.desktop_link = os.path.join(home, "Desktop", brand.NAME + ".lnk")
        if login_window() is not None:
            raise AssertionError("a client is already running in this Wine prefix")
        cls.server = FeedServer(cls.feed, os.path.join(cls.work, "access.log"))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    # ---- helpers ----------------------------------------------------------------

    def build(self, version, program, feeds=(FEED_URL,)):
        folder = os.path.join(self.work, "brand-" + version)
        brand.make(w.SOURCE_DIR, folder)
        operator = os.path.join(folder, "operator.xml")
        with open(operator, encoding="utf-8-sig") as f:
            text = f.read()
        text = re.sub(r'<version\s+value="[^"]*"', '<version value="%s"' % version, text)
        # Every version reports its health with its checks.
        text = text.replace("</operator>", "".join('\t<updateFeed value="%s"/>\n' % feed for feed in feeds) +
                            '\t<healthReport value="on"/>\n</operator>')
        with open(operator, "w", encoding="utf-8") as f:
            f.write(text)
        shutil.copy(os.path.join(self.keys, "update.pub"), folder)
        out = os.path.join(self.work, "out-" + version)
        shutil.rmtree(out, ignore_errors=True)
        brand.build(os.environ["KAVO_BRAND_TOOL"], folder, out, "--windows", program, "--no-linux")
        return folder, out

    def publish(self, version, program, *options, feeds=(FEED_URL,)):
        folder, out = self.build(version, program, feeds)
        brand.publish(os.environ["KAVO_BRAND_TOOL"], folder, os.path.join(self.keys, "update.key"), self.feed,
                      "--from", out, *options)
        return out

    def manifest_setup(self):
        with open(os.path.join(self.feed, "manifest.xml"), encoding="utf-8") as f:
            m = re.search(r'<windowsSetup\s+file="([^"]+)"', f.read())
        return m.group(1)

    def version_folders(self):
        folder = os.path.join(self.root, "versions")
        return sorted(n for n in os.listdir(folder) if os.path.isdir(os.path.join(folder, n)))

    def launch_state(self):
        try:
            with open(self.state) as f:
                return f.read().split("\n")
        except OSError:
            return []

    def start_from_menu(self):
        """What the Start-menu shortcut points at, started as a click on it starts it."""
        code, output = w.run_windows_program(os.environ["KAVO_WINQUERY"],
                                             ["open", w.windows_path(self.menu_link)], timeout=60)
        self.assertEqual(code, 0, output)

    def wait_for_login(self):
        return w.wait_for(login_window, 120, what="the login window of " + brand.NAME)

    def close_client(self, login):
        left, top = login["rect"][:2]
        # A click that lands while Wine is still raising the window can be
        # lost: it is repeated until the question shows.
        for attempt in range(3):
            w.click(left + (CLOSE_BUTTON[0] + CLOSE_BUTTON[2]) // 2, top + (CLOSE_BUTTON[1] + CLOSE_BUTTON[3]) // 2)
            try:
                w.wait_for(lambda: w.message_box("提示"), 15, what="the close question")
                break
            except AssertionError:
                if attempt == 2:
                    raise
        self.assertTrue(w.press("提示", w.IDYES))
        w.wait_for(lambda: not w.top_windows(login["pid"]), 60, what="the client's windows to close")
        w.wait_for(lambda: not w.process_alive(login["pid"]), 60, what="the client to end")

    def start_and_stage(self, version, program, feeds=(FEED_URL,)):
        """Publishes `version`, starts the client and waits until it has
        downloaded it; returns its login window and the staged setup."""
        self.publish(version, program, feeds=feeds)
        staged = os.path.join(self.data, "update", self.manifest_setup())
        self.start_from_menu()
        login = self.wait_for_login()
        w.wait_for(lambda: os.path.exists(staged), 120, what=version + " staged")
        return login, staged

    def installed_version_resource(self, exe):
        return read_resource(exe, 1, "#16")

    def watch_start(self, version):
        """Starts the client from the menu and watches its windows until a
        login window shows; returns every window list seen on the way, the
        last one with that login window, and checks that `version` was
        installed before it showed and is the one it belongs to."""
        self.start_from_menu()
        seen = []
        deadline = time.time() + 180
        while time.time() < deadline:
            windows = w.top_windows()
            seen.append(windows)
            if login_window(windows) is not None:
                break
            time.sleep(0.1)
        login = login_window(seen[-1])
        self.assertIsNotNone(login, "no login window")
        self.assertIn(version, self.version_folders())
        w.wait_for(lambda: "good " + version in self.launch_state(), 60, what=version + " confirmed")
        # The window that showed is the new version's: it stays, and the
        # program it runs carries the new version.
        self.assertEqual(login_window()["pid"], login["pid"])
        program = os.path.join(self.root, "versions", version, brand.NAME + ".exe")
        self.assertIn(version.encode("utf-16-le"), self.installed_version_resource(program))
        w.wait_for(lambda: registry_value(UNINSTALL_KEY, "DisplayVersion") == version, 60,
                   what="the uninstall entry naming " + version)
        return seen, login

    # ---- the steps --------------------------------------------------------------

    def test_1_an_installed_client_downloads_a_higher_version_and_its_next_start_runs_it(self):
        _, first = self.build(FIRST, os.environ["KAVO_EXE"])
        code, output = w.run_windows_program(os.path.join(first, brand.NAME + "-setup.exe"), ["/S"], timeout=120)
        self.assertEqual(code, 0, output)
        self.assertEqual(self.version_folders(), [FIRST])
        # Only the player may change the install: the folder grants nobody
        # else anything, not even reading, and nobody else may write what
        # the installer put in it. (Wine keeps a list as the Unix mode: a
        # protected list reads back as the user's and the system's entries,
        # and what is made inside inherits nothing, so others may read it.)
        owner = re.match(r"O:(S-1-5-21-[\d-]+)D:", acl(self.root))
        self.assertIsNotNone(owner, acl(self.root))
        self.assertLessEqual(acl_accounts(acl(self.root)), {owner.group(1), "SY", "BA"})
        for path in (os.path.join(self.root, "versions", FIRST),
                     os.path.join(self.root, "versions", FIRST, brand.NAME + ".exe"), self.entry):
            self.assertLessEqual(acl_accounts(acl(path), writing=True), {owner.group(1), "SY", "BA"}, path)
        self.publish(SECOND, os.environ["KAVO_EXE"])
        setup = self.manifest_setup()

        self.server.cut_next = True
        self.start_from_menu()
        login = self.wait_for_login()
        w.wait_for(lambda: "good " + FIRST in self.launch_state(), 60, what="the first version confirmed")
        # The first transfer stops halfway; the rest comes by a range request
        # under the validator of the first.
        w.wait_for(lambda: any(e["status"] == 206 for e in self.server.requests_for(setup)), 120,
                   what="the setup resumed with a range request")
        asked = self.server.requests_for(setup)
        self.assertTrue(asked[0]["cut"])
        self.assertIsNone(asked[0]["range"])
        resumed = [e for e in asked if e["status"] == 206][0]
        self.assertRegex(resumed["range"], r"^bytes=\d+-$")
        self.assertIsNotNone(resumed["if_range"])
        staged = os.path.join(self.data, "update", setup)
        w.wait_for(lambda: os.path.exists(staged), 60, what="the setup staged")

        self.close_client(login)
        # On exit the setup runs silently into the same folder.
        w.wait_for(lambda: SECOND in self.version_folders(), 120, what="the new version installed")
        w.wait_for(lambda: registry_value(UNINSTALL_KEY, "DisplayVersion") == SECOND, 60,
                   what="the uninstall entry's version")
        self.assertEqual(self.version_folders(), [FIRST, SECOND])

        self.start_from_menu()
        login = self.wait_for_login()
        w.wait_for(lambda: "good " + SECOND in self.launch_state(), 60, what="the new version confirmed")
        program = os.path.join(self.root, "versions", SECOND, brand.NAME + ".exe")
        self.assertIn(SECOND.encode("utf-16-le"), self.installed_version_resource(program))
        # Once it has shown its login page the old version goes and the
        # entry program the shortcuts start is the new one.
        w.wait_for(lambda: self.version_folders() == [SECOND], 60, what="the old version removed")
        w.wait_for(lambda: SECOND.encode("utf-16-le") in self.installed_version_resource(self.entry), 60,
                   what="the entry program replaced")
        self.close_client(login)

    def test_2_a_setup_that_does_not_match_its_hash_installs_nothing(self):
        self.publish(THIRD, os.environ["KAVO_EXE"])
        setup = self.manifest_setup()
        path = os.path.join(self.feed, setup)
        with open(path, "r+b") as f:
            f.seek(os.path.getsize(path) // 2)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 0xFF]))
        before = len(self.server.requests_for(setup))
        self.start_from_menu()
        login = self.wait_for_login()
        w.wait_for(lambda: len(self.server.requests_for(setup)) > before, 120, what="the setup fetched")
        time.sleep(5)
        self.assertFalse(os.path.exists(os.path.join(self.data, "update", setup)))
        self.close_client(login)
        time.sleep(5)
        self.assertEqual(self.version_folders(), [SECOND])
        self.assertEqual(registry_value(UNINSTALL_KEY, "DisplayVersion"), SECOND)

    def test_3_a_manifest_signed_with_another_key_installs_nothing(self):
        # The setup is whole again, but the manifest is signed with a key the
        # client does not carry, the way an operator signs with openssl.
        shutil.copy(os.path.join(self.work, "out-" + THIRD, brand.NAME + "-setup.exe"),
                    os.path.join(self.feed, self.manifest_setup()))
        signature = os.path.join(self.feed, "manifest.sig")
        shutil.copy(signature, signature + ".good")
        subprocess.run(["openssl", "dgst", "-sha256", "-sign", self.other_key, "-out", signature,
                        os.path.join(self.feed, "manifest.xml")], check=True)
        try:
            self.refused_with_another_key()
        finally:
            # The operator's own signature back: later publishes verify the feed first.
            os.replace(signature + ".good", signature)

    def refused_with_another_key(self):
        setup = self.manifest_setup()
        before_setup = len(self.server.requests_for(setup))
        before_sig = len(self.server.requests_for("manifest.sig"))
        self.start_from_menu()
        login = self.wait_for_login()
        w.wait_for(lambda: len(self.server.requests_for("manifest.sig")) > before_sig, 120,
                   what="the manifest fetched")
        time.sleep(5)
        self.assertEqual(len(self.server.requests_for(setup)), before_setup)
        self.close_client(login)
        time.sleep(5)
        self.assertEqual(self.version_folders(), [SECOND])

    def test_4_a_version_that_ends_at_once_is_set_aside_after_two_starts(self):
        login, _ = self.start_and_stage(BROKEN, os.environ["KAVO_EXIT_AT_ONCE"])
        setup = self.manifest_setup()
        self.close_client(login)
        # The setup registers the version last, once its files are written.
        w.wait_for(lambda: registry_value(UNINSTALL_KEY, "DisplayVersion") == BROKEN, 120,
                   what="the faulty version installed")
        self.assertIn(BROKEN, self.version_folders())

        for attempt in (1, 2):
            self.start_from_menu()
            w.wait_for(lambda: "tries %s %d" % (BROKEN, attempt) in self.launch_state(), 60,
                       what="start %d of the faulty version counted" % attempt)
            time.sleep(3)
            self.assertIsNone(login_window())
        requests_before = len(self.server.requests_for(setup))
        sigs = len(self.server.requests_for("manifest.sig"))
        self.start_from_menu()
        login = self.wait_for_login()
        self.assertIn("aside " + BROKEN, self.launch_state())
        self.assertEqual(self.version_folders(), [SECOND])
        program = os.path.join(self.root, "versions", SECOND, brand.NAME + ".exe")
        self.assertIn(SECOND.encode("utf-16-le"), self.installed_version_resource(program))
        w.wait_for(lambda: registry_value(UNINSTALL_KEY, "DisplayVersion") == SECOND, 60,
                   what="the uninstall entry naming the version that runs")
        # It checks the feed again and does not take the version it set aside.
        w.wait_for(lambda: len(self.server.requests_for("manifest.sig")) > sigs, 120, what="a check of the feed")
        # That check tells the feed's access log, for the operator, which
        # version this install set aside, and nothing that names the player.
        query = urllib.parse.parse_qs(self.server.requests_for("manifest.xml")[-1]["query"] or "")
        self.assertEqual(query.get("v"), [SECOND], query)
        self.assertEqual(query.get("aside"), [BROKEN], query)
        self.assertEqual(query.get("last"), ["setaside"], query)
        self.assertEqual(query.get("os"), ["windows"], query)
        time.sleep(5)
        self.assertEqual(len(self.server.requests_for(setup)), requests_before)
        self.close_client(login)

    def test_5_a_client_killed_after_staging_installs_at_its_next_start_before_any_window(self):
        login, staged = self.start_and_stage(AFTER_KILL, os.environ["KAVO_EXE"])
        code, output = w.run_windows_program("taskkill", ["/F", "/PID", str(login["pid"])])
        self.assertEqual(code, 0, output)
        w.wait_for(lambda: not w.top_windows(login["pid"]), 60, what="the client killed")
        # Killed: nothing ran at its end.
        self.assertNotIn(AFTER_KILL, self.version_folders())
        self.assertTrue(os.path.exists(staged))

        seen, login = self.watch_start(AFTER_KILL)
        # No window of the old version came first: the only login window seen
        # is the new version's, and nothing else of the client showed.
        for windows in seen[:-1]:
            self.assertIsNone(login_window(windows))
            self.assertIsNone(progress_window(windows))
        self.assertFalse(os.path.exists(staged))
        w.wait_for(lambda: self.version_folders() == [AFTER_KILL], 60, what="the old version removed")
        self.close_client(login)

    def test_6_a_version_below_the_minimum_updates_at_start_behind_a_progress_window(self):
        # The running client learns of the required version but cannot fetch
        # its setup, so the next start is one below the minimum with nothing
        # staged.
        self.server.hide_setups = True
        try:
            self.publish(REQUIRED, os.environ["KAVO_EXE"], "--mandatory")
            with open(os.path.join(self.feed, "manifest.xml"), encoding="utf-8") as f:
                self.assertRegex(f.read(), r'<minimumVersion value="%s"/>' % re.escape(REQUIRED))
            setup = self.manifest_setup()
            sigs = len(self.server.requests_for("manifest.sig"))
            self.start_from_menu()
            login = self.wait_for_login()
            w.wait_for(lambda: len(self.server.requests_for("manifest.sig")) > sigs, 120, what="a check of the feed")
            w.wait_for(lambda: self.server.requests_for(setup), 60, what="the setup asked for")
            time.sleep(3)
            self.close_client(login)
        finally:
            self.server.hide_setups = False
        self.assertNotIn(REQUIRED, self.version_folders())

        self.server.slow_setups = True
        try:
            seen, login = self.watch_start(REQUIRED)
        finally:
            self.server.slow_setups = False
        progress = [progress_window(windows) for windows in seen if progress_window(windows)]
        self.assertTrue(progress, "no progress window seen")
        # The progress window belongs to the old version, which never showed
        # its login window: the only one seen is the new version's.
        self.assertNotEqual(progress[0]["pid"], login["pid"])
        for windows in seen[:-1]:
            self.assertIsNone(login_window(windows))
        w.wait_for(lambda: self.version_folders() == [REQUIRED], 60, what="the old version removed")
        self.close_client(login)

    def install_through_update(self, version, feeds=(FEED_URL,)):
        """Publishes `version`; the running client fetches it, installs it as
        it ends, and the next start runs it; returns its login window."""
        login, _ = self.start_and_stage(version, os.environ["KAVO_EXE"], feeds)
        self.close_client(login)
        w.wait_for(lambda: registry_value(UNINSTALL_KEY, "DisplayVersion") == version, 120,
                   what=version + " installed")
        _, login = self.watch_start(version)
        w.wait_for(lambda: self.version_folders() == [version], 60, what="the versions below " + version + " removed")
        return login

    def test_7a_a_pulled_version_is_replaced_by_the_highest_one_below_it(self):
        for version in (KEPT, PULLED):
            self.close_client(self.install_through_update(version))
        # The operator pulls the version the client runs: the manifest offers
        # the one below it again, and the client installs that though it is
        # lower.
        brand.publish(os.environ["KAVO_BRAND_TOOL"], os.path.join(self.work, "brand-" + PULLED),
                      os.path.join(self.keys, "update.key"), self.feed, "--pull", PULLED)
        with open(os.path.join(self.feed, "manifest.xml"), encoding="utf-8") as f:
            manifest = f.read()
        self.assertRegex(manifest, r'<version value="%s"/>' % re.escape(KEPT))
        self.assertRegex(manifest, r'<pulled value="%s"/>' % re.escape(PULLED))
        staged = os.path.join(self.data, "update", self.manifest_setup())
        self.start_from_menu()
        login = self.wait_for_login()
        w.wait_for(lambda: os.path.exists(staged), 120, what=KEPT + " staged in place of the pulled " + PULLED)
        self.close_client(login)
        w.wait_for(lambda: KEPT in self.version_folders(), 120, what=KEPT + " installed again")
        _, login = self.watch_start(KEPT)
        w.wait_for(lambda: self.version_folders() == [KEPT], 60, what="the pulled version removed")
        self.assertIn("aside " + PULLED, self.launch_state())
        w.wait_for(lambda: KEPT.encode("utf-16-le") in self.installed_version_resource(self.entry), 60,
                   what="the entry program replaced by " + KEPT)
        self.close_client(login)

    def test_7b_a_mirror_serving_a_corrupt_setup_does_not_stop_the_download_from_the_next_feed(self):
        mirror = FeedServer(self.feed, port=MIRROR_PORT)
        mirror.corrupt_setups = True
        try:
            # The manifest names the mirror first.
            login = self.install_through_update(MIRRORED, feeds=(MIRROR_URL, FEED_URL))
            setup = self.manifest_setup()
            self.assertTrue(mirror.requests_for(setup), "the mirror was not asked for the setup")
            self.assertTrue(self.server.requests_for(setup), "the next feed was not asked for the setup")
            self.close_client(login)
        finally:
            mirror.stop()

    def test_7c_a_version_another_account_may_change_is_not_started(self):
        version = self.version_folders()[-1]
        folder = os.path.join(self.root, "versions", version)
        user_only = acl(folder)
        user = re.search(r"\(A;[A-Z]*;FA;;;(S-1-5-21-[\d-]+)\)", user_only).group(1)
        shared = "D:P(A;OICI;FA;;;%s)(A;OICI;0x1301bf;;;WD)" % user
        set_acl(folder, shared)
        self.assertIn("WD", acl_accounts(acl(folder)))
        refusal = "kavo: version %s is not started: another account may change its folder: " \
                  "its access list lets S-1-1-0 write it" % version
        try:
            # With no other version the player is told to reinstall; nothing starts.
            entry = w.WineProcess(self.entry, name="entry")
            try:
                w.wait_for(lambda: w.message_box("提示"), 60, what="the reinstall notice")
                self.assertIsNone(login_window())
                self.assertTrue(w.press("提示", w.IDOK))
                self.assertEqual(entry.wait(60), 0)
                self.assertIn(refusal, entry.output())
            finally:
                entry.kill()
            # With a version below it that only the player may change, that
            # one runs instead.
            lower = os.path.join(self.root, "versions", LOWER)
            shutil.copytree(folder, lower)
            set_acl(lower, user_only)
            code, output = w.run_windows_program(self.entry, timeout=60)
            self.assertEqual(code, 0, output)
            self.assertIn(refusal, output)
            login = self.wait_for_login()
            w.wait_for(lambda: "good " + LOWER in self.launch_state(), 60, what=LOWER + " started")
            self.close_client(login)
        finally:
            set_acl(folder, user_only)
            shutil.rmtree(os.path.join(self.root, "versions", LOWER), ignore_errors=True)
        # The folder the player's alone again: the version runs as before.
        _, login = self.watch_start(version)
        self.close_client(login)

    def test_8_the_uninstaller_removes_every_version_the_shortcuts_and_the_data(self):
        self.assertTrue(os.path.isdir(self.data))
        code, output = w.run_windows_program(os.path.join(self.root, "uninstall.exe"), ["/S"], timeout=120)
        self.assertEqual(code, 0, output)
        # The uninstaller goes on in a copy of itself after the program
        # started here has ended, and takes the data folder after the
        # install folder, and its entry last: each is waited for.
        for path in (self.root, self.data, self.menu_link, self.desktop_link):
            w.wait_for(lambda p=path: not os.path.exists(p), 60, what=path + " to go")
        w.wait_for(lambda: registry_value(UNINSTALL_KEY, "DisplayVersion") is None, 60,
                   what="the uninstall entry to go")


if __name__ == "__main__":
    unittest.main()
