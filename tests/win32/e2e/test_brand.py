"""A brand made here goes through kavo-brand, signed with a code-signing
certificate made here; under Wine its branded program holds the brand's
resources, its installer installs silently for the user, the installed
program runs with the brand's name and login address, and the uninstaller
takes away every file, shortcut and registry entry it made. The program,
the setup and the uninstaller carry valid signatures naming the publisher,
and signing changes none of the program's resources."""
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
import signing_fixture as signing  # noqa: E402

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


FEATURE_CONTROL = r"HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl" + "\\"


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
        # The brand asks for the engine's current document mode.
        operator = os.path.join(cls.brand, "operator.xml")
        with open(operator, encoding="utf-8") as f:
            text = f.read()
        with open(operator, "w", encoding="utf-8") as f:
            f.write(text.replace("</operator>", '\t<documentMode value="11001"/>\n</operator>'))
        w.run_windows_program("reg", ["delete", FEATURE_CONTROL + "FEATURE_BROWSER_EMULATION",
                                      "/f"])
        keys = os.path.join(w.SCRATCH, "signing")
        shutil.rmtree(keys, ignore_errors=True)
        cls.ca = signing.make_ca(keys)
        cls.pfx, cls.password_file = signing.make_signer(cls.ca, keys, "publisher", brand.PUBLISHER,
                                                         "pass phrase with spaces")
        cls.out = os.path.join(w.SCRATCH, "branded")
        cls.unsigned_out = os.path.join(w.SCRATCH, "branded-unsigned")
        for out in (cls.out, cls.unsigned_out):
            shutil.rmtree(out, ignore_errors=True)
        tool = os.environ["KAVO_BRAND_TOOL"]
        cls.signed_log = brand.build(tool, cls.brand, cls.out, "--windows", os.environ["KAVO_EXE"],
                                     "--no-linux", "--sign", cls.pfx, "--sign-password-file",
                                     cls.password_file)
        brand.build(tool, cls.brand, cls.unsigned_out, "--windows", os.environ["KAVO_EXE"],
                    "--no-linux")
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

    def test_1_signatures_name_the_publisher_and_change_no_resource(self):
        self.assertNotIn("warning", self.signed_log)
        for path in (self.exe, self.setup):
            ok, output = signing.verify(path, self.ca[0])
            self.assertTrue(ok, output)
            self.assertIn("Subject: /CN=%s/O=%s" % (brand.PUBLISHER, brand.PUBLISHER), output)
            self.assertIn("sha256", output.lower())
        unsigned = os.path.join(self.unsigned_out, brand.NAME + ".exe")
        self.assertFalse(signing.verify(unsigned, self.ca[0])[0])
        for number, kind in ((1, "#16"), (104, "XML"), (106, "XML"), (101, "ZIPRES")):
            with self.subTest(resource=number):
                self.assertEqual(read_resource(self.exe, number, kind), read_resource(unsigned, number, kind))

    def test_1_a_wrong_password_signs_nothing(self):
        wrong = os.path.join(w.SCRATCH, "wrong.pass")
        with open(wrong, "w") as f:
            f.write("not the pass phrase\n")
        out = os.path.join(w.SCRATCH, "branded-wrong")
        shutil.rmtree(out, ignore_errors=True)
        r = subprocess.run([os.environ["KAVO_BRAND_TOOL"], "build", self.brand, "-o", out, "--windows",
                            os.environ["KAVO_EXE"], "--no-linux", "--sign", self.pfx,
                            "--sign-password-file", wrong], capture_output=True, text=True, timeout=300)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("osslsigncode could not sign", r.stderr)
        # No unsigned program or setup is left where a signed one was asked
        # for: the failed build leaves no output folder at all.
        self.assertFalse(os.path.exists(out), os.listdir(out) if os.path.isdir(out) else out)

    def test_1_the_feed_records_who_signed_the_setup(self):
        # The brand with an update key and feed, built signed and unsigned and
        # published from each build: publish takes only programs that carry
        # the brand's own update key.
        tool = os.environ["KAVO_BRAND_TOOL"]
        keys = os.path.join(w.SCRATCH, "fed-keys")
        shutil.rmtree(keys, ignore_errors=True)
        subprocess.run([tool, "keygen", "-o", keys], check=True, capture_output=True)
        fed = os.path.join(w.SCRATCH, "fed-brand")
        shutil.rmtree(fed, ignore_errors=True)
        shutil.copytree(self.brand, fed)
        shutil.copy(os.path.join(keys, "update.pub"), fed)
        operator = os.path.join(fed, "operator.xml")
        with open(operator, encoding="utf-8") as f:
            text = f.read()
        end = text.rindex("</")
        with open(operator, "w", encoding="utf-8") as f:
            f.write(text[:end] + '\t<updateFeed value="https://feed.example.org/"/>\n' + text[end:])
        signer = 'signer="O=%s,CN=%s"' % (brand.PUBLISHER, brand.PUBLISHER)
        signer_key = 'signerKey="%s"' % signing.public_key_sha256(os.path.splitext(self.pfx)[0] + ".pem")
        for signed, sign_options in ((True, ["--sign", self.pfx, "--sign-password-file", self.password_file]),
                                     (False, [])):
            with self.subTest(signed=signed):
                out, feed = os.path.join(w.SCRATCH, "fed-out"), os.path.join(w.SCRATCH, "fed-feed")
                for folder in (out, feed):
                    shutil.rmtree(folder, ignore_errors=True)
                brand.build(tool, fed, out, "--windows", os.environ["KAVO_EXE"], "--no-linux", *sign_options)
                brand.publish(tool, fed, os.path.join(keys, "update.key"), feed, "--from", out)
                with open(os.path.join(feed, "manifest.xml"), encoding="utf-8") as f:
                    setup = [line for line in f if "<windowsSetup" in line]
                self.assertEqual(len(setup), 1)
                if signed:
                    self.assertIn(signer, setup[0])
                    self.assertIn(signer_key, setup[0])
                else:
                    self.assertNotIn("signer=", setup[0])
                    self.assertNotIn("signerKey=", setup[0])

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
        # The uninstaller the setup wrote was signed before it was packed.
        ok, output = signing.verify(os.path.join(self.install_dir, "uninstall.exe"), self.ca[0])
        self.assertTrue(ok, output)
        self.assertIn(brand.PUBLISHER, output)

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
            # Its browsers show pages in the mode the brand asked for: the
            # value is the program's own, under its file name.
            emulation = registry_key(FEATURE_CONTROL + "FEATURE_BROWSER_EMULATION") or ""
            self.assertIn('"%s.exe"=dword:00002af9' % brand.NAME, emulation)
            gpu = registry_key(FEATURE_CONTROL + "FEATURE_GPU_RENDERING") or ""
            self.assertIn('"%s.exe"=dword:00000001' % brand.NAME, gpu)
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
            client.kill()
            # The entry program runs the installed version as a process of
            # its own, which outlives it: end that one too, or the uninstaller
            # cannot remove its file.
            w.run_windows_program("taskkill", ["/f", "/im", brand.NAME + ".exe"], timeout=60)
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
