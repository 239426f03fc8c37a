#!/usr/bin/env python3
"""End-to-end scenarios of the Linux client against the demo operator site.

Usage: run_e2e.py --kavo BUILD/kavo --source REPO [--artifacts DIR] SCENARIO
Exit status 0 when the scenario holds, 1 when it does not, 77 when the
desktop tools are missing.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse

from session import (ROOT_COLOUR, SKIP, Failure, Session, alpha_of, check, descendants,
                     gi_python, missing_tools, parse_pnm, pixel_of, wait_for)

LOGIN_SIZE = (1158, 730)
PANE_OFFSET = (570, 323)
PANE_SIZE = (482, 317)
GAME_TITLE = "雾港棋局 - 游戏中"
GOLD = (184, 149, 79)     # the login page's button and border colour
PAGE_INPUT = (10, 21, 29)  # the login page's input fields
EXIT_QUESTION = "正在游戏是否退出？"

# Places on the login page (pane coordinates): the news frame's two links.
GUEST_LINK = (56 + 40 + 55, 22 + 240 + 15)
NOTICE_LINK = (56 + 218 + 55, 22 + 240 + 15)
NOTICE_TITLE = "雾港棋局 - 活动公告"
# The login window's buttons (client coordinates, from the configuration).
LOGIN_CLOSE = (1011, 243)
LOGIN_OFFICIAL = (625, 297)


def near(a, b, tolerance=10):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


# ---- steps shared by the scenarios ----------------------------------------------


def start_login(s, *args, **env):
    """Starts the client (arguments as Session.start_client takes them) and
    waits for the login page in its pane."""
    client = s.start_client(*args, **env)
    login = s.window(r"^雾港棋局$", size=LOGIN_SIZE)
    pane = s.window(r"^KavoWindow$", size=PANE_SIZE)
    # The page is up once its input field shows through the colour key.
    wait_for("the login page in the pane",
             lambda: near(s.pixel(pane.x + 100, pane.y + 100), PAGE_INPUT, 6), timeout=40)
    return client, s.refresh(login), s.refresh(pane)


def enter_button(s, pane, scale=1):
    """The centre of the page's "进入游戏" button, found by its colour: the
    rows holding a run of gold as long as the button is wide (the panel's
    gold border lines are longer or one pixel thin)."""
    rows = s.grab(pane.x, pane.y, pane.w, pane.h)
    spans = []
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            if row[x] != GOLD:
                x += 1
                continue
            start = x
            while x < len(row) and row[x] == GOLD:
                x += 1
            if 20 * scale <= x - start <= 200 * scale:
                spans.append((start, x, y))
    check(spans, "no enter button on the login page")
    left, right = min(a for a, _, _ in spans), max(b for _, b, _ in spans)
    top, bottom = min(y for _, _, y in spans), max(y for _, _, y in spans)
    return pane.x + (left + right) // 2, pane.y + (top + bottom) // 2


def enter_game(s, pane, scale=1):
    s.click(*enter_button(s, pane, scale))
    return s.window("^" + re.escape(GAME_TITLE) + "$", timeout=40)


def toolbar(game, name, scale=1):
    """Screen position of a toolbar button: the toolbar is laid out from the
    window's right edge."""
    from_right = {"reenter": 351, "set": 146, "refresh": 103, "hide": 82, "min": 61,
                  "restore": 40, "max": 40, "close": 19}
    return game.x + game.w - from_right[name] * scale, game.y + 16 * scale


def popup_button(popup, index):
    return popup.x + 29, popup.y + 9 + 18 * index


def open_settings(s, game):
    s.click(*toolbar(game, "set"))
    return s.window(r"^colorskin$", size=(58, 54))


def wait_exit(client, timeout=20):
    try:
        code = client.wait(timeout=timeout)
    except Exception:
        raise Failure("the client did not end")
    check(code == 0, "the client ended with exit code %d" % code)


def ask_and_refuse(s, expected):
    box, text = s.message_box()
    check(text == expected, "the box says %r, not %r" % (text, expected))
    s.answer(box, ["alt+n"])


def ask_and_accept(s, expected):
    box, text = s.message_box()
    check(text == expected, "the box says %r, not %r" % (text, expected))
    s.answer(box, ["Return"])


def desktop_exec(path):
    """The program a desktop entry runs."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Exec="):
                value = line[5:].rstrip("\n")
                value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}
                               .get(m.group(1), m.group(1)), value)
                return shlex.split(value.replace("%%", "%"))
    return []


# The client's own page for an address that cannot be reached: its picture's
# red seal stroke and gold ring, and its gold retry button.
SEAL_RED = (168, 50, 42)
RING_GOLD = (200, 148, 66)
RETRY_PAGE_TITLE = "雾港棋局 - "


def retry_page(s, x, y, w, h, rows=None):
    """Whether the own page shows in the rectangle (its picture's seal and
    ring), and the centre of its retry button (None when not found); in
    `rows` when given, pixels grabbed from that rectangle earlier."""
    rows = rows or s.grab(x, y, w, h)
    red = sum(1 for row in rows for p in row if near(p, SEAL_RED, 12))
    gold = sum(1 for row in rows for p in row if near(p, RING_GOLD, 12))
    spans = []
    for ry, row in enumerate(rows):
        rx = 0
        while rx < len(row):
            if not near(row[rx], RING_GOLD, 8):
                rx += 1
                continue
            start = rx
            while rx < len(row) and near(row[rx], RING_GOLD, 8):
                rx += 1
            if rx - start >= 50:
                spans.append((start, rx, ry))
    button = None
    if spans:
        left, right = min(a for a, _, _ in spans), max(b for _, b, _ in spans)
        top, bottom = min(r for _, _, r in spans), max(r for _, _, r in spans)
        button = (x + (left + right) // 2, y + (top + bottom) // 2)
    return red >= 20 and gold >= 60, button


def own_page_button(s, window):
    """Waits for the own page with its button in `window`'s page; the
    button's centre."""
    def shown():
        found, button = retry_page(s, *page_middle(window))
        return button if found and button else None
    return wait_for("the own page in the game window", shown, timeout=20)


def diagnostic(s, client, text, timeout=40):
    """Waits for the client to write a diagnostic line holding `text`."""
    return wait_for("the client to write %r" % text,
                    lambda: [l for l in s.client_log(client).splitlines() if text in l],
                    timeout=timeout)


# ---- scenarios ------------------------------------------------------------------------


def soft_edge_point(alpha, near_point):
    """A pixel of the artwork's soft edge (alpha well between 0 and 128, as
    are its neighbours), the nearest one to near_point."""
    def soft(x, y):
        return all(20 <= alpha[y + dy][x + dx] <= 100 for dx in (-2, 0, 2) for dy in (-2, 0, 2))
    h, w = len(alpha), len(alpha[0])
    points = [(x, y) for y in range(2, h - 2, 2) for x in range(2, w - 2, 2)
              if soft(x, y) and not (PANE_OFFSET[0] - 4 <= x < PANE_OFFSET[0] + PANE_SIZE[0] + 4
                                     and PANE_OFFSET[1] - 4 <= y < PANE_OFFSET[1] + PANE_SIZE[1] + 4)]
    check(points, "the artwork has no soft edge")
    return min(points, key=lambda p: (p[0] - near_point[0]) ** 2 + (p[1] - near_point[1]) ** 2)


