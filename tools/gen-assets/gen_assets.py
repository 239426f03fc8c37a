#!/usr/bin/python3
"""Draws every picture the client ships: the skin pictures under
resources/skin/ and the application icon resources/app.ico.

Usage: /usr/bin/python3 tools/gen-assets/gen_assets.py [--out DIR] [--preview DIR]

The output is deterministic: running it again gives the same bytes.
"""

import argparse
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import buttons  # noqa: E402
import common  # noqa: E402
import frames  # noqa: E402
import login  # noqa: E402
import neterror  # noqa: E402
from common import save_png  # noqa: E402

LINKS = (("jrgw", "进入官网"), ("hblt", "火爆论坛"), ("yxkf", "游戏客服"), ("czzz", "充值中心"))
TOOL_TEXT = (("shuaxin", "刷新"), ("chongzhi", "充值"), ("guanwang", "官网"),
             ("luntan", "论坛"), ("kefu", "客服"), ("shezhi", "设置"))
TOOL_ICONS = (("refreshbtn", "refresh"), ("traybtn", "tray"), ("minibtn", "min"),
              ("maxbtn", "max"), ("closebtn", "close"))
POPUP = (("quanping", "全屏F8"), ("kaijiqidong", "开机启动"), ("qinglihuancun", "清理缓存"))


def named(skin, stem, ext=".png"):
    """The file of a picture at the current density: stem.png or stem@2x.png."""
    density = "" if common.K == 1 else "@%dx" % common.K
    return os.path.join(skin, stem + density + ext)


def write_login(skin):
    art, panel = login.build()
    save_png(art, named(skin, "loginBg"))
    panel_rgb = np.asarray(panel, dtype=np.float64) / 255.0
    k = common.K
    top, bottom = login.LINK_Y
    for (stem, label), left in zip(LINKS, login.LINK_X):
        under = panel_rgb[top * k:bottom * k, left * k:(left + buttons.LINK_SIZE[0]) * k]
        for state, suffix in (("normal", "n"), ("hot", "h")):
            img = buttons.link_button(under, label, state)
            save_png(img, named(skin, "%s_%s" % (stem, suffix)))
    for stem, icon in (("minimize", "min"), ("close", "close")):
        for state, suffix in (("normal", "n"), ("hot", "h"), ("pushed", "p")):
            img = buttons.round_button(icon, state)
            save_png(img, named(skin, "%s_%s" % (stem, suffix)))
    return art


def write_toolbar(skin):
    for stem, label in TOOL_TEXT:
        save_png(buttons.tool_text_strip(label), named(skin, stem))
    for stem, icon in TOOL_ICONS:
        save_png(buttons.tool_icon_strip(icon), named(skin, stem))
    save_png(frames.game_frame(), named(skin, "PlayGameBg"))


def write_popup(skin):
    for stem, label in POPUP:
        save_png(buttons.popup_strip(label), named(skin, stem))
    palette, rows = frames.popup_background_pixels()
    frames.write_bmp8(named(skin, "bg", ".bmp"), palette, rows)


def write_preview(out, preview):
    """Composites the login window with its buttons in place, for people to look at."""
    skin = os.path.join(out, "skin")
    os.makedirs(preview, exist_ok=True)
    desk = Image.new("RGBA", login.SIZE, (58, 86, 120, 255))
    desk.alpha_composite(Image.open(os.path.join(skin, "loginBg.png")))
    places = [("minimize_n.png", login.ROUND_BTNS[0]), ("close_h.png", login.ROUND_BTNS[1])]
    top, bottom = login.LINK_Y
    for (stem, _), left in zip(LINKS, login.LINK_X):
        name = stem + ("_h.png" if stem == "hblt" else "_n.png")
        places.append((name, (left, top, left + 120, bottom)))
    for name, (l, t, r, b) in places:
        img = Image.open(os.path.join(skin, name)).convert("RGBA").resize((r - l, b - t),
                                                                          Image.BILINEAR)
        desk.alpha_composite(img, (l, t))
    desk.convert("RGB").save(os.path.join(preview, "login_window.png"))
    _preview_game_bar(skin, preview)
    _preview_popup(skin, preview)


