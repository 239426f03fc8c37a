"""The client's own page under Wine, through kavo_client_probe --feed-errors:
a NavigateError of the login page fed to the pane's browser host, then one
with HTTP 503 fed to the game window's, as the WebBrowser control raises
them. Each window's real browser then opens the page from the executable's
resources (res://), which needs no network."""
import os
import tempfile
import unittest

import wine_e2e as w
from test_product import CLIENT_NAME

GAME_ADDRESS = "http://127.0.0.1:18517/game.html?client=1&zone=2"


class RecoveryPageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="recovery.", dir=w.SCRATCH)
        if w.find_window(title=CLIENT_NAME) is not None:
            raise AssertionError("a client is already running in this Wine prefix")
        cls.state_path = os.path.join(cls.scratch, "state.json")
        cls.server = w.DemoServer()
        cls.probe = w.WineProcess(os.environ["KAVO_CLIENT_PROBE"],
                                  [GAME_ADDRESS, w.windows_path(cls.state_path), "--feed-errors"],
                                  name="probe-recovery")

    @classmethod
    def tearDownClass(cls):
        cls.probe.kill()
        cls.server.stop()

    @classmethod
    def state(cls):
        return w.read_json(cls.state_path)

    def test_fed_errors_open_the_page_from_the_resources(self):
        pane = w.wait_for(lambda: (lambda l: l if "netError.html#" in l else None)(
            self.state().get("paneLocation") or ""), 120, what="the own page in the pane")
        self.assertTrue(pane.lower().startswith("res://"), pane)
        self.assertIn("kavo_client_probe.exe/netError.html#reason=noanswer&status=", pane)
        self.assertIn("&url=http%3A%2F%2F127.0.0.1%3A18517%2Flogin.html", pane)
        game = w.wait_for(lambda: (lambda g: g if g and "netError.html#" in g["location"]
                                   else None)(self.state().get("game")), 120,
                          what="the own page in the game window")
        location = game["location"]
        self.assertTrue(location.lower().startswith("res://"), location)
        self.assertIn("netError.html#reason=server&status=503&", location)
        self.assertIn("&url=http%3A%2F%2F127.0.0.1%3A18517%2Fgame.html%3Fclient%3D1%26zone%3D2",
                      location)


if __name__ == "__main__":
    unittest.main()
