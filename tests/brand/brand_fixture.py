"""A brand made for the end-to-end tests: the demo brand with another client
name (non-ASCII), another login address on the demo site, a recoloured skin
and another icon. Used by the Linux and the Windows end-to-end tests."""
import os
import re
import shutil
import subprocess

NAME = "港湾棋局·Ünï"
PACKAGE = "harbour-chess"
VERSION = "2.3.1"
PUBLISHER = "Harbour Games Ltd"
LOGIN_PATH = "/login.html?brand=harbour"
BRAND_FILES = ("config.xml", "operator.xml", "app.ico", "app.png", "tray_menu.xml")


def _edit(path, pattern, replacement):
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    changed, count = re.subn(pattern, replacement, text, count=1)
    if count != 1:
        raise AssertionError("%s: %s not found" % (path, pattern))
    with open(path, "w", encoding="utf-8") as f:
        f.write(changed)


def make(source, dest):
    """Writes the test brand into `dest` (made afresh) and returns it."""
    demo = os.path.join(source, "resources")
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    for name in BRAND_FILES:
        shutil.copy(os.path.join(demo, name), dest)
    shutil.copytree(os.path.join(demo, "skin"), os.path.join(dest, "skin"))
    config = os.path.join(dest, "config.xml")
    _edit(config, r'<clientName value="[^"]*"', '<clientName value="%s"' % NAME)
    _edit(config, r'(<loginURL value="http://[^/"]+)/login\.html"',
          lambda m: m.group(1) + LOGIN_PATH.replace("&", "&amp;") + '"')
    operator = os.path.join(dest, "operator.xml")
    _edit(operator, r'<package\s+value="[^"]*"', '<package value="%s"' % PACKAGE)
    _edit(operator, r'<version\s+value="[^"]*"', '<version value="%s"' % VERSION)
    _edit(operator, r'<publisher\s+value="[^"]*"', '<publisher value="%s"' % PUBLISHER)
    _edit(operator, r'<contact\s+value="[^"]*"', '<contact value="support@harbour-games.example.org"')
    # The artwork in other colours: the hue turned, its transparency kept.
    art = os.path.join(dest, "skin", "loginBg.png")
    subprocess.run(["convert", art, "-modulate", "100,100,40", "PNG32:" + art], check=True)
    # Another icon: a teal disc, at every size Windows asks for, and 256 px for Linux.
    disc = os.path.join(dest, "disc.png")
    subprocess.run(["convert", "-size", "256x256", "xc:none", "-fill", "#138a8a", "-draw",
                    "circle 128,128 128,8", "PNG32:" + disc], check=True)
    subprocess.run(["convert", disc, "-define", "icon:auto-resize=256,48,32,16",
                    os.path.join(dest, "app.ico")], check=True)
    os.replace(disc, os.path.join(dest, "app.png"))
    return dest


def build(tool, brand, out, *options):
    """Runs kavo-brand build; its output, or an AssertionError with it."""
    r = subprocess.run([tool, "build", brand, "-o", out] + list(options), capture_output=True,
                       text=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError("kavo-brand build failed:\n" + r.stdout + r.stderr)
    return r.stdout + r.stderr


def publish(tool, brand, key, feed, *options, env=None):
    """Runs kavo-brand publish into `feed` (with --first while it holds no
    manifest yet, as an operator starts a feed); its output, or an
    AssertionError with it."""
    first = [] if os.path.exists(os.path.join(feed, "manifest.xml")) else ["--first"]
    r = subprocess.run([tool, "publish", brand, "--key", key, "-o", feed] + first + list(options),
                       capture_output=True, text=True, timeout=300, env=env, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        raise AssertionError("kavo-brand publish failed:\n" + r.stdout + r.stderr)
    return r.stdout + r.stderr