def scenario_login(s):
    client, login, pane = start_login(s)
    wa = s.work_area()
    expected = (wa[0] + (wa[2] - LOGIN_SIZE[0]) // 2, wa[1] + (wa[3] - LOGIN_SIZE[1]) // 2)
    check((login.x, login.y) == expected, "login window at %s, not centred at %s"
          % ((login.x, login.y), expected))
    check((pane.x - login.x, pane.y - login.y) == PANE_OFFSET,
          "pane at %s from the login window" % ((pane.x - login.x, pane.y - login.y),))

    # The artwork's transparent pixels show the root; its opaque ones do not.
    alpha = alpha_of(os.path.join(s.source, "resources", "skin", "loginBg.png"))
    shown = s.grab(login.x, login.y, *LOGIN_SIZE)
    wrong = checked = 0
    for y in range(0, LOGIN_SIZE[1], 3):
        for x in range(0, LOGIN_SIZE[0], 3):
            if PANE_OFFSET[0] <= x < PANE_OFFSET[0] + PANE_SIZE[0] and \
                    PANE_OFFSET[1] <= y < PANE_OFFSET[1] + PANE_SIZE[1]:
                continue
            a = alpha[y][x]
            if 100 < a < 160:
                continue
            checked += 1
            wrong += (shown[y][x] == ROOT_COLOUR) != (a <= 100)
    check(wrong <= checked // 200, "%d of %d pixels disagree with the artwork's shape"
          % (wrong, checked))

    # Pure green of the page shows the artwork below it; the rest is the page.
    art = pixel_of(os.path.join(s.source, "resources", "skin", "loginBg.png"),
                   PANE_OFFSET[0] + 10, PANE_OFFSET[1] + 10)
    seen = s.pixel(pane.x + 10, pane.y + 10)
    check(near(seen, art, 8) and seen != (0, 255, 0),
          "the page's green shows %s, the artwork below is %s" % (seen, art))

    # Dragging the artwork moves the window; the pane keeps its place on it.
    grip = (150, 365)
    check(alpha[grip[1]][grip[0]] == 255, "the drag point is not on the artwork")
    s.drag(login.x + grip[0], login.y + grip[1], -120, -80)
    moved, pane2 = s.refresh(login), s.refresh(pane)
    check((moved.x, moved.y) == (login.x - 120, login.y - 80),
          "dragged by (-120, -80) to %s from %s" % ((moved.x, moved.y), (login.x, login.y)))
    check((pane2.x - moved.x, pane2.y - moved.y) == PANE_OFFSET and
          (pane2.w, pane2.h) == PANE_SIZE, "the pane did not follow: %r" % pane2)
    # The pane's green lets the press through to the login window below.
    s.drag(pane2.x + 20, pane2.y + 150, 60, 40)
    moved2, pane3 = s.refresh(login), s.refresh(pane)
    check((moved2.x, moved2.y) == (moved.x + 60, moved.y + 40),
          "a press on the page's green did not reach the login window: %r" % moved2)
    check((pane3.x - moved2.x, pane3.y - moved2.y) == PANE_OFFSET, "the pane did not follow")
    # A press on the artwork's soft edge (not shown without a compositor,
    # the root shows there) takes the window too, as on Windows.
    soft = soft_edge_point(alpha, grip)
    check(s.pixel(moved2.x + soft[0], moved2.y + soft[1]) == ROOT_COLOUR,
          "the soft edge at %s is shown" % (soft,))
    s.drag(moved2.x + soft[0], moved2.y + soft[1], 50, 30)
    moved3 = s.refresh(login)
    check((moved3.x, moved3.y) == (moved2.x + 50, moved2.y + 30),
          "a press on the soft edge at %s (alpha %d) did not drag the window: %r"
          % (soft, alpha[soft[1]][soft[0]], moved3))
    check(s.pixel(moved3.x + soft[0], moved3.y + soft[1]) == ROOT_COLOUR,
          "the soft edge at %s is shown after the drag" % (soft,))
    moved2, pane3 = moved3, s.refresh(pane)

    # The desktop entry starts this very executable.
    entry = os.path.join(s.home, "Desktop", "雾港棋局.desktop")
    check(os.path.exists(entry), "no desktop entry at " + entry)
    check(desktop_exec(entry) == [s.kavo], "the desktop entry runs %r" % desktop_exec(entry))

    # A second start only says so, and ends with 0.
    second = s.start_client()
    box, text = s.message_box()
    check(text == "微端已经运行了。", "the second start says %r" % text)
    s.answer(box, ["Return"])
    wait_exit(second)
    check(client.poll() is None and s.is_mapped(moved2), "the first client did not run on")
    check(len([w for w in s.windows(r"^雾港棋局$") if (w.w, w.h) == LOGIN_SIZE]) == 1,
          "a second login window appeared")

    # The official site goes to the desktop's browser; the page's new window
    # opens in a window of the client, in the page's session, and closing it
    # leaves the login as it was.
    s.click(moved2.x + LOGIN_OFFICIAL[0], moved2.y + LOGIN_OFFICIAL[1])
    wait_for("the official site to be opened", lambda: len(s.opened()) == 1, timeout=10)
    check(re.match(r"^https?://", s.opened()[0]), "opened %r" % s.opened()[0])
    # The client switches GTK's OpenGL off for itself on this desktop (no GPU).
    leaked = sorted(k for k in s.opener_environment() if k.startswith("WEBKIT_") or k == "GDK_GL")
    check(not leaked, "the desktop's browser got the client's own switches %r" % leaked)
    s.click(pane3.x + NOTICE_LINK[0], pane3.y + NOTICE_LINK[1])
    notice = s.window("^" + re.escape(NOTICE_TITLE) + "$", timeout=20)
    check(len(s.opened()) == 1, "the notice went to the desktop's browser: %r" % s.opened())
    s.x(["xdotool", "windowactivate", "--sync", notice.wid])
    s.key("alt+F4")
    wait_for("the notice window to close",
             lambda: not s.windows("^" + re.escape(NOTICE_TITLE) + "$"), timeout=10)
    check(client.poll() is None and s.is_mapped(pane3) and s.is_mapped(moved2),
          "opening addresses changed the windows")

    # The close button asks; No keeps everything, Yes ends the client.
    s.click(moved2.x + LOGIN_CLOSE[0], moved2.y + LOGIN_CLOSE[1])
    ask_and_refuse(s, "此操作将退出游戏，是否继续？")
    time.sleep(0.5)
    check(client.poll() is None and s.is_mapped(moved2), "No ended the client")
    s.click(moved2.x + LOGIN_CLOSE[0], moved2.y + LOGIN_CLOSE[1])
    ask_and_accept(s, "此操作将退出游戏，是否继续？")
    wait_exit(client)


def scenario_game(s):
    client, login, pane = start_login(s)
    game = enter_game(s, pane)
    wa = s.work_area()
    check(game.rect == wa, "the game window is %r, not maximised to %s" % (game, wa))
    check(not s.is_mapped(login) and not s.is_mapped(pane), "login window or pane still shown")
    pages = s.requests("/game.html?client=1&user=player&zone=1")
    check(len(pages) == 1 and "kavo_session=" in pages[0]["cookie"],
          "the game page was requested %d times, cookie %r"
          % (len(pages), pages[0]["cookie"] if pages else [e["path"] for e in s.requests()]))

    # The page has no context menu (once its first navigation completed).
    shown = len(s.x(["xdotool", "search", "--onlyvisible", "--class", "kavo"]).split())
    s.click(game.x + game.w // 2, game.y + game.h // 2, button=3)
    time.sleep(0.7)
    menus = len(s.x(["xdotool", "search", "--onlyvisible", "--class", "kavo"]).split()) - shown
    s.key("Escape")
    check(menus == 0, "a right click in the page opened %d menu windows" % menus)

    # Reload, from both toolbar buttons.
    for button in ("reenter", "refresh"):
        before = len(s.requests("/game.html"))
        s.click(*toolbar(game, button))
        wait_for(button + " to reload the page",
                 lambda: len(s.requests("/game.html")) == before + 1, timeout=15)
    # A reload only revalidates the cached style sheet (304, not fetched again).
    sheets = s.requests("/static/game.css")
    check(sheets[0]["status"] == 200 and all(e["status"] == 304 for e in sheets[1:]),
          "style sheet requests before the clean: %s" % [e["status"] for e in sheets])

    # The cache clean keeps the login: the style sheet is fetched again, with
    # the session and the persistent cookie.
    popup = open_settings(s, game)
    check((popup.x, popup.y) == (game.x + game.w - 127, game.y + 25),
          "the settings popup is at %s" % ((popup.x, popup.y),))
    s.click(*popup_button(popup, 2))
    s.window(r"^colorskin$", mapped=False, timeout=10)
    known = len(s.requests("/static/game.css"))
    s.click(*toolbar(game, "reenter"))
    after = wait_for("the style sheet to be requested again",
                     lambda: s.requests("/static/game.css")[known:], timeout=15)
    check(after[0]["status"] == 200, "after the clean the style sheet came with status %s, "
          "not fetched anew" % after[0]["status"])
    check("kavo_session=" in after[0]["cookie"] and "kavo_user=" in after[0]["cookie"],
          "cookies after the clean: %r" % after[0]["cookie"])

    # Start with the system: a session autostart entry named TEST.
    popup = open_settings(s, game)
    s.click(*popup_button(popup, 1))
    entry = os.path.join(s.system_config, "autostart", "TEST.desktop")
    wait_for("the autostart entry", lambda: os.path.exists(entry), timeout=10)
    check(desktop_exec(entry) == [s.kavo], "the autostart entry runs %r" % desktop_exec(entry))
    s.window(r"^colorskin$", mapped=False, timeout=10)

    # Full screen from the settings popup, both ways.
    for expected in ((0, 0, 1920, 1080), (0, 0, wa[0] + wa[2], wa[1] + wa[3])):
        popup = open_settings(s, game)
        s.click(*popup_button(popup, 0))
        wait_for("the game window at %s" % (expected,),
                 lambda: s.refresh(game).rect == expected, timeout=10)
    # And with F8, once the window has the focus (a press on its toolbar).
    s.click(game.x + 240, game.y + 16)
    for expected in ((0, 0, 1920, 1080), (0, 0, wa[0] + wa[2], wa[1] + wa[3])):
        s.key("F8")
        wait_for("F8 to put the game window at %s" % (expected,),
                 lambda: s.refresh(game).rect == expected, timeout=10)

    # Restore and maximise swap.
    s.click(*toolbar(game, "restore"))
    restored = (wa[0] + (wa[2] - 1286) // 2, wa[1] + (wa[3] - 768) // 2, 1286, 768)
    wait_for("the restored window", lambda: s.refresh(game).rect == restored, timeout=10)
    game = s.refresh(game)
    s.click(*toolbar(game, "max"))
    wait_for("the maximised window", lambda: s.refresh(game).rect == wa, timeout=10)
    game = s.refresh(game)

    # Hide to the tray and back through its icon.
    s.click(*toolbar(game, "hide"))
    wait_for("the game window to hide", lambda: not s.is_mapped(game), timeout=10)
    icons = wait_for("the tray icon", s.tray_icons, timeout=10)
    check(len(icons) == 1, "%d tray icons" % len(icons))
    s.click(*icons[0])
    wait_for("the game window back from the tray",
             lambda: s.is_mapped(game) and s.refresh(game).rect == wa, timeout=10)

    # The close button asks; No keeps everything, Yes ends the client and
    # takes its tray icon along.
    s.click(*toolbar(game, "close"))
    ask_and_refuse(s, EXIT_QUESTION)
    time.sleep(0.5)
    check(client.poll() is None and s.is_mapped(game), "No ended the game")
    s.click(*toolbar(game, "close"))
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)
    check(not s.tray_icons(), "a tray icon stayed behind")


def scenario_exit_alt_f4(s):
    client, login, pane = start_login(s)
    game = enter_game(s, pane)
    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_refuse(s, EXIT_QUESTION)
    time.sleep(0.5)
    check(client.poll() is None and s.is_mapped(game), "No ended the game")
    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)
    check(not s.tray_icons(), "a tray icon stayed behind")


def tray_menu(s, item):
    """Chooses item (0-based) of the tray icon's menu."""
    icons = wait_for("the tray icon", s.tray_icons, timeout=10)
    s.click(*icons[0], button=3)
    time.sleep(0.5)
    s.key(*(["Down"] * (item + 1) + ["Return"]))


def scenario_exit_tray(s):
    client, login, pane = start_login(s)
    game = enter_game(s, pane)
    # "显示游戏界面" brings a hidden window back.
    s.click(*toolbar(game, "hide"))
    wait_for("the game window to hide", lambda: not s.is_mapped(game), timeout=10)
    tray_menu(s, 0)
    wait_for("the game window back from the tray menu", lambda: s.is_mapped(game), timeout=10)
    # "退出游戏" asks before it ends the client.
    tray_menu(s, 1)
    ask_and_refuse(s, EXIT_QUESTION)
    time.sleep(0.5)
    check(client.poll() is None and s.is_mapped(game), "No ended the game")
    tray_menu(s, 1)
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)
    check(not s.tray_icons(), "a tray icon stayed behind")


