"""kavo.exe at 200 % under Wine: a Wine prefix of its own set to 192 DPI and
a 3840 x 2160 virtual display of its own. Wine reports the DPI but never
rescales a window itself, so what shows is the client's own scaling: the
login window at twice its logical size, centred, its pane over the scaled
rectangle, and the close button answering at its scaled place."""
import os
import shutil
import subprocess
import tempfile
import unittest

import wine_e2e as w
from test_product import BUTTONS, CLIENT_NAME, LOGIN_SIZE, PANE_RECT, centre, login_window, \
    pane_window

SCALE = 2
SCREEN = (3840, 2160)


def free_display():
    number = 120
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists(
            "/tmp/.X%d-lock" % number):
        number += 1
    return number


def run_quietly(args, env, log):
    """Runs a Wine tool to its end with its output in the log file."""
    with open(log, "ab") as out:
        subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.STDOUT, timeout=300, check=False)


class ScaledLoginTest(unittest.TestCase):
    """One client at 192 DPI, examined in order; the last step closes it."""

    @classmethod
    def setUpClass(cls):
        cls.saved_env = {k: os.environ.get(k) for k in ("DISPLAY", "WINEPREFIX")}
        cls.scratch = tempfile.mkdtemp(prefix="scale.", dir=w.SCRATCH)
        cls.xvfb = None
        cls.client = None
        cls.server = None
        try:
            cls._start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _start(cls):
        display = free_display()
        cls.xvfb = subprocess.Popen(
            ["Xvfb", ":%d" % display, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        w.wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % display), 20,
                   what="the virtual display")
        os.environ["DISPLAY"] = ":%d" % display
        os.environ["WINEPREFIX"] = os.path.join(cls.scratch, "prefix")
        env = dict(os.environ)
        log = os.path.join(cls.scratch, "prefix.log")
        run_quietly(["wineboot", "-i"], env, log)
        run_quietly(["wineserver", "-w"], env, log)
        for key, name, kind, value in (
                (r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N"),
                (r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", str(96 * SCALE))):
            run_quietly(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"],
                        env, log)
        run_quietly(["wineserver", "-w"], env, log)
        cls.server = w.DemoServer()
        cls.client = w.WineProcess(os.environ["KAVO_EXE"], name="kavo-scaled")
        cls.login = w.wait_for(cls._painted_login, 90, what="the login window")
        cls.pid = cls.login["pid"]

    @staticmethod
    def _painted_login():
        win = login_window()
        return win if win and win["visible"] and win["exstyle"] & 0x80000 else None

    @classmethod
    def tearDownClass(cls):
        if cls.client:
            cls.client.kill()
        if cls.server:
            cls.server.stop()
        if os.environ.get("WINEPREFIX", "").startswith(cls.scratch):
            subprocess.run(["wineserver", "-k"], env=dict(os.environ), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if cls.xvfb:
            cls.xvfb.terminate()
            cls.xvfb.wait(timeout=30)
        for key, value in cls.saved_env.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def scaled(self, rect):
        left, top = self.login["rect"][:2]
        return [left + SCALE * rect[0], top + SCALE * rect[1], left + SCALE * rect[2],
                top + SCALE * rect[3]]

    def test_1_login_window_is_twice_its_logical_size_and_centred(self):
        rect = self.login["rect"]
        device = (SCALE * LOGIN_SIZE[0], SCALE * LOGIN_SIZE[1])
        self.assertEqual(device, (2316, 1460))
        self.assertEqual((rect[2] - rect[0], rect[3] - rect[1]), device)
        self.assertEqual(tuple(self.login["client"]), device)
        self.assertEqual((rect[0], rect[1]), ((SCREEN[0] - device[0]) // 2,
                                              (SCREEN[1] - device[1]) // 2))
        # The X window is cut to the visible pixels of the double-size artwork.
        # (Wine may replace the X window while the window settles: look again
        # until the shape has arrived.)
        def shape():
            found = [w.shape_extents(xid) for xid in w.x_windows("^%s$" % CLIENT_NAME)]
            return next((extents for extents in found if extents), None)
        artwork = os.path.join(w.SOURCE_DIR, "resources", "skin", "loginBg@2x.png")
        expected = w.alpha_bounds(artwork)
        try:
            w.wait_for(lambda: shape() == expected, 30, what="the artwork's shape")
        except AssertionError:
            self.assertEqual(shape(), expected)

    def test_2_pane_sits_over_its_scaled_rectangle(self):
        pane = w.wait_for(lambda: pane_window(self.pid), 30, what="the pane")
        self.assertEqual(pane["rect"], self.scaled(PANE_RECT))
        self.assertEqual(pane["owner"], self.login["hwnd"])

    def test_3_close_at_its_scaled_centre_asks_and_no_keeps_it(self):
        left, top = self.login["rect"][:2]
        x, y = centre(BUTTONS["closebtn"])
        w.click(left + SCALE * x, top + SCALE * y)
        box = w.wait_for(lambda: w.message_box("提示"), 30, what="the close question")
        self.assertEqual(box["texts"], ["此操作将退出游戏，是否继续？"])
        self.assertEqual(box["owner"], self.login["hwnd"])
        self.assertTrue(w.press("提示", w.IDNO))
        w.wait_for(lambda: w.message_box("提示") is None, 30, what="the box to close")
        self.assertTrue(self.client.running())

    def test_4_dpi_change_takes_the_suggested_rectangle(self):
        # As if the window had moved to a 96-DPI monitor: the system suggests
        # the logical size in the new device pixels.
        suggested = [100, 80, 100 + LOGIN_SIZE[0], 80 + LOGIN_SIZE[1]]
        self.assertIsNotNone(w.winquery("dpichanged", str(self.login["hwnd"]), "96",
                                        *[str(v) for v in suggested]))
        login = w.wait_for(lambda: (lambda win: win if win["rect"] == suggested else None)(
            login_window(self.pid)), 30, what="the login window at the suggested rectangle")
        self.assertEqual(tuple(login["client"]), LOGIN_SIZE)
        # The pane, at its owner's scale, follows to its plain rectangle.
        plain = [suggested[0] + PANE_RECT[0], suggested[1] + PANE_RECT[1],
                 suggested[0] + PANE_RECT[2], suggested[1] + PANE_RECT[3]]
        w.wait_for(lambda: (pane_window(self.pid) or {}).get("rect") == plain, 30,
                   what="the pane at %s" % plain)
        # Drawn again at 100 %: the shape is the plain artwork's.
        artwork = os.path.join(w.SOURCE_DIR, "resources", "skin", "loginBg.png")
        expected = w.alpha_bounds(artwork)

        def shape():
            found = [w.shape_extents(xid) for xid in w.x_windows("^%s$" % CLIENT_NAME)]
            return next((extents for extents in found if extents), None)
        try:
            w.wait_for(lambda: shape() == expected, 30, what="the plain artwork's shape")
        except AssertionError:
            self.assertEqual(shape(), expected)
        type(self).login = login

    def test_5_close_at_its_new_centre_asks_and_yes_ends_with_0(self):
        left, top = self.login["rect"][:2]
        x, y = centre(BUTTONS["closebtn"])
        w.click(left + x, top + y)
        w.wait_for(lambda: w.message_box("提示"), 30, what="the close question")
        self.assertTrue(w.press("提示", w.IDYES))
        self.assertEqual(self.client.wait(60), 0)


if __name__ == "__main__":
    unittest.main()
