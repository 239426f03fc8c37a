"""A brand made here goes through kavo-brand; under Wine its branded program
holds the brand's resources, its installer installs silently for the user,
the installed program runs with the brand's name and login address, and the
uninstaller takes away every file, shortcut and registry entry it made."""
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile

import wine_e2e as w

sys.path.insert(0, os.path.join(w.SOURCE_DIR, "tests", "brand"))
import brand_fixture as brand  # noqa: E402

UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + brand.PACKAGE


def utf16(text):
    return text.encode("utf-16-le")


def read_resource(exe, number, kind):
    out = os.path.join(w.SCRATCH, "resource.bin")
    code, output = w.run_windows_program(os.environ["KAVO_RESREAD"],
                                         [w.windows_path(exe), str(number), kind,
                                          w.windows_path(out)])
    if code != 0:
        raise AssertionError("resource %d of type %s not found: %s" % (number, kind, output))
    with open(out, "rb") as f:
        return f.read()


def registry_key(key):
    """The key exported as text, or None when it does not exist."""
    out = os.path.join(w.SCRATCH, "key.reg")
    if os.path.exists(out):
        os.unlink(out)
    code, _ = w.run_windows_program("reg", ["export", key, w.windows_path(out), "/y"])
    if code != 0 or not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        return f.read().decode("utf-16")


class BrandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.brand = brand.make(w.SOURCE_DIR, os.path.join(w.SCRATCH, "test-brand"))
        cls.out = os.path.join(w.SCRATCH, "branded")
        shutil.rmtree(cls.out, ignore_errors=True)
        brand.build(os.environ["KAVO_BRAND_TOOL"], cls.brand, cls.out, "--windows",
                    os.environ["KAVO_EXE"], "--no-linux")
        cls.exe = os.path.join(cls.out, brand.NAME + ".exe")
        cls.setup = os.path.join(cls.out, brand.NAME + "-setup.exe")
        home = w.user_dir()
        cls.install_dir = os.path.join(home, "AppData", "Local", "Programs", brand.NAME)
        cls.installed = os.path.join(cls.install_dir, brand.NAME + ".exe")
        cls.desktop_link = os.path.join(home, "Desktop", brand.NAME + ".lnk")
        cls.menu_link = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows",
                                     "Start Menu", "Programs", brand.NAME + ".lnk")

    def brand_file(self, name):
        with open(os.path.join(self.brand, name), "rb") as f:
            return f.read()

    def test_1_the_branded_program_carries_the_brands_resources(self):
        self.assertEqual(read_resource(self.exe, 104, "XML"), self.brand_file("config.xml"))
        self.assertEqual(read_resource(self.exe, 106, "XML"), self.brand_file("operator.xml"))
        archive = os.path.join(w.SCRATCH, "skin.zip")
        with open(archive, "wb") as f:
            f.write(read_resource(self.exe, 101, "ZIPRES"))
        with zipfile.ZipFile(archive) as skin:
            self.assertEqual(skin.read("loginBg.png"), self.brand_file("skin/loginBg.png"))
            self.assertEqual(len(skin.namelist()), len(os.listdir(os.path.join(self.brand, "skin"))))
        group = read_resource(self.exe, 103, "#14")
        count = struct.unpack_from("<H", group, 4)[0]
        sizes = sorted(group[6 + 14 * i] or 256 for i in range(count))
        self.assertEqual(sizes, [16, 32, 48, 256])
        for i in range(count):
            icon_id = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
            size = struct.unpack_from("<I", group, 6 + 14 * i + 8)[0]
            self.assertEqual(len(read_resource(self.exe, icon_id, "#3")), size)
        menu = read_resource(self.exe, 105, "#4")
        self.assertIn(utf16("显示游戏界面"), menu)
        self.assertIn(utf16(brand.NAME), read_resource(self.exe, 1, "#16"))

    def test_2_installer_installs_silently_for_the_user(self):
        code, output = w.run_windows_program(self.setup, ["/S"], timeout=120)
        self.assertEqual(code, 0, output)
        for path in (self.installed, self.desktop_link, self.menu_link,
                     os.path.join(self.install_dir, "uninstall.exe")):
            self.assertTrue(os.path.exists(path), path)
        key = registry_key(UNINSTALL_KEY)
        self.assertIsNotNone(key)
        self.assertIn('"DisplayName"="%s"' % brand.NAME, key)
        self.assertIn('"DisplayVersion"="%s"' % brand.VERSION, key)
        self.assertIn('"Publisher"="%s"' % brand.PUBLISHER, key)
        self.assertIn("uninstall.exe", key)

    def test_3_installed_program_runs_with_the_brands_name_and_address(self):
        server = w.DemoServer()
        client = w.WineProcess(self.installed, name="branded")
        try:
            login = w.wait_for(lambda: w.find_window(title=brand.NAME, cls="KavoClientFrame"), 60,
                               what="the login window titled " + brand.NAME)
            self.assertTrue(login["visible"])
            w.wait_for(lambda: any(p == brand.LOGIN_PATH for p in server.paths()), 60,
                       what="the brand's login page")
            # The program rewrote its shortcut under the same name.
            self.assertTrue(os.path.exists(self.desktop_link))
            # One instance per client name.
            second = w.WineProcess(self.installed, name="second")
            try:
                box = w.wait_for(lambda: w.message_box("提示"), 60, what="the notice")
                self.assertEqual(box["texts"], ["微端已经运行了。"])
                w.press("提示", w.IDOK)
                self.assertEqual(second.wait(60), 0)
            finally:
                second.kill()
        finally:
            # The installed program is the install's entry program: it hands
            # over to the version it runs and ends, so the client is ended
            # by its window's process.
            client.kill()
            running = w.find_window(title=brand.NAME, cls="KavoClientFrame")
            if running:
                w.run_windows_program("taskkill", ["/f", "/pid", str(running["pid"])])
                w.wait_for(lambda: not w.top_windows(running["pid"]), 60, what="the client to end")
            server.stop()

    def test_4_uninstaller_removes_everything(self):
        code, output = w.run_windows_program(os.path.join(self.install_dir, "uninstall.exe"), ["/S"],
                                             timeout=120)
        self.assertEqual(code, 0, output)
        # The uninstaller runs on from a copy of itself: wait for its work.
        w.wait_for(lambda: not os.path.exists(self.install_dir), 60, what="the install folder to go")
        for path in (self.desktop_link, self.menu_link):
            self.assertFalse(os.path.exists(path), path)
        self.assertIsNone(registry_key(UNINSTALL_KEY))


if __name__ == "__main__":
    unittest.main()