def sni_item(s):
    """The client's StatusNotifierItem: (bus name, object path, properties)."""
    items = wait_for("the client's item at the host", s.sni_items, timeout=15)
    check(len(items) == 1, "items at the host: %r" % items)
    name, slash, path = items[0].partition("/")
    props = s.gdbus("--dest", name, "--object-path", slash + path, "--method",
                    "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem")
    return name, slash + path, props


def sni_property(props, key):
    m = re.search(r"'%s': <(?:objectpath )?'([^']*)'>" % key, props)
    return m.group(1) if m else None


def sni_menu(s, name, menu_path):
    """The item's menu as the host reads it: [(id, label)]."""
    layout = s.gdbus("--dest", name, "--object-path", menu_path, "--method",
                     "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
    return [(int(i), label) for i, label in
            re.findall(r"<\((\d+), \{[^}]*?'label': <'([^']*)'>", layout)]


def sni_click(s, name, menu_path, item):
    s.gdbus("--dest", name, "--object-path", menu_path, "--method",
            "com.canonical.dbusmenu.Event", str(item), "clicked", "<int32 0>", "0")


def scenario_tray_sni(s):
    """A desktop whose panel shows StatusNotifierItems (and has no X11 tray):
    the icon and its menu reach the panel over the session bus."""
    client, login, pane = start_login(s)
    check(not s.sni_items(), "the login window has an icon at the host")
    game = enter_game(s, pane)
    name, path, props = sni_item(s)
    check(sni_property(props, "Status") == "Active", "the item is not active: " + props)
    check(sni_property(props, "Title") == CLIENT_NAME, "the item's title: " + props)
    folder, picture = sni_property(props, "IconThemePath"), sni_property(props, "IconName")
    file = os.path.join(folder or "", (picture or "") + ".png")
    check(os.path.isfile(file), "the item's picture %r is not there" % file)
    size = s.x(["identify", "-format", "%wx%h %[channels]", file]).split()
    check(size[0] in ("16x16", "22x22", "24x24", "32x32") and "a" in size[1],
          "the item's picture is %r" % size)
    menu_path = sni_property(props, "Menu")
    menu = sni_menu(s, name, menu_path)
    check([label for _, label in menu] == ["显示游戏界面", "退出游戏"], "the menu holds %r" % menu)
    show, leave = (i for i, _ in menu)

    # Hidden, the game comes back through the menu.
    s.click(*toolbar(game, "hide"))
    wait_for("the game window to hide", lambda: not s.is_mapped(game), timeout=10)
    check("Iconic" not in s.x(["xprop", "-id", game.wid, "WM_STATE"]),
          "with a host, hide minimised the window")
    sni_click(s, name, menu_path, show)
    wait_for("the game window back from the menu", lambda: s.is_mapped(game), timeout=10)
    # Leaving asks first; No keeps everything, Yes ends the client and the item.
    sni_click(s, name, menu_path, leave)
    ask_and_refuse(s, EXIT_QUESTION)
    time.sleep(0.5)
    check(client.poll() is None and s.is_mapped(game), "No ended the game")
    sni_click(s, name, menu_path, leave)
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)
    wait_for("the item to leave the host", lambda: not s.sni_items(), timeout=10)
    check(not os.path.exists(folder), "the item's picture folder stayed behind")


def window_state(s, window):
    """The window manager's view: (iconic, hidden)."""
    wm_state = s.x(["xprop", "-id", window.wid, "WM_STATE"])
    net_state = s.x(["xprop", "-id", window.wid, "_NET_WM_STATE"])
    return "Iconic" in wm_state, "_NET_WM_STATE_HIDDEN" in net_state


def scenario_tray_none(s):
    """A desktop with no notification area at all: hiding to the tray would
    lose the game, so the hide button minimises it."""
    client, login, pane = start_login(s)
    game = enter_game(s, pane)
    check(window_state(s, game) == (False, False), "the game window starts minimised")
    s.click(*toolbar(game, "hide"))
    wait_for("the game window to minimise", lambda: window_state(s, game) == (True, True),
             timeout=10)
    # The taskbar's button (here: the window manager asked to activate it)
    # brings it back.
    s.x(["xdotool", "windowactivate", game.wid])
    wait_for("the game window back", lambda: s.is_mapped(game) and
             window_state(s, game) == (False, False), timeout=10)
    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)


def scenario_wayland(s):
    """The login and game flow on a Wayland desktop (weston, headless, with
    XWayland; GTK is told to use Wayland): the client runs on X11 all the
    same. Headless weston takes no input, so the login page's news frame
    follows its guest link by itself (the site's --guest-after), a link the
    page follows as a player's click would."""
    client = s.start_client()
    login = s.window(r"^雾港棋局$", size=LOGIN_SIZE, timeout=60)
    pane = s.window(r"^KavoWindow$", size=PANE_SIZE)
    # Weston's window manager places the pane as a dialog of the login
    # window, where it likes: the pane's own moves are not honoured there.
    print("pane at %s from the login window" % ((pane.x - login.x, pane.y - login.y),))
    wait_for("the login page and its news frame", lambda: s.requests("/news.html"), timeout=40)
    game = s.window("^" + re.escape(GAME_TITLE) + "$", timeout=40)
    check(len(s.requests("/game.html?client=1&user=guest")) == 1, "the game page was not loaded")
    wait_for("the login window and pane to hide",
             lambda: not s.is_mapped(login) and not s.is_mapped(pane), timeout=10)
    game = wait_for("the game window maximised", lambda: (lambda g: g.w >= s.screen[0] * 0.9 and
                    g.h >= s.screen[1] * 0.8 and g)(s.refresh(game)), timeout=10)
    check(client.poll() is None, "the client ended")
    print("game window %r" % game)


def scenario_frame(s):
    client, login, pane = start_login(s)
    # A keyword link inside a frame of the login page opens the game too; the
    # frame itself never loads the address.
    s.click(pane.x + GUEST_LINK[0], pane.y + GUEST_LINK[1])
    game = s.window("^" + re.escape(GAME_TITLE) + "$", timeout=40)
    guest = s.requests("/game.html?client=1&user=guest")
    check(len(guest) == 1, "the guest game page was requested %d times" % len(guest))
    check(not s.is_mapped(login) and not s.is_mapped(pane), "login window or pane still shown")
    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)


def scenario_autostart_denied(s):
    # A system configuration folder nobody can write to: nothing is written
    # and the popup stays, as with a Run key that cannot be opened.
    denied = "/proc/kavo-no-autostart"
    client, _, pane = start_login(s, XDG_CONFIG_DIRS=denied)
    game = enter_game(s, pane)
    popup = open_settings(s, game)
    s.click(*popup_button(popup, 1))
    time.sleep(1.5)
    check(s.is_mapped(popup), "the popup hid although nothing was written")
    check(not os.path.exists(denied), "something was written")
    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)


def leave_game(s, client, game):
    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)


def cookie_expiry(store, name):
    """When the stored cookie of that name expires (None: not stored); the
    store must pass SQLite's own integrity check."""
    import sqlite3
    db = sqlite3.connect("file:%s?mode=ro" % store, uri=True)
    try:
        check(db.execute("PRAGMA integrity_check").fetchone()[0] == "ok",
              "the cookie store is damaged")
        row = db.execute("SELECT expiry FROM moz_cookies WHERE name = ?", (name,)).fetchone()
        return row and row[0]
    finally:
        db.close()


def scenario_full_disk(s):
    """The data folders on a small filesystem of their own (tmpfs, made here
    as root): with room, full, read-only, and with room again. The client
    starts, shows the login page and the game every time, says once why it
    keeps nothing, and the cookies stored before are intact and sent."""
    if os.geteuid() != 0:
        print("skipped: mounting a filesystem needs root")
        return SKIP
    disk = os.path.join(s.scratch, "small-disk")
    os.makedirs(disk)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m,mode=0700", "kavo-e2e", disk],
                   check=True)
    try:
        env = dict(XDG_DATA_HOME=os.path.join(disk, "data"),
                   XDG_CACHE_HOME=os.path.join(disk, "cache"))
        store = os.path.join(disk, "data", "kavo", "cookies.sqlite")
        said = "cannot write to %s/data/kavo, %s/cache/kavo (" % (disk, disk)

        def run(reason):
            """One start: login page, game, exit; what it said about the disk."""
            logins = len(s.requests("/login.html"))
            client, _, pane = start_login(s, **env)
            cookie = s.requests("/login.html")[logins]["cookie"]
            if reason:
                line = diagnostic(s, client, said)[0]
                check(reason in line, "the client said %r" % line)
            game = enter_game(s, pane)
            engine = descendants(client.pid)[1:]
            leave_game(s, client, game)
            # The engine's processes may still hold files there a moment.
            wait_for("the engine's processes to end",
                     lambda: not [p for p in engine if os.path.exists("/proc/%d" % p)],
                     timeout=20)
            lines = [l for l in s.client_log(client).splitlines() if "kavo: cannot write" in l]
            check(len(lines) == (1 if reason else 0), "the client said %r" % lines)
            return cookie

        run(None)
        first = cookie_expiry(store, "kavo_user")
        check(first, "the login cookie was not stored")

        filler = os.path.join(disk, "filler")
        # Unbuffered: a buffered file would try its unwritten rest again when
        # it is closed, and fail there, on the full disk.
        with open(filler, "wb", buffering=0) as f:
            try:
                while f.write(b"\0" * 65536):
                    pass
            except OSError:
                pass
        cookie = run("No space left on device")
        check("kavo_user=player" in cookie, "the stored cookie was not sent: %r" % cookie)
        check(cookie_expiry(store, "kavo_user") == first, "the stored cookie changed")

        subprocess.run(["mount", "-o", "remount,ro", disk], check=True)
        cookie = run("Read-only file system")
        check("kavo_user=player" in cookie, "the stored cookie was not sent: %r" % cookie)
        subprocess.run(["mount", "-o", "remount,rw", disk], check=True)

        os.unlink(filler)
        cookie = run(None)
        check("kavo_user=player" in cookie, "the stored cookie was not sent: %r" % cookie)
        later = cookie_expiry(store, "kavo_user")
        check(later and later > first, "the new login's cookie was not stored (%r, before %r)"
              % (later, first))
    finally:
        # No client may hold the filesystem it is taken from.
        for proc in s.procs:
            if proc.pid in s.client_logs and proc.poll() is None:
                proc.kill()
                proc.wait()
        if subprocess.run(["umount", disk]).returncode != 0:
            subprocess.run(["umount", "-l", disk])