def _nine_slice(img, size, corners):
    """Stretches img over size keeping the corner borders l, t, r, b unscaled."""
    cl, ct, cr, cb = corners
    w, h = img.size
    W, H = size
    out = Image.new("RGBA", size)
    xs = [(0, cl, 0, cl), (cl, w - cr, cl, W - cr), (w - cr, w, W - cr, W)]
    ys = [(0, ct, 0, ct), (ct, h - cb, ct, H - cb), (h - cb, h, H - cb, H)]
    for sx0, sx1, dx0, dx1 in xs:
        for sy0, sy1, dy0, dy1 in ys:
            part = img.crop((sx0, sy0, sx1, sy1)).resize((dx1 - dx0, dy1 - dy0), Image.BILINEAR)
            out.paste(part, (dx0, dy0))
    return out


def _preview_game_bar(skin, preview):
    """The top of a 1286 pixel wide game window with its toolbar, as the layout places it."""
    frame = _nine_slice(Image.open(os.path.join(skin, "PlayGameBg.png")), (1286, 120),
                        (10, 32, 10, 10))
    desk = Image.new("RGBA", frame.size, (58, 86, 120, 255))
    desk.alpha_composite(frame)
    states = (0, 1, 2, 0, 0, 0)
    for i, ((stem, _), state) in enumerate(zip(TOOL_TEXT, states)):
        strip = Image.open(os.path.join(skin, stem + ".png"))
        desk.alpha_composite(strip.crop((38 * state, 0, 38 * state + 38, 18)), (916 + 41 * i, 7))
    shown = ("refreshbtn", "traybtn", "minibtn", "maxbtn", "closebtn")
    for i, stem in enumerate(shown):
        state = 1 if stem == "closebtn" else 0
        strip = Image.open(os.path.join(skin, stem + ".png"))
        desk.alpha_composite(strip.crop((18 * state, 0, 18 * state + 18, 18)), (1174 + 21 * i, 7))
    desk.convert("RGB").save(os.path.join(preview, "game_toolbar.png"))


def _preview_popup(skin, preview):
    bg = Image.open(os.path.join(skin, "bg.bmp")).convert("RGBA")
    popup = _nine_slice(bg, (58, 54), (4, 4, 2, 2))
    for i, (stem, _) in enumerate(POPUP):
        strip = Image.open(os.path.join(skin, stem + ".png"))
        popup.alpha_composite(strip.crop((58 * (i == 1), 0, 58 * (i == 1) + 58, 18)), (0, 18 * i))
    popup.resize((58 * 4, 54 * 4), Image.NEAREST).convert("RGB").save(
        os.path.join(preview, "settings_popup.png"))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(root, "resources"))
    parser.add_argument("--preview", help="also write composite previews to this folder")
    parser.add_argument("--program-icon", default=os.path.join(root, "src", "platform", "win32", "kavo.ico"),
                        help="where the unbranded Windows program's icon goes")
    args = parser.parse_args()
    skin = os.path.join(args.out, "skin")
    os.makedirs(skin, exist_ok=True)
    # Every skin picture twice: as designed, and drawn again at double
    # resolution for displays at 200 % (the engine picks `name@2x` there).
    for density in (1, 2):
        common.K = density
        art = write_login(skin)
        fully, partly = login.fractions(art)
        print("%s: %.1f %% fully, %.1f %% partly transparent" %
              (os.path.basename(named(skin, "loginBg")), 100 * fully, 100 * partly))
        write_toolbar(skin)
        write_popup(skin)
    common.K = 1
    # The own page's picture is shown by the browser at its own size.
    save_png(neterror.build(), os.path.join(skin, "netError.png"))
    icons = {n: frames.app_icon(n) for n in frames.ICON_SIZES}
    frames.write_ico(os.path.join(args.out, "app.ico"), list(icons.values()))
    # The unbranded Windows program carries the 48 px image alone: its size
    # budget has no room for the others, and branding puts the brand's whole
    # icon in its place.
    frames.write_ico(args.program_icon, [icons[48]])
    if args.preview:
        write_preview(args.out, args.preview)


if __name__ == "__main__":
    main()
