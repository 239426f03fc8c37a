"""The game window end to end under Wine, through kavo_client_probe: the
client with an agent that navigates the login pane's real browser to a
keyword address once its event sink is connected and reports what only the
inside can see. From there the tray icon (in Wine's tray window), the toolbar
and the settings popup are driven with the mouse and the keyboard."""
import os
import subprocess
import tempfile
import time
import unittest

import wine_e2e as w
from test_product import CLIENT_NAME, stand_in_browser

GAME_PATH = "/game.html?client=1&zone=2"
GAME_ADDRESS = "http://127.0.0.1:18517" + GAME_PATH
RESTORED_SIZE = (1286, 768)
SETTINGS_SIZE = (58, 54)
WS_POPUP, WS_VISIBLE, WS_MAXIMIZE = 0x80000000, 0x10000000, 0x01000000
# The system keeps this one on every top-level window whatever is set.
WS_CLIPSIBLINGS = 0x04000000
RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def reg_query_run_value():
    """`wine reg query` of the Run key's TEST value in the 64-bit view."""
    code, output = w.run_windows_program("reg", ["query", RUN_KEY, "/v", "TEST", "/reg:64"])
    return output if code == 0 else None


class GameWindowTest(unittest.TestCase):
    """One running client, examined in order; the last step ends it."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="game.", dir=w.SCRATCH)
        cls.opened = os.path.join(cls.scratch, "opened.txt")
        stand_in_browser(os.path.join(cls.scratch, "bin"), cls.opened)
        env = {"PATH": os.path.join(cls.scratch, "bin") + os.pathsep + os.environ["PATH"]}
        w.run_windows_program("reg", ["delete", RUN_KEY, "/v", "TEST", "/f", "/reg:64"])
        if w.find_window(title=CLIENT_NAME) is not None:
            raise AssertionError("a client is already running in this Wine prefix")
        cls.screen = w.winquery("screen")[0]
        cls.state_path = os.path.join(cls.scratch, "state.json")
        cls.server = w.DemoServer()
        cls.probe = w.WineProcess(os.environ["KAVO_CLIENT_PROBE"],
                                  [GAME_ADDRESS, w.windows_path(cls.state_path)], env=env,
                                  name="probe")
        cls.game = w.wait_for(lambda: (cls.state().get("game") or None), 120,
                              what="the game window")

    @classmethod
    def tearDownClass(cls):
        cls.probe.kill()
        cls.server.stop()

    @classmethod
    def state(cls):
        return w.read_json(cls.state_path)

    def window(self, hwnd):
        return next((x for x in w.top_windows() if x["hwnd"] == hwnd), None)

    def game_window(self):
        return self.window(self.game["hwnd"])

    def controls(self):
        return self.state()["game"]["controls"]

    def click_control(self, name, window=None, controls=None):
        """Clicks the middle of a control of the game window (or another)."""
        window = window or self.game_window()
        controls = controls or self.controls()
        x, y = centre(controls[name]["rect"])
        w.click(window["rect"][0] + x, window["rect"][1] + y)

    def opened_addresses(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().split()

    def wait_game(self, predicate, what):
        return w.wait_for(lambda: (lambda g: g if g and predicate(g) else None)(
            self.game_window()), 30, what=what)

    def tray_icon_point(self):
        """The middle of the first icon in Wine's tray window, raised above the game."""
        tray = w.find_window(cls="__winex11_standalone_tray", visible=True)
        self.assertIsNotNone(tray, "Wine's tray window")
        w.xdotool("search", "--name", "^Wine System Tray$", "windowraise")
        time.sleep(0.3)
        rect, client = tray["rect"], tray["client"]
        border = (rect[2] - rect[0] - client[0]) // 2
        top = rect[3] - border - client[1]
        return rect[0] + border + client[1] // 2, top + client[1] // 2

    def test_1_keyword_navigation_opens_the_game_window_maximised(self):
        self.assertEqual(self.game["startUrl"], GAME_ADDRESS)
        work = self.screen["work"]
        game = self.wait_game(lambda g: g["zoomed"] and g["rect"] == work,
                              "the game window maximised over the work area")
        self.assertTrue(game["visible"])
        self.assertEqual(game["title"], "KavoClientFrame")
        login = w.find_window(title=CLIENT_NAME)
        pane = w.find_window(title="KavoWindow")
        self.assertFalse(login["visible"])
        self.assertFalse(pane["visible"])
        # The pane stayed on its page: its navigation was cancelled...
        self.assertTrue(self.state()["paneLocation"].endswith("/login.html"))
        # ...so the only request for the address is the game window's own.
        w.wait_for(lambda: GAME_PATH in self.server.paths(), 60,
                   what="the game window's request")
        time.sleep(2)
        self.assertEqual(self.server.paths().count(GAME_PATH), 1)
        controls = self.controls()
        self.assertTrue(controls["restorebtn"]["visible"])
        self.assertFalse(controls["maxbtn"]["visible"])

    def test_2_hidden_window_comes_back_from_the_tray_icon(self):
        self.click_control("hidebtn")
        self.wait_game(lambda g: not g["visible"], "the game window to hide")
        w.click(*self.tray_icon_point())
        game = self.wait_game(lambda g: g["visible"], "the game window to come back")
        self.assertTrue(game["zoomed"])

    def test_3_restore_and_maximise_buttons_swap(self):
        self.click_control("restorebtn")
        game = self.wait_game(lambda g: not g["zoomed"], "the game window to restore")
        rect = game["rect"]
        self.assertEqual((rect[2] - rect[0], rect[3] - rect[1]), RESTORED_SIZE)
        # Rounded corners: a complex region over the whole window.
        self.assertEqual(game["region"], 3)
        self.assertEqual(game["regionbox"], [0, 0, RESTORED_SIZE[0], RESTORED_SIZE[1]])
        w.wait_for(lambda: self.controls()["maxbtn"]["visible"], 10, what="maxbtn")
        self.assertFalse(self.controls()["restorebtn"]["visible"])
        self.click_control("maxbtn")
        self.wait_game(lambda g: g["zoomed"] and g["rect"] == self.screen["work"],
                       "the game window to maximise")
        w.wait_for(lambda: self.controls()["restorebtn"]["visible"], 10, what="restorebtn")
        self.assertFalse(self.controls()["maxbtn"]["visible"])

    def test_4_toolbar_links_open_their_addresses(self):
        order = [("guanfangbtn", "KAVO_OFFICIAL_URL"), ("chargebtn", "KAVO_RECHARGE_URL"),
                 ("luntanbtn", "KAVO_FORUM_URL"), ("kefubtn", "KAVO_SUPPORT_URL")]
        before = len(self.opened_addresses())
        for count, (name, _) in enumerate(order, 1):
            self.click_control(name)
            w.wait_for(lambda: len(self.opened_addresses()) >= before + count, 30,
                       what="the address of " + name)
        self.assertEqual(self.opened_addresses()[before:],
                         [os.environ[var] for _, var in order])

    def settings(self):
        return self.state()["game"].get("settings")

    def test_5_settings_popup_opens_below_the_settings_button(self):
        self.click_control("setbtn")
        settings = w.wait_for(self.settings, 30, what="the settings popup")
        popup = w.wait_for(lambda: (lambda p: p if p and p["visible"] else None)(
            self.window(settings["hwnd"])), 30, what="the popup shown")
        game = self.game_window()
        button = self.controls()["setbtn"]["rect"]
        left, top = game["rect"][0] + button[2], game["rect"][1] + button[3]
        self.assertEqual(popup["rect"], [left, top, left + SETTINGS_SIZE[0],
                                         top + SETTINGS_SIZE[1]])
        self.assertEqual(popup["owner"], self.game["hwnd"])
        self.assertEqual(popup["class"], "ColorSkinWindow")

    def popup(self):
        return self.window(self.settings()["hwnd"])

    def click_setting(self, name):
        self.click_control(name, self.popup(), self.settings()["controls"])

    def test_6_start_with_windows_writes_the_run_value(self):
        first = self.popup()["rect"]
        self.click_setting("kaijiqidong")
        w.wait_for(lambda: not self.popup()["visible"], 30, what="the popup to hide")
        output = w.wait_for(reg_query_run_value, 30, what="the Run value")
        exe = w.windows_path(os.environ["KAVO_CLIENT_PROBE"])
        self.assertIn("REG_SZ", output)
        self.assertIn(exe.lower(), output.lower())
        # Shown again where it was.
        self.click_control("setbtn")
        popup = w.wait_for(lambda: (lambda p: p if p["visible"] else None)(self.popup()), 30,
                           what="the popup again")
        self.assertEqual(popup["rect"], first)

    def test_7_full_screen_toggles_from_the_popup_and_with_f8(self):
        self.click_setting("quanping")
        screen = self.screen["screen"]
        game = self.wait_game(lambda g: g["style"] & WS_POPUP, "full screen")
        self.assertEqual(game["style"] & ~WS_CLIPSIBLINGS, WS_POPUP | WS_VISIBLE)
        self.assertEqual(game["rect"], [0, 0, screen[0], screen[1]])
        w.wait_for(lambda: not self.popup()["visible"], 30, what="the popup to hide")
        # A press on a toolbar button gives the window the keyboard focus;
        # F8 then leaves full screen.
        self.click_control("refreshbtn")
        time.sleep(0.5)
        w.xdotool("key", "F8")
        work = self.screen["work"]
        game = self.wait_game(lambda g: not g["style"] & WS_POPUP, "F8 to leave full screen")
        self.assertEqual(game["style"] & ~WS_CLIPSIBLINGS, WS_MAXIMIZE | WS_VISIBLE)
        self.assertEqual(game["rect"], [0, 0, work[2], work[3]])

    def test_8_clearing_the_cache_hides_the_popup(self):
        self.click_control("setbtn")
        w.wait_for(lambda: self.popup()["visible"], 30, what="the popup")
        self.click_setting("qinglihuancun")
        w.wait_for(lambda: not self.popup()["visible"], 30, what="the popup to hide")
        self.assertTrue(self.probe.running())

    def test_8b_alt_f4_asks_the_same_question(self):
        self.click_control("refreshbtn")  # the game window takes the focus
        time.sleep(0.5)
        w.xdotool("key", "alt+F4")
        box = w.wait_for(lambda: w.message_box("提示"), 30, what="the exit question")
        self.assertEqual(box["texts"], ["正在游戏是否退出？"])
        self.assertTrue(w.press("提示", w.IDNO))
        w.wait_for(lambda: w.message_box("提示") is None, 30, what="the box to close")
        time.sleep(1)
        self.assertTrue(self.probe.running())
        self.assertTrue(self.game_window()["visible"])

    def test_8c_f9_saves_the_page_in_the_pictures_folder(self):
        folder = os.path.join(w.user_dir(), "Pictures", CLIENT_NAME)
        before = set(os.listdir(folder)) if os.path.isdir(folder) else set()
        self.click_control("refreshbtn")  # the game window takes the focus
        time.sleep(0.5)
        w.xdotool("key", "F9")
        new = w.wait_for(lambda: os.path.isdir(folder) and
                         [f for f in os.listdir(folder) if f not in before and f.endswith(".png")],
                         30, what="a screenshot in " + folder)
        width, height, _ = w.read_png_rgba(os.path.join(folder, new[0]))
        page = self.controls()["WebBrowser"]["rect"]
        self.assertEqual((width, height), (page[2] - page[0], page[3] - page[1]))
        self.assertTrue(self.probe.running())

    def test_8d_the_boss_key_hides_everything_and_brings_it_back(self):
        # Pressed while another program has the focus. (Wine sees keys only
        # in its own windows: the other program is a Windows one.)
        other = w.WineProcess("notepad", name="notepad")
        try:
            note = w.wait_for(lambda: w.x_windows("Notepad"), 60, what="Notepad's window")[0]

            def press_in_other_program():
                w.xdotool("windowactivate", "--sync", note)
                time.sleep(0.5)
                w.xdotool("key", "ctrl+alt+z")

            self.assertIsNotNone(w.find_window(cls="__winex11_standalone_tray", visible=True))
            press_in_other_program()
            self.wait_game(lambda g: not g["visible"], "the boss key to hide the game window")
            w.wait_for(lambda: w.find_window(cls="__winex11_standalone_tray", visible=True) is None,
                       30, what="the tray icon to go")
            press_in_other_program()
            self.wait_game(lambda g: g["visible"], "the boss key to bring the game window back")
            w.wait_for(lambda: w.find_window(cls="__winex11_standalone_tray", visible=True),
                       30, what="the tray icon back")
            self.assertTrue(self.probe.running())
        finally:
            other.kill()

    def test_8e_the_shipped_brand_sets_the_system_browsers_document_mode(self):
        # The shipped brand asks for 11001: its pages show as in the
        # system's browser, under the program's own file name.
        code, output = w.run_windows_program("reg", [
            "query", r"HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl"
            r"\FEATURE_BROWSER_EMULATION", "/v", "kavo_client_probe.exe"])
        self.assertEqual(code, 0, output)
        self.assertIn("0x2af9", output)

    def open_tray_menu_and_exit(self):
        x, y = self.tray_icon_point()
        w.click(x, y, button=3)
        menu = w.wait_for(lambda: w.find_window(cls="#32768", visible=True), 30,
                          what="the tray menu")
        self.assertEqual(menu["owner"], self.game["hwnd"])
        rect = menu["rect"]
        # The second of the two items: 退出游戏.
        w.click((rect[0] + rect[2]) // 2, rect[1] + (rect[3] - rect[1]) * 3 // 4)
        return w.wait_for(lambda: w.message_box("提示"), 30, what="the exit question")

    def test_9_tray_exit_asks_and_yes_ends_the_client(self):
        box = self.open_tray_menu_and_exit()
        self.assertEqual(box["texts"], ["正在游戏是否退出？"])
        self.assertEqual(box["owner"], self.game["hwnd"])
        self.assertTrue(w.press("提示", w.IDNO))
        w.wait_for(lambda: w.message_box("提示") is None, 30, what="the box to close")
        time.sleep(1)
        self.assertTrue(self.probe.running())
        self.assertTrue(self.game_window()["visible"])

        self.open_tray_menu_and_exit()
        self.assertTrue(w.press("提示", w.IDYES))
        self.assertEqual(self.probe.wait(60), 0)
        self.assertIsNone(self.game_window())
        self.assertIsNone(w.find_window(cls="__winex11_standalone_tray", visible=True))


if __name__ == "__main__":
    unittest.main()
