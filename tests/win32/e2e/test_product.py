"""kavo.exe end to end under Wine: the login window and its pane, the desktop
shortcut, the one-instance notice, the link buttons and the close
confirmation, driven through the real executable."""
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

import wine_e2e as w

CLIENT_NAME = "雾港棋局"
LOGIN_SIZE = (1158, 730)
PANE_RECT = (570, 323, 1052, 640)  # loginWebRect of the shipped configuration
# Buttons of the login window (the configuration's rectangles).
BUTTONS = {
    "closebtn": (986, 218, 1036, 268),
    "officialbtn": (565, 276, 685, 318),
    "forumbtn": (687, 276, 807, 318),
    "supportbtn": (809, 276, 929, 318),
    "rechargebtn": (930, 276, 1050, 318),
}
ADDRESSES = {name: os.environ.get(var, "") for name, var in (
    ("officialbtn", "KAVO_OFFICIAL_URL"), ("forumbtn", "KAVO_FORUM_URL"),
    ("supportbtn", "KAVO_SUPPORT_URL"), ("rechargebtn", "KAVO_RECHARGE_URL"))}


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def stand_in_browser(folder, record):
    """An xdg-open that records the addresses it is asked to open."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "xdg-open")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % record)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def login_window(pid=None):
    for win in w.top_windows(pid):
        if win["title"] == CLIENT_NAME and win["class"] == "KavoClientFrame":
            return win
    return None


def painted_login():
    """The login window once the skin has been drawn (layered), and centred by then."""
    win = login_window()
    return win if win and win["visible"] and win["exstyle"] & 0x80000 else None


def pane_window(pid=None):
    for win in w.top_windows(pid):
        if win["title"] == "KavoWindow":
            return win
    return None


class ProductTest(unittest.TestCase):
    """One running client, examined in order; the last step closes it."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="product.", dir=w.SCRATCH)
        cls.opened = os.path.join(cls.scratch, "opened.txt")
        stand_in_browser(os.path.join(cls.scratch, "bin"), cls.opened)
        cls.env = {"PATH": os.path.join(cls.scratch, "bin") + os.pathsep + os.environ["PATH"]}
        cls.desktop = os.path.join(w.user_dir(), "Desktop")
        os.makedirs(cls.desktop, exist_ok=True)
        for name in os.listdir(cls.desktop):
            if name.endswith(".lnk"):
                os.unlink(os.path.join(cls.desktop, name))
        if login_window() is not None:
            raise AssertionError("a client is already running in this Wine prefix")
        cls.server = w.DemoServer()
        cls.client = w.WineProcess(os.environ["KAVO_EXE"], env=cls.env, name="kavo")
        cls.login = w.wait_for(painted_login, 90, what="the login window")
        cls.pid = cls.login["pid"]

    @classmethod
    def tearDownClass(cls):
        cls.client.kill()
        cls.server.stop()

    def opened_addresses(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().split()

    def click_login(self, rect):
        left, top = self.login["rect"][:2]
        x, y = centre(rect)
        w.click(left + x, top + y)

    def test_0_own_page_is_inside_the_executable(self):
        # Resources are stored as they are: the page and its picture, which
        # the browser opens as res://kavo.exe/netError.html, are in the file.
        with open(os.environ["KAVO_EXE"], "rb") as f:
            exe = f.read()
        skin = os.path.join(os.path.dirname(__file__), "..", "..", "..", "resources", "skin")
        for name in ("netError.html", "netError.png"):
            with open(os.path.join(skin, name), "rb") as f:
                self.assertIn(f.read(), exe, name)

    def test_1_login_window_is_centred_at_its_size_with_its_shape(self):
        rect = self.login["rect"]
        self.assertEqual((rect[2] - rect[0], rect[3] - rect[1]), LOGIN_SIZE)
        self.assertEqual(tuple(self.login["client"]), LOGIN_SIZE)
        screen = tuple(int(v) for v in w.xdotool("getdisplaygeometry").split())
        self.assertEqual((rect[0], rect[1]), ((screen[0] - LOGIN_SIZE[0]) // 2,
                                              (screen[1] - LOGIN_SIZE[1]) // 2))
        # Per-pixel transparency: the X window is cut to the artwork's
        # visible pixels.
        xids = w.wait_for(lambda: w.x_windows("^%s$" % CLIENT_NAME), 30,
                          what="the login window on the display")
        self.assertEqual(len(xids), 1)
        artwork = os.path.join(w.SOURCE_DIR, "resources", "skin", "loginBg.png")
        self.assertEqual(w.shape_extents(xids[0]), w.alpha_bounds(artwork))

    def test_2_pane_sits_over_its_rectangle_colour_keyed(self):
        pane = w.wait_for(lambda: pane_window(self.pid), 30, what="the pane")
        left, top = self.login["rect"][:2]
        self.assertEqual(pane["rect"], [left + PANE_RECT[0], top + PANE_RECT[1],
                                        left + PANE_RECT[2], top + PANE_RECT[3]])
        self.assertEqual(pane["owner"], self.login["hwnd"])
        self.assertTrue(pane["visible"])
        self.assertEqual(pane["colorkey"], 0x00FF00)
        self.assertEqual(pane["layeredflags"], 1)  # LWA_COLORKEY

    def test_3_pane_requests_the_login_page(self):
        w.wait_for(lambda: "/login.html" in self.server.paths(), 60,
                   what="the login page request")

    def test_4_desktop_shortcut_targets_the_executable(self):
        link = os.path.join(self.desktop, CLIENT_NAME + ".lnk")
        w.wait_for(lambda: os.path.exists(link), 10, what=link)
        with open(link, "rb") as f:
            data = f.read()
        self.assertEqual(data[:4], b"\x4c\x00\x00\x00")  # a shell link header
        target = w.windows_path(os.environ["KAVO_EXE"])
        # The target path is stored as ANSI and, with a Unicode path list, as UTF-16.
        self.assertTrue(target.encode("utf-16-le") in data or target.encode("ascii") in data,
                        "the link does not name " + target)

    def test_5_second_start_shows_the_notice_and_exits_0(self):
        second = w.WineProcess(os.environ["KAVO_EXE"], env=self.env, name="kavo-second")
        try:
            box = w.wait_for(lambda: w.message_box("提示"), 60, what="the notice")
            self.assertEqual(box["texts"], ["微端已经运行了。"])
            self.assertEqual(box["owner"], 0)
            self.assertTrue(w.press("提示", w.IDOK))
            self.assertEqual(second.wait(60), 0)
            # No window of the second instance ever showed up.
            self.assertEqual([x for x in w.top_windows() if x["title"] == CLIENT_NAME],
                             [login_window(self.pid)])
        finally:
            second.kill()
        self.assertTrue(self.client.running())

    def test_6_link_buttons_open_their_addresses(self):
        order = ["officialbtn", "forumbtn", "supportbtn", "rechargebtn"]
        for count, name in enumerate(order, 1):
            self.click_login(BUTTONS[name])
            w.wait_for(lambda: len(self.opened_addresses()) >= count, 30,
                       what="the address of " + name)
        opened = self.opened_addresses()
        self.assertEqual(opened, [ADDRESSES[name] for name in order])
        self.assertTrue(login_window(self.pid)["visible"])

    def test_6b_dragging_the_artwork_moves_the_pane_with_the_window(self):
        before = login_window(self.pid)["rect"]
        # A point of the round picture, away from the buttons and the pane.
        x, y = before[0] + 420, before[1] + 420
        w.xdotool("mousemove", "--sync", x, y)
        w.xdotool("mousedown", 1)
        for step in range(1, 11):
            time.sleep(0.05)
            w.xdotool("mousemove", "--sync", x + 12 * step, y + 6 * step)
        time.sleep(0.2)
        w.xdotool("mouseup", 1)
        moved = w.wait_for(lambda: (lambda win: win if win["rect"] != before else None)(
            login_window(self.pid)), 30, what="the login window to move")
        # The system's move loop may drop the first motion: no exact delta.
        self.assertGreater(moved["rect"][0], before[0])
        self.assertGreater(moved["rect"][1], before[1])
        left, top = moved["rect"][:2]
        pane = w.wait_for(lambda: (lambda p: p if p["rect"][0] == left + PANE_RECT[0] else None)(
            pane_window(self.pid)), 30, what="the pane to follow")
        self.assertEqual(pane["rect"], [left + PANE_RECT[0], top + PANE_RECT[1],
                                        left + PANE_RECT[2], top + PANE_RECT[3]])
        type(self).login = login_window(self.pid)

    def test_6c_escape_and_return_never_close_the_login_window(self):
        # A press on the artwork activates the window; keys go to it then.
        self.click_login((420, 420, 421, 421))
        w.wait_for(lambda: login_window(self.pid)["foreground"], 30,
                   what="the login window in the foreground")
        for key in ("Escape", "Return"):
            w.xdotool("key", key)
        time.sleep(1.5)
        self.assertTrue(self.client.running())
        self.assertTrue(login_window(self.pid)["visible"])
        self.assertTrue(pane_window(self.pid)["visible"])

    def test_7_close_asks_and_no_keeps_everything(self):
        self.click_login(BUTTONS["closebtn"])
        box = w.wait_for(lambda: w.message_box("提示"), 30, what="the close question")
        self.assertEqual(box["texts"], ["此操作将退出游戏，是否继续？"])
        self.assertEqual(box["buttons"][-2:], [w.IDYES, w.IDNO])
        self.assertEqual(box["owner"], self.login["hwnd"])
        self.assertTrue(w.press("提示", w.IDNO))
        w.wait_for(lambda: w.message_box("提示") is None, 30, what="the box to close")
        time.sleep(1)
        self.assertTrue(self.client.running())
        self.assertTrue(login_window(self.pid)["visible"])
        self.assertTrue(pane_window(self.pid)["visible"])

    def test_8_close_then_yes_ends_with_0(self):
        self.click_login(BUTTONS["closebtn"])
        w.wait_for(lambda: w.message_box("提示"), 30, what="the close question")
        self.assertTrue(w.press("提示", w.IDYES))
        self.assertEqual(self.client.wait(60), 0)
        self.assertIsNone(login_window(self.pid))


if __name__ == "__main__":
    unittest.main()