def scenario_scale2(s):
    """The desktop at 200 %: GDK_SCALE=2 on a 3840 x 2160 screen."""
    k = 2
    size = (LOGIN_SIZE[0] * k, LOGIN_SIZE[1] * k)
    offset = (PANE_OFFSET[0] * k, PANE_OFFSET[1] * k)
    client = s.start_client(GDK_SCALE=str(k))
    login = s.window(r"^雾港棋局$", size=size)
    pane = s.window(r"^KavoWindow$", size=(PANE_SIZE[0] * k, PANE_SIZE[1] * k))
    wait_for("the login page in the pane",
             lambda: near(s.pixel(pane.x + 200, pane.y + 200), PAGE_INPUT, 6), timeout=40)
    login, pane = s.refresh(login), s.refresh(pane)
    wa = s.work_area()
    expected = (wa[0] + (wa[2] - size[0]) // 2, wa[1] + (wa[3] - size[1]) // 2)
    check((login.x, login.y) == expected, "login window at %s, not centred at %s"
          % ((login.x, login.y), expected))
    check((pane.x - login.x, pane.y - login.y) == offset,
          "pane at %s from the login window" % ((pane.x - login.x, pane.y - login.y),))

    # The artwork on screen is the double-resolution picture, pixel for pixel
    # where it is opaque (the title and seal: sharp detail an enlargement of
    # the plain picture would not have).
    sharp = os.path.join(s.source, "resources", "skin", "loginBg@2x.png")
    region = (1160, 440, 520, 100)
    shown = s.grab(login.x + region[0], login.y + region[1], region[2], region[3])
    r = subprocess.run(["convert", sharp, "-crop", "%dx%d+%d+%d" % (region[2], region[3],
                        region[0], region[1]), "-alpha", "off", "-depth", "8", "ppm:-"],
                       capture_output=True, timeout=30)
    art = parse_pnm(r.stdout)
    r = subprocess.run(["convert", os.path.join(s.source, "resources", "skin", "loginBg.png"),
                        "-crop", "%dx%d+%d+%d" % (region[2] // k, region[3] // k, region[0] // k,
                                                  region[1] // k),
                        "-alpha", "off", "-scale", "200%", "-depth", "8", "ppm:-"],
                       capture_output=True, timeout=30)
    enlarged = parse_pnm(r.stdout)
    total = region[2] * region[3]
    off_sharp = sum(not near(shown[y][x], art[y][x], 2)
                    for y in range(region[3]) for x in range(region[2]))
    off_enlarged = sum(not near(shown[y][x], enlarged[y][x], 2)
                       for y in range(region[3]) for x in range(region[2]))
    check(off_sharp <= total // 100, "%d of %d pixels differ from loginBg@2x.png"
          % (off_sharp, total))
    check(off_enlarged >= total // 10, "the screen looks like the enlarged plain picture")

    # Dragging moves the window by device pixels; the pane keeps its place.
    grip = (150 * k, 365 * k)
    s.drag(login.x + grip[0], login.y + grip[1], -240, -160)
    moved, pane2 = s.refresh(login), s.refresh(pane)
    check((moved.x, moved.y) == (login.x - 240, login.y - 160),
          "dragged by (-240, -160) to %s from %s" % ((moved.x, moved.y), (login.x, login.y)))
    check((pane2.x - moved.x, pane2.y - moved.y) == offset,
          "the pane did not follow: %r" % pane2)

    # A click on a button's logical centre, in device pixels, activates it.
    s.click(moved.x + LOGIN_OFFICIAL[0] * k, moved.y + LOGIN_OFFICIAL[1] * k)
    wait_for("the official site to be opened", lambda: len(s.opened()) == 1, timeout=10)

    # The game window's toolbar: reload, and the settings popup at its size.
    game = enter_game(s, pane2, k)
    check(game.rect == wa, "the game window is %r, not maximised to %s" % (game, wa))
    before = len(s.requests("/game.html"))
    s.click(*toolbar(game, "refresh", k))
    wait_for("refresh to reload the page",
             lambda: len(s.requests("/game.html")) == before + 1, timeout=15)
    s.click(*toolbar(game, "set", k))
    popup = s.window(r"^colorskin$", size=(58 * k, 54 * k))
    check((popup.x, popup.y) == (game.x + game.w - 127 * k, game.y + 25 * k),
          "the settings popup is at %s" % ((popup.x, popup.y),))
    s.click(*toolbar(game, "close", k))
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)


def pulses(s, since):
    """The game page's pulse reports that arrived after `since` (server time):
    (page time in ms, timer ticks, animation frames, hidden, visibility
    changes so far)."""
    out = []
    for e in s.requests("/report/pulse?"):
        if e["time"] < since:
            continue
        q = dict(p.split("=", 1) for p in e["path"].split("?", 1)[1].split("&"))
        out.append((int(q["t"]), int(q["ticks"]), int(q["frames"]), q["hidden"] == "1",
                    int(q.get("changes", 0))))
    return out


def pace(s, seconds=4.0):
    """How often per second the game page's 100 ms timer and its animation
    frames fired over the next seconds, whether it counted as hidden at any
    pulse, and how often it heard its visibility change so far."""
    start = time.time()
    time.sleep(seconds)
    seen = wait_for("the game page's pulse", lambda: len(pulses(s, start)) >= 3 and
                    pulses(s, start), timeout=10)
    first, last = seen[0], seen[-1]
    span = (last[0] - first[0]) / 1000.0
    check(span > 1.5, "pulses span only %.1f s" % span)
    return ((last[1] - first[1]) / span, (last[2] - first[2]) / span,
            any(p[3] for p in seen), last[4])


def scenario_unreachable(s):
    """With the site down the pane shows the client's own page, which brings
    the login page back by itself once the site is up again."""
    s.stop_site()
    client = s.start_client()
    s.window(r"^雾港棋局$", size=LOGIN_SIZE)
    pane = s.window(r"^KavoWindow$", size=PANE_SIZE)
    wait_for("the own page in the pane", lambda: retry_page(s, *pane.rect)[0], timeout=40)
    s.screenshot("unreachable-pane.png")
    line = diagnostic(s, client, "next try in 2 s")[0]
    check("page http://127.0.0.1:18517/login.html is not shown (the server did not answer)"
          in line, "the client said %r" % line)
    check(not near(s.pixel(pane.x + 100, pane.y + 100), PAGE_INPUT, 6),
          "the login page shows with the site down")
    # It tries again after 2, then 4 seconds by itself.
    diagnostic(s, client, "next try in 8 s", timeout=30)
    s.restart_site()
    started = time.time()
    wait_for("the login page back by itself",
             lambda: near(s.pixel(pane.x + 100, pane.y + 100), PAGE_INPUT, 6), timeout=30)
    check(time.time() - started <= 8 + 10, "the login page came back only after %.0f s"
          % (time.time() - started))
    check(s.requests("/login.html"), "the login page was never requested")
    check(not retry_page(s, *pane.rect)[0], "the own page still shows")


def page_middle(window):
    """The middle of a window's page, where the own page draws itself."""
    return (window.x + window.w // 2 - 250, window.y + window.h // 2 - 220, 500, 440)


def scenario_game_error(s):
    """A server error from the game address shows the own page in the game
    window; its retry button tries again at once."""
    client, login, pane = start_login(s)
    s.plan_failures([("/game.html", 503)])
    s.click(*enter_button(s, pane))
    game = s.window("^" + re.escape(RETRY_PAGE_TITLE + "服务器报告了错误（503）") + "$", timeout=40)
    wait_for("the own page in the game window",
             lambda: retry_page(s, *page_middle(game))[0], timeout=20)
    s.screenshot("game-error.png")
    diagnostic(s, client, "(the server reported an error, HTTP 503)")
    # Once the automatic retries wait long, the button tries at once.
    diagnostic(s, client, "next try in 16 s", timeout=40)
    shown, button = retry_page(s, *page_middle(game))
    check(shown and button, "no retry button on the own page")
    before = len(s.requests("/game.html"))
    s.plan_failures([])
    clicked = time.time()
    s.click(*button)
    wait_for("the retry button to request the game page",
             lambda: len(s.requests("/game.html")) > before, timeout=5)
    check(time.time() - clicked < 5, "the retry came late")
    s.window("^" + re.escape(GAME_TITLE) + "$", timeout=20)
    wait_for("the own page to go", lambda: not retry_page(s, *page_middle(game))[0], timeout=10)
def web_processes(client):
    """The web processes under a client's process."""
    found = []
    for pid in descendants(client.pid)[1:]:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                program = f.read().split(b"\0")[0]
        except OSError:
            continue
        if os.path.basename(program) == b"WebKitWebProcess":
            found.append(pid)
    return sorted(found)


def scenario_crash(s):
    """Killing the game page's web process loads the game again; the fourth
    end within a minute shows the client's own page instead."""
    client, _, pane = start_login(s)
    enter_game(s, pane)
    started = None
    for kill in range(1, 5):
        pids = wait_for("the page's web process", lambda: web_processes(client), timeout=20)
        # The login pane and the game page share the process.
        check(len(pids) == 1, "web processes %r" % pids)
        before = len(s.requests("/game.html"))
        os.kill(pids[0], signal.SIGKILL)
        started = started or time.time()
        if kill == 4:
            break
        wait_for("the game page requested again after kill %d" % kill,
                 lambda: len(s.requests("/game.html")) > before, timeout=20)
        line = ("the process of page http://127.0.0.1:18517/game.html?client=1&user=player"
                "&zone=1 ended; reloading it")
        wait_for("the client to say so", lambda: s.client_log(client).count(line) == kill,
                 timeout=10)
        s.window("^" + re.escape(GAME_TITLE) + "$", timeout=20)
        time.sleep(1)  # past the page's start
    # The own page would try the game again after two seconds, too soon to
    # look at it on a busy machine: with the site down it stays.
    s.stop_site()
    shown = s.window("^" + re.escape(RETRY_PAGE_TITLE + "页面多次意外退出") + "$", timeout=20)
    check(time.time() - started < 60, "four kills took %.0f s" % (time.time() - started))
    check(len(s.requests("/game.html")) == before, "the fourth end loaded the game again")
    diagnostic(s, client, "(the page's process kept ending); showing the retry page, "
               "next try in 2 s")
    button = own_page_button(s, shown)
    s.screenshot("crash.png")
    # With the site back, its button brings the game back.
    diagnostic(s, client, "(the server did not answer); showing the retry page, next try in 4 s")
    s.restart_site()
    s.click(*button)
    wait_for("the game page tried again", lambda: s.requests("/game.html")[before:], timeout=20)
    s.window("^" + re.escape(GAME_TITLE) + "$", timeout=20)
    wait_for("the own page to go", lambda: not retry_page(s, *page_middle(shown))[0], timeout=10)


HUNG_TITLE = "雾港棋局 - 停滞"


def scenario_hung(s):
    """A game page that stops answering for more than ten seconds gives way
    to the client's own page, whose button loads it again."""
    client, _, pane = start_login(s)
    s.click(*enter_button(s, pane))
    game = s.window("^" + re.escape(HUNG_TITLE) + "$", timeout=40)
    wait_for("the page to start its endless loop", lambda: s.requests("/report/hang?"),
             timeout=20)
    # No input reaches the page: the player only waits.
    silent = time.time() + 1  # the loop starts a second after the report
    shown = s.window("^" + re.escape(RETRY_PAGE_TITLE + "页面没有响应") + "$", timeout=40)
    waited = time.time() - silent
    print("the own page came %.1f s after the page stopped answering" % waited)
    check(waited >= 10, "the own page came after only %.1f s" % waited)
    diagnostic(s, client, "page http://127.0.0.1:18517/lab/hang.html?client=1 is not shown "
               "(the page stopped responding); showing the retry page")
    button = own_page_button(s, shown)
    s.screenshot("hung.png")
    # Its button (a reload: it does not retry by itself) opens the page again.
    before = len(s.requests("/lab/hang.html"))
    time.sleep(3)
    check(len(s.requests("/lab/hang.html")) == before, "the own page retried by itself")
    s.click(*button)
    wait_for("the reload button to request the page",
             lambda: len(s.requests("/lab/hang.html")) > before, timeout=10)
    s.window("^" + re.escape(HUNG_TITLE) + "$", timeout=20)


def processes_of(program):
    """Process ids running that executable."""
    pids = []
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.readlink("/proc/%s/exe" % pid) == program:
                pids.append(int(pid))
        except OSError:
            pass
    return pids


def scenario_background(s):
    """The game keeps running while its window is minimised or in the tray.
    The client runs from a folder whose name has a space, a quote, a percent
    sign and Chinese: start with the system must start that very program."""
    program = s.installed_copy('雾港 "棋局" 100%')
    client, _, pane = start_login(s, program)
    game = enter_game(s, pane)

    popup = open_settings(s, game)
    s.click(*popup_button(popup, 1))
    entry = os.path.join(s.system_config, "autostart", "TEST.desktop")
    wait_for("the autostart entry", lambda: os.path.exists(entry), timeout=10)
    s.window(r"^colorskin$", mapped=False, timeout=10)
    # Launched as a desktop launches it, the entry starts a second copy of
    # this program, which finds the first one running.
    # (Its output goes to a file: the program it starts keeps a pipe open.)
    with open(os.path.join(s.scratch, "launch.log"), "wb") as log:
        code = subprocess.run(["gio", "launch", entry], env=s.env(), stdout=log,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              timeout=30).returncode
    check(code == 0, "gio launch could not launch the autostart entry")
    box, text = s.message_box()
    check(text == "微端已经运行了。", "the autostart entry's program says %r" % text)
    check(len(processes_of(program)) == 2, "the entry did not run %r" % program)
    s.answer(box, ["Return"])
    wait_for("the second copy to end", lambda: processes_of(program) == [client.pid], timeout=10)

    time.sleep(2)  # past the page's start
    seen, frames, hidden, changes = pace(s)
    check(not hidden and seen > 2, "in view: %.1f ticks/s, hidden %s" % (seen, hidden))
    print("in view: %.1f timer ticks/s, %.1f frames/s" % (seen, frames))
    # Unseen, the page keeps its timer's full pace (throttled, it is 1 a
    # second) and its animation frames (at most 30 a second, at least 10),
    # and never counts as hidden. Where other work leaves even the shown
    # page short of that, the unseen page keeps most of its shown pace
    # (stopped, it would draw none).
    bar = min(9.0, 0.7 * seen)
    frame_bar = min(10.0, 0.7 * frames)

    s.click(*toolbar(game, "min"))
    wait_for("the game window to minimise", lambda: not s.is_mapped(game), timeout=10)
    ticks, frames, hidden, changes = pace(s)
    print("minimised: %.1f timer ticks/s, %.1f frames/s, hidden %s" % (ticks, frames, hidden))
    check(ticks >= bar, "minimised, the 100 ms timer fired %.1f times a second" % ticks)
    check(frames >= frame_bar, "minimised, %.1f animation frames a second" % frames)
    check(not hidden and changes == 0, "minimised, the page counted as hidden")
    s.x(["xdotool", "windowactivate", game.wid])
    wait_for("the game window back", lambda: s.is_mapped(game), timeout=10)
    _, frames, _, _ = pace(s, 2.5)
    print("shown again: %.1f frames/s" % frames)

    s.click(*toolbar(game, "hide"))
    wait_for("the game window to hide", lambda: not s.is_mapped(game), timeout=10)
    ticks, frames, hidden, changes = pace(s)
    print("in the tray: %.1f timer ticks/s, %.1f frames/s, hidden %s" % (ticks, frames, hidden))
    check(ticks >= bar, "in the tray, the 100 ms timer fired %.1f times a second" % ticks)
    check(frames >= frame_bar, "in the tray, %.1f animation frames a second" % frames)
    check(not hidden and changes == 0, "in the tray, the page counted as hidden")
    s.click(*wait_for("the tray icon", s.tray_icons, timeout=10)[0])
    wait_for("the game window back from the tray", lambda: s.is_mapped(game), timeout=10)
    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)


def scenario_brand(s):
    """A brand made here goes through kavo-brand; its package holds what a
    Debian system expects, and its program runs with the brand's name and
    login address."""
    sys.path.insert(0, os.path.join(s.source, "tests", "brand"))
    import brand_fixture as test_brand
    tool = os.path.join(os.path.dirname(s.kavo), "tools", "kavo-brand")
    brand = test_brand.make(s.source, os.path.join(s.scratch, "brand"))
    out = os.path.join(s.scratch, "out")
    test_brand.build(tool, brand, out, "--no-windows", "--linux", s.kavo)
    deb = os.path.join(out, "%s_%s_amd64.deb" % (test_brand.PACKAGE, test_brand.VERSION))
    check(os.path.exists(deb), "no package %s" % deb)

    pkg = test_brand.PACKAGE
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout
    for path in ("./usr/games/" + pkg, "./usr/share/applications/%s.desktop" % pkg,
                 "./usr/share/icons/hicolor/256x256/apps/%s.png" % pkg,
                 "./usr/share/metainfo/org.example.harbour_games.%s.metainfo.xml" % pkg.replace("-", "_"),
                 "./usr/share/doc/%s/copyright" % pkg):
        check(re.search(r" %s\n" % re.escape(path), listing), "the package lacks %s:\n%s" % (path, listing))
    # The program loads the web engine itself: the package must still need it.
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0"):
        check(re.search(r"(^|, )%s( |,|$)" % re.escape(library), depends.strip()),
              "the package does not depend on %s: %s" % (library, depends))
    lintian = subprocess.run(["lintian", "--no-tag-display-limit", deb], capture_output=True, text=True)
    errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
    check(not errors, "lintian: %s" % errors)

    root = os.path.join(s.scratch, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    entry = os.path.join(root, "usr/share/applications/%s.desktop" % pkg)
    validate = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(validate.returncode == 0 and not validate.stdout.strip(), "desktop-file-validate: " + validate.stdout)
    with open(entry, encoding="utf-8") as f:
        check("Name=%s\n" % test_brand.NAME in f.read(), "the desktop entry does not carry the name")
    metainfo = os.path.join(root, "usr/share/metainfo")
    appstream = subprocess.run(["appstreamcli", "validate", "--no-net"] +
                               [os.path.join(metainfo, f) for f in os.listdir(metainfo)],
                               capture_output=True, text=True)
    check(appstream.returncode == 0, "appstreamcli: " + appstream.stdout + appstream.stderr)

    # The branded program: its window and shortcut take the brand's name,
    # its pane the brand's login address.
    program = os.path.join(root, "usr/games", pkg)
    client = s._spawn([program], env=s.env(), log=os.path.join(s.scratch, "branded.log"))
    s.window("^" + re.escape(test_brand.NAME) + "$", size=LOGIN_SIZE)
    wait_for("the brand's login page", lambda: s.requests(test_brand.LOGIN_PATH), timeout=40)
    shortcut = os.path.join(s.home, "Desktop", test_brand.NAME + ".desktop")
    check(os.path.exists(shortcut), "no desktop entry %s" % shortcut)
    check(desktop_exec(shortcut) == [program], "the desktop entry runs %r" % desktop_exec(shortcut))
    # One instance per name: a second start only shows the notice.
    second = s._spawn([program], env=s.env(), log=os.path.join(s.scratch, "second.log"))
    box, text = s.message_box()
    check(text == "微端已经运行了。", "the second start says %r" % text)
    s.answer(box, ["Return"])
    wait_exit(second)
    check(client.poll() is None, "the first instance ended")


FEED_PORT = 18518
MOVED_LOGIN_PATH = "/login.html?brand=moved"


def feed_brand(s, feeds):
    """The test brand with update feeds `feeds` and a fresh update key:
    (brand module, tool, brand folder, key)."""
    sys.path.insert(0, os.path.join(s.source, "tests", "brand"))
    import brand_fixture as test_brand
    tool = os.path.join(os.path.dirname(s.kavo), "tools", "kavo-brand")
    brand = test_brand.make(s.source, os.path.join(s.scratch, "brand"))
    set_feeds(brand, feeds)
    keys = os.path.join(s.scratch, "keys")
    subprocess.run([tool, "keygen", "-o", keys], check=True, capture_output=True)
    shutil.copy(os.path.join(keys, "update.pub"), brand)
    return test_brand, tool, brand, os.path.join(keys, "update.key")


def build_linux(s, test_brand, tool, brand, *options):
    """The brand's Linux program, built with kavo-brand and unpacked from
    its package: its path."""
    out = os.path.join(s.scratch, "out")
    test_brand.build(tool, brand, out, "--no-windows", "--linux", s.kavo, *options)
    deb = os.path.join(out, "%s_%s_amd64.deb" % (test_brand.PACKAGE, test_brand.VERSION))
    root = os.path.join(s.scratch, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return os.path.join(root, "usr/games", test_brand.PACKAGE)


def set_feeds(brand, feeds):
    """The brand's operator document names `feeds`, in order, and no other."""
    operator = os.path.join(brand, "operator.xml")
    with open(operator, encoding="utf-8") as f:
        text = re.sub(r'\s*<updateFeed value="[^"]*"/>', "", f.read())
    lines = "".join('<updateFeed value="%s"/>\n\t' % feed for feed in feeds)
    with open(operator, "w", encoding="utf-8") as f:
        f.write(text.replace("<summary", lines + "<summary", 1))


def set_login(brand, path):
    """The brand's login page moves to `path` on the demo site."""
    config = os.path.join(brand, "config.xml")
    with open(config, encoding="utf-8") as f:
        text = f.read()
    moved = re.sub(r'(<loginURL value="http://[^/"]+)/[^"]*"', lambda m: m.group(1) + path + '"', text, count=1)
    check(moved != text, "the brand's login address was not found")
    with open(config, "w", encoding="utf-8") as f:
        f.write(moved)


def publish(s, tool, brand, key, feed):
    """kavo-brand publish BRAND into the feed folder `feed`, as an operator
    does (a new feed says so)."""
    argv = [tool, "publish", brand, "--key", key, "-o", feed]
    if not os.path.exists(os.path.join(feed, "manifest.xml")):
        os.makedirs(os.path.dirname(feed), exist_ok=True)
        argv.append("--first")
    published = subprocess.run(argv, capture_output=True, text=True)
    check(published.returncode == 0, "kavo-brand publish: " + published.stdout + published.stderr)


def start_branded(s, program, name, path):
    """Starts the branded `program` and waits for its login page at `path`."""
    before = len(s.requests(path))
    client = s.start_client(program)
    s.window("^" + re.escape(name) + "$", size=LOGIN_SIZE)
    wait_for("the login page " + path, lambda: len(s.requests(path)) > before, timeout=40)
    return client


def stop_client(client):
    client.terminate()
    client.wait(timeout=10)


def scenario_update_feed(s):
    """A brand with an update feed, built and published with kavo-brand and
    served by a plain web server: the client takes the feed's moved login
    address at its next start, and falls back to its own when the stored
    manifest was tampered with."""
    feed_address = "http://127.0.0.1:%d/feed/" % FEED_PORT
    test_brand, tool, brand, key = feed_brand(s, [feed_address])
    program = build_linux(s, test_brand, tool, brand)

    # The game moved: the operator edits the brand and publishes without a build.
    set_login(brand, MOVED_LOGIN_PATH)
    www = os.path.join(s.scratch, "www")
    publish(s, tool, brand, key, os.path.join(www, "feed"))
    feed_log = os.path.join(s.scratch, "feed.log")
    s._spawn(["python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", www, str(FEED_PORT)],
             log=feed_log)

    def feed_requests():
        with open(feed_log, encoding="utf-8", errors="replace") as f:
            return re.findall(r'"GET (/feed/[^ ]*) HTTP', f.read())

    def run_until_login(path):
        return start_branded(s, program, test_brand.NAME, path)

    stop = stop_client

    # First start: the compiled-in address; then the feed is checked and kept.
    client = run_until_login(test_brand.LOGIN_PATH)
    diagnostic(s, client, "update: accepted manifest 1 (version %s) from %smanifest.xml"
               % (test_brand.VERSION, feed_address))
    check(feed_requests()[:2] == ["/feed/manifest.xml", "/feed/manifest.sig"],
          "the feed saw %r" % feed_requests())
    check(not s.requests(MOVED_LOGIN_PATH), "the moved address was opened before the next start")
    stop(client)
    stored = os.path.join(s.scratch, "data", test_brand.PACKAGE, "manifest.xml")
    check(os.path.exists(stored), "no stored manifest at " + stored)

    # Next start: the moved address.
    client = run_until_login(MOVED_LOGIN_PATH)
    stop(client)

    # A tampered stored manifest: the compiled-in address, and one line why.
    with open(stored, encoding="utf-8") as f:
        text = f.read()
    with open(stored, "w", encoding="utf-8") as f:
        f.write(text.replace("brand=moved", "brand=mived"))
    client = run_until_login(test_brand.LOGIN_PATH)
    refused = [l for l in s.client_log(client).splitlines() if "stored manifest is refused" in l]
    check(len(refused) == 1, "the client said %r" % s.client_log(client))
    check(not s.requests("/login.html?brand=mived"), "the tampered address was opened")
    stop(client)


def scenario_update_mirrors(s):
    """Two feeds on 127.0.0.1, the first a mirror that stopped following: the
    client adopts the second's newer manifest, and a fresh install refuses
    the stale one as older than the feed its program was built from. Then
    the operator signs a manifest naming a dead feed and fixes it with the
    next publish on the feed the program was built with: the client
    recovers at its next start."""
    stale, fresh = "http://127.0.0.1:18518/feed/", "http://127.0.0.1:18519/feed/"
    dead = "http://127.0.0.1:18597/feed/"
    test_brand, tool, brand, key = feed_brand(s, [stale, fresh])
    www_stale, www_fresh = os.path.join(s.scratch, "stale"), os.path.join(s.scratch, "fresh")
    set_login(brand, "/login.html?brand=first")
    publish(s, tool, brand, key, os.path.join(www_fresh, "feed"))
    shutil.copytree(www_fresh, www_stale)
    # The program is built once the feed holds manifest 2: no install of it
    # believes an older one.
    set_login(brand, "/login.html?brand=second")
    publish(s, tool, brand, key, os.path.join(www_fresh, "feed"))
    set_login(brand, test_brand.LOGIN_PATH)
    program = build_linux(s, test_brand, tool, brand, "--feed", os.path.join(www_fresh, "feed"))
    # A build changes nothing in the feed: the next publish moves the login page.
    set_login(brand, "/login.html?brand=third")
    publish(s, tool, brand, key, os.path.join(www_fresh, "feed"))
    for www, port in ((www_stale, 18518), (www_fresh, 18519)):
        s._spawn(["python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", www, str(port)],
                 log=os.path.join(s.scratch, "feed-%d.log" % port))

    def run(path, *lines):
        """A start showing `path`, whose pass over the feeds says `lines`."""
        client = start_branded(s, program, test_brand.NAME, path)
        for line in lines:
            diagnostic(s, client, line)
        stop_client(client)
        return s.client_log(client)

    accepted = "update: accepted manifest %d (version " + test_brand.VERSION + ") from %smanifest.xml"
    said = run(test_brand.LOGIN_PATH, accepted % (3, fresh))
    check("%smanifest.xml is refused: the manifest's counter 1 is below 2" % stale in said,
          "the stale feed was not refused: " + said)
    run("/login.html?brand=third")

    # An operator's slip: the next manifest names a feed where nothing listens.
    set_feeds(brand, [dead])
    set_login(brand, "/login.html?brand=slip")
    publish(s, tool, brand, key, os.path.join(www_fresh, "feed"))
    run("/login.html?brand=third", accepted % (4, fresh))
    # Fixed on the feed the program was built with: the client still asks it.
    set_feeds(brand, [stale, fresh])
    set_login(brand, "/login.html?brand=fixed")
    publish(s, tool, brand, key, os.path.join(www_fresh, "feed"))
    said = run("/login.html?brand=slip", accepted % (5, fresh))
    check("update: %smanifest.xml: " % dead in said, "the dead feed was not asked first: " + said)
    run("/login.html?brand=fixed")


def health_checks(log):
    """The health reports of the manifest requests in a combined access log,
    oldest first, each as a dict of its query."""
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8", errors="replace") as f:
        targets = re.findall(r'"GET /feed/manifest\.xml\?([^ "]*) HTTP/1\.[01]" 200 ', f.read())
    return [dict(urllib.parse.parse_qsl(t, keep_blank_values=True)) for t in targets]


def scenario_health(s):
    """A brand that opts into health reports, against a static server on
    127.0.0.1 writing a combined access log: each check carries the report;
    after a kill -SEGV of the client a crash report is kept and the next
    start's check carries one client crash; a killed web process is counted
    the same way; `kavo-brand report --html` over that log makes a page that
    WebKitGTK shows with its charts."""
    test_brand, tool, brand, key = feed_brand(s, ["http://127.0.0.1:%d/feed/" % FEED_PORT])
    operator = os.path.join(brand, "operator.xml")
    with open(operator, encoding="utf-8") as f:
        text = f.read()
    with open(operator, "w", encoding="utf-8") as f:
        f.write(text.replace("<summary", '<healthReport value="on"/>\n\t<summary', 1))
    program = build_linux(s, test_brand, tool, brand)
    checked = subprocess.run([tool, "check", brand], capture_output=True, text=True)
    check("health report: on" in checked.stdout and "&crashes=0&" in checked.stdout,
          "kavo-brand check says: " + checked.stdout + checked.stderr)
    www = os.path.join(s.scratch, "www")
    publish(s, tool, brand, key, os.path.join(www, "feed"))
    access_log = os.path.join(s.scratch, "access.log")
    s._spawn(["python3", os.path.join(s.source, "tests", "e2e_gtk", "feed_server.py"), "--directory", www,
              "--port", str(FEED_PORT), "--log", access_log], log=os.path.join(s.scratch, "feed-server.log"))

    def start():
        client = s.start_client(program)
        s.window("^" + re.escape(test_brand.NAME) + "$", size=LOGIN_SIZE)
        return client

    def next_check(count, **expected):
        wait_for("check %d in the access log" % count, lambda: len(health_checks(access_log)) >= count,
                 timeout=60)
        report = health_checks(access_log)[count - 1]
        for key, value in expected.items():
            check(report.get(key) == value, "check %d carries %s=%r, not %r: %r"
                  % (count, key, report.get(key), value, report))
        return report

    with open("/etc/os-release", encoding="utf-8") as f:
        release = dict(re.findall(r'^(ID|VERSION_ID)="?([^"\n]*)"?$', f.read(), re.M))
    client = start()
    first = next_check(1, v=test_brand.VERSION, os=release.get("ID"), osv=release.get("VERSION_ID", ""),
                       engine="webkitgtk", scale="100", crashes="0", webcrashes="0", webmemory="0",
                       aside="", last="none")
    check(re.fullmatch(r"2\.\d+\.\d+", first["enginev"]), "engine version %r" % first["enginev"])
    check(set(first) == {"v", "os", "osv", "engine", "enginev", "scale", "crashes", "webcrashes",
                         "webmemory", "aside", "last"}, "the report carries %r" % sorted(first))

    # The client crashes: its report is kept, and it ends by its signal.
    os.kill(client.pid, signal.SIGSEGV)
    check(client.wait(timeout=20) == -signal.SIGSEGV, "the client ended with %r" % client.returncode)
    crashes = os.path.join(s.home, ".local", "state", test_brand.PACKAGE, "crashes")
    reports = sorted(os.listdir(crashes)) if os.path.isdir(crashes) else []
    check(len(reports) == 1 and re.fullmatch(r"crash-\d{12}-%d\.txt" % client.pid, reports[0]),
          "crash reports %r" % reports)
    with open(os.path.join(crashes, reports[0]), encoding="utf-8", errors="replace") as f:
        text = f.read()
    check(text.startswith("signal: 11 SIGSEGV\n") and "\nversion: %s\n" % test_brand.VERSION in text
          and "\nbacktrace:\n" in text, "the crash report says:\n" + text)

    client = start()
    next_check(2, crashes="1", webcrashes="0")
    # Its web process is killed: the page comes back, and the end is counted.
    pids = wait_for("the page's web process", lambda: web_processes(client), timeout=20)
    os.kill(pids[0], signal.SIGKILL)
    wait_for("the client to reload the page", lambda: "ended; reloading it" in s.client_log(client),
             timeout=20)
    stop_client(client)

    # The crash went with the check that carried it; the web process's end is next.
    client = start()
    next_check(3, crashes="0", webcrashes="1", webmemory="0")
    stop_client(client)

    report_page = os.path.join(s.scratch, "report.html")
    reported = subprocess.run([tool, "report", access_log, "--html", report_page], capture_output=True,
                              text=True)
    check(reported.returncode == 0, "kavo-brand report: " + reported.stdout + reported.stderr)
    flat = re.sub(r" +", " ", reported.stdout)
    # 3 checks of one version: 1 client crash and 1 web process end in 3 checks.
    check(re.search(r"\n %s 3 333\.3 333\.3 0 0\.0%%\n" % re.escape(test_brand.VERSION), flat),
          "kavo-brand report says:\n" + reported.stdout)
    shown = render_report(s, report_page, "report.png")
    check(shown["#adoption polyline.version"] == 1 and shown["#crashes rect.bar"] == 1
          and shown["#set-aside rect.bar"] == 1 and shown["script"] == 0, "the page shows %r" % shown)
    if s.artifacts:
        shutil.copy(access_log, os.path.join(s.artifacts, "health-access.log"))


def render_report(s, page, png):
    """The page as WebKitGTK shows it, saved among the artifacts (or the
    scratch folder); the count of its SVG elements."""
    out = os.path.join(s.artifacts or s.scratch, png)
    if s.artifacts:
        os.makedirs(s.artifacts, exist_ok=True)
    r = subprocess.run([gi_python(), os.path.join(s.source, "tests", "e2e_gtk", "render_page.py"), page, out],
                       env=s.env(), capture_output=True, text=True, timeout=120)
    check(r.returncode == 0 and os.path.exists(out), "render_page.py: " + r.stdout + r.stderr)
    return json.loads(r.stdout.strip().splitlines()[-1])


# Desktops other than the default one.
SESSIONS = {"scale2": dict(screen=(3840, 2160), tray=False),
            "tray_sni": dict(tray="sni"), "tray_none": dict(tray=False),
            "wayland": dict(tray=False, wayland=True)}


CLIENT_NAME = "雾港棋局"
LAB_TITLE = "雾港棋局 - 试炼场"
POPUP_TITLE = "雾港棋局 - 充值"
LAB_BUTTONS = ("confirm", "prompt", "alert", "popup", "later")


def lab_button(game, name):
    """Screen position of a lab page button: the page starts below the
    32-pixel toolbar, 2 pixels in; the buttons stand 50 pixels apart."""
    return game.x + 2 + 120, game.y + 32 + 20 + 50 * LAB_BUTTONS.index(name) + 18


def reports(s, what):
    """The fields of each /report/<what> the pages sent, in order."""
    out = []
    for e in s.requests("/report/%s?" % what):
        query = e["path"].split("?", 1)[1]
        out.append({k: urllib.parse.unquote(v) for k, v in
                    (p.split("=", 1) for p in query.split("&"))})
    return out


def next_report(s, what, known, timeout=15):
    return wait_for("a %s report" % what, lambda: reports(s, what)[known:], timeout)[0]


def scenario_pages(s):
    """What a game page gets beyond being shown: a server redirect to a game
    address stays in the pane; the page's dialogs; windows of its own in the
    same session; storage that survives a cache clean; leaving unasked."""
    client, login, pane = start_login(s)
    s.click(*enter_button(s, pane))
    arrived = next_report(s, "arrive", 0, timeout=30)
    check((int(arrived["w"]), int(arrived["h"])) == PANE_SIZE,
          "the redirect's target was shown at %sx%s, not in the pane"
          % (arrived["w"], arrived["h"]))
    game = s.window("^" + re.escape(LAB_TITLE) + "$", timeout=40)
    check(len(s.requests("/lab/arrive.html")) == 1 and len(s.requests("/lab/lab.html")) == 1,
          "pages requested: %s" % [e["path"] for e in s.requests("/lab/")])
    first = next_report(s, "storage", 0)
    check(first == {"local": "(null)", "session": "(null)", "idb": "(null)"},
          "a fresh page found stored values: %r" % first)

    # Dialogs: captioned with the client's name; Return is OK, Escape Cancel.
    cases = [("confirm", "确认出战？", ["Return"], "true"),
             ("confirm", "确认出战？", ["Escape"], "false"),
             ("prompt", "给你的棋子起个名字", ["ctrl+a", "t", "i", "d", "e", "space", "4", "2",
                                        "Return"], "tide 42"),
             ("prompt", "给你的棋子起个名字", ["Escape"], "(null)"),
             ("alert", "欢迎来到雾港", ["Return"], None)]
    for button, text, keys, expected in cases:
        known = len(reports(s, button))
        s.click(*lab_button(game, button))
        box, shown = s.page_dialog(CLIENT_NAME)
        check(shown == text, "the %s dialog says %r" % (button, shown))
        s.answer(box, keys)
        got = next_report(s, button, known)
        if expected is not None:
            check(got["answer"] == expected, "%s answered with %r after %s, not %r"
                  % (button, got["answer"], keys, expected))

    # A pop-up window from a click: titled from its page, in the session,
    # with its opener; not subject to the game address rule.
    s.click(*lab_button(game, "popup"))
    popup = s.window("^" + re.escape(POPUP_TITLE) + "$", timeout=20)
    opened = s.requests("/lab/popup.html?client=1&via=gesture")
    check(len(opened) == 1 and "kavo_session=" in opened[0]["cookie"],
          "the pop-up's page came with cookies %r" % [e["cookie"] for e in opened])
    check(next_report(s, "popup", 0) == {"via": "gesture", "opener": "yes"},
          "the pop-up reported %r" % reports(s, "popup"))
    check(next_report(s, "opener", 0)["message"] == "paid-gesture",
          "the opener heard %r" % reports(s, "opener"))
    check(s.is_mapped(game) and s.refresh(game).name == LAB_TITLE, "the game window changed")
    s.x(["xdotool", "windowactivate", "--sync", popup.wid])
    s.key("alt+F4")
    wait_for("the pop-up to close", lambda: not s.windows("^" + re.escape(POPUP_TITLE) + "$"),
             timeout=10)
    check(client.poll() is None and s.is_mapped(game), "closing the pop-up ended the game")

    # And one without a gesture, which closes itself.
    s.click(*lab_button(game, "later"))
    check(next_report(s, "popup", 1) == {"via": "timer", "opener": "yes"},
          "the second pop-up reported %r" % reports(s, "popup")[1:])
    check(next_report(s, "opener", 1)["message"] == "paid-timer", "the opener heard nothing")
    wait_for("the pop-up to close itself",
             lambda: not [w for w in s.windows("^" + re.escape(POPUP_TITLE) + "$") if w.mapped],
             timeout=10)
    check(client.poll() is None, "the pop-up's close ended the client")

    # The cache clean keeps what the page stored and drops what was fetched;
    # the reload leaves the page (it asks before unload) without a dialog.
    popup = open_settings(s, game)
    s.click(*popup_button(popup, 2))
    s.window(r"^colorskin$", mapped=False, timeout=10)
    sheets = len(s.requests("/static/lab.css"))
    s.click(*toolbar(game, "reenter"))
    kept = next_report(s, "storage", 1)
    check(kept == {"local": "player", "session": "tab-1", "idb": "19x19"},
          "after the cache clean the page found %r" % kept)
    again = s.requests("/static/lab.css")[sheets:]
    check(again and again[0]["status"] == 200,
          "the style sheet after the clean: %s" % [e["status"] for e in again])

    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)


# ---- the player's keys ----------------------------------------------------------------

PLAYER_TITLE = "雾港棋局 - 声画"
QUARTERS = {(0.25, 0.25): (255, 0, 0), (0.75, 0.25): (0, 255, 0),
            (0.25, 0.75): (0, 0, 255), (0.75, 0.75): (255, 255, 255)}


def start_sound_server(s):
    """A PulseAudio server of the test's own with one null sink; its address."""
    runtime = os.path.join(s.scratch, "pulse")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    socket = os.path.join(runtime, "native")
    env = dict(os.environ, HOME=s.home, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=runtime,
               DBUS_SESSION_BUS_ADDRESS=s.bus_address)
    s._spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
              "--disallow-exit", "--log-target=stderr",
              "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
              "--load=module-null-sink sink_name=kavo_null rate=8000 channels=1"],
             env=env, log=os.path.join(s.scratch, "pulseaudio.log"))
    address = "unix:" + socket
    wait_for("the sound server", lambda: subprocess.run(
        ["pactl", "--server", address, "info"], capture_output=True).returncode == 0, timeout=20)
    return address


def client_streams(s, server, client):
    """The sound server's streams of the client's processes: [(id, muted)]."""
    out = subprocess.run(["pactl", "--server", server, "list", "sink-inputs"],
                         capture_output=True, text=True).stdout
    pids = set(descendants(client.pid))
    streams = []
    for block in out.split("Sink Input #")[1:]:
        pid = re.search(r'application\.process\.id = "(\d+)"', block)
        if pid and int(pid.group(1)) in pids:
            muted = re.search(r"Mute: (yes|no)", block)
            streams.append((int(block.split()[0]), bool(muted) and muted.group(1) == "yes"))
    return streams


def loudness(server, seconds=0.8):
    """The loudest sample the null sink played over the next moment (0-32768)."""
    proc = subprocess.Popen(["parec", "--server", server, "-d", "kavo_null.monitor", "--raw",
                             "--format=s16le", "--channels=1", "--rate=8000", "--latency-msec=50"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    proc.terminate()
    data = proc.communicate(timeout=10)[0]
    samples = [int.from_bytes(data[i:i + 2], "little", signed=True)
               for i in range(0, len(data) - 1, 2)][800:]  # past the recorder's start
    return max((abs(v) for v in samples), default=0)


def sound_is(s, server, client, audible, what):
    """Waits until the client's sound is heard (or not), in its stream and at
    the sink: a stream muted or gone counts as silent."""
    def state():
        streams = client_streams(s, server, client)
        level = loudness(server)
        heard = level > 2000 and any(not m for _, m in streams)
        print("sound: streams %s, loudest sample %d" % (streams, level))
        return heard == audible and (streams, level)
    return wait_for(what, state, timeout=30, interval=0.5)


def scenario_player(s):
    """The player's keys: F7 mutes and unmutes the game page's sound at the
    sound server, F9 saves the page's picture in the pictures folder, the
    boss key pressed in another program's window hides every window of the
    client and its tray icon and brings them back. The login page's script
    opens a window of its own, unasked, in the client with its session."""
    server = start_sound_server(s)
    config = os.path.join(s.scratch, "config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="$HOME/Bilder"\n')
    client, login, pane = start_login(s, PULSE_SERVER=server)

    # The login page signs in by itself and opens the payment window from
    # the answer: no click, still a window of the client, in its session.
    check(next_report(s, "popup", 0, timeout=30) == {"via": "login", "opener": "yes"},
          "the login page's window reported %r" % reports(s, "popup"))
    opened = s.requests("/lab/popup.html?via=login")
    check(len(opened) == 1 and "kavo_session=" in opened[0]["cookie"],
          "the login page's window came with cookies %r" % [e["cookie"] for e in opened])
    check(not [e for e in s.opened() if "popup" in e], "the window opened outside the client")

    s.click(*enter_button(s, pane))
    game = s.window("^" + re.escape(PLAYER_TITLE) + "$", timeout=40)
    # A click into the page starts its sound (and gives it the keyboard
    # focus, where the keys act too).
    next_report(s, "sound", 0, timeout=30)
    s.click(game.x + game.w // 2, game.y + game.h // 2)
    wait_for("the page's sound playing",
             lambda: reports(s, "sound")[-1]["state"] == "running", timeout=20)
    sound_is(s, server, client, True, "the page's sound at the sound server")
    s.key("F7")
    streams, _ = sound_is(s, server, client, False, "the sound muted by F7")
    print("muted: %s" % (streams,))
    s.key("F7")
    sound_is(s, server, client, True, "the sound back after F7 again")

    # F9: the page's own pixels, at its size, in the pictures folder.
    folder = os.path.join(s.home, "Bilder", CLIENT_NAME)
    s.key("F9")
    shots = wait_for("a screenshot in %s" % folder, lambda: os.path.isdir(folder) and
                     [f for f in os.listdir(folder) if f.endswith(".png")], timeout=20)
    check(re.match(r"^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.png$", shots[0]),
          "the screenshot is named %r" % shots[0])
    shot = os.path.join(folder, shots[0])
    page = reports(s, "sound")[-1]
    size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True,
                          text=True).stdout.split()
    check([int(v) for v in size] == [int(page["w"]), int(page["h"])],
          "the screenshot is %s, the page %sx%s" % (size, page["w"], page["h"]))
    for (fx, fy), colour in QUARTERS.items():
        got = pixel_of(shot, int(int(page["w"]) * fx), int(int(page["h"]) * fy))
        check(near(got, colour, 2), "the screenshot has %s where the page shows %s"
              % (got, colour))
    check("截图已保存到 " + shot in s.client_log(client), "the client said nothing of the screenshot")

    # The boss key, pressed while another program's window has the focus.
    other = s._spawn(["xmessage", "-name", "other", "-title", "other program", "busy"],
                     env=s.env())
    note = s.window("^other program$", timeout=20)
    s.x(["xdotool", "windowactivate", "--sync", note.wid])
    check(s.active_window() == note.wid, "the other program's window does not have the focus")
    check(s.tray_icons(), "no tray icon before the boss key")
    s.key("ctrl+alt+z")
    wait_for("every window of the client hidden", lambda: not s.is_mapped(game) and
             not [w for w in s.windows("^" + re.escape(CLIENT_NAME)) if w.mapped], timeout=10)
    wait_for("the tray icon gone", lambda: not s.tray_icons(), timeout=10)
    sound_is(s, server, client, False, "the client silent while hidden")
    s.key("ctrl+alt+z")
    wait_for("the game window back", lambda: s.is_mapped(game), timeout=10)
    wait_for("the tray icon back", s.tray_icons, timeout=10)
    check(not s.is_mapped(login), "the login window came back too")
    sound_is(s, server, client, True, "the sound back with the windows")
    other.terminate()

    s.click(game.x + 240, game.y + 16)
    s.key("alt+F4")
    ask_and_accept(s, EXIT_QUESTION)
    wait_exit(client)


SITE_ARGS = {"wayland": ["--guest-after", "2"],
             "pages": ["--entry", "/redirect?to=" +
                       urllib.parse.quote("/lab/arrive.html?client=1", safe="")],
             "hung": ["--entry", "/lab/hang.html?client=1"],
             "player": ["--entry", "/lab/player.html?client=1", "--login-popup"]}

def scenario_pictures(s):
    """The login window with its page and the game window with the demo
    game, as a player sees them: the pictures of the documentation
    (scripts/docs-pictures keeps them current)."""
    client, login, pane = start_login(s)
    time.sleep(1)  # the pane's page finishes drawing
    shoot(s, "login.png", login)
    game = enter_game(s, pane)
    wait_for("the game page", lambda: s.requests("/game.html"), timeout=30)
    time.sleep(3)  # the game draws its first frames
    shoot(s, "game.png", s.refresh(game))
    check(client.poll() is None, "the client ended")


def shoot(s, file_name, window):
    """A window's rectangle of the screen, into the artifacts folder."""
    os.makedirs(s.artifacts, exist_ok=True)
    s.x(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (window.w, window.h, window.x, window.y),
         "+repage", os.path.join(s.artifacts, file_name)], check_rc=True)


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items()
             if name.startswith("scenario_")}


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--kavo", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--artifacts")
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    args = ap.parse_args()
    missing = missing_tools()
    if missing:
        # scripts/test installs the desktop tools, so there a gap is a failure.
        if os.environ.get("KAVO_E2E_REQUIRED"):
            print("FAILED: missing " + " ".join(missing))
            return 1
        print("skipped: missing " + " ".join(missing))
        return SKIP
    with Session(args.kavo, args.source, args.artifacts, args.scenario,
                 site_args=SITE_ARGS.get(args.scenario, ()),
                 **SESSIONS.get(args.scenario, {})) as s:
        try:
            if SCENARIOS[args.scenario](s) == SKIP:
                return SKIP
        except Failure as f:
            print("FAILED: %s" % f)
            s.screenshot("failure-%s.png" % args.scenario)
            return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
