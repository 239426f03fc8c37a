"""Button pictures: the login window's link and round buttons, the game
toolbar strips and the settings popup strips."""

import numpy as np

import common
from common import (ellipse_box, grid, hexcolor, mask, over, paint, text_mask, to_image,
                    vgradient, zeros)

STATES = ("normal", "hot", "pushed")

# --- login window link buttons (120 x 42, opaque, drawn over the panel) ---

LINK_SIZE = (120, 42)
LINK_LOOK = {
    "normal": dict(top="#24524c", bottom="#0d2624", edge="#c39a52", text_top="#fbe9b4",
                   text_bottom="#d2a452", glow=0.0),
    "hot": dict(top="#3b8a7c", bottom="#164740", edge="#f6d98e", text_top="#fffaf0",
                text_bottom="#f3d08a", glow=0.55),
}


def link_button(background, label, state):
    """background: the panel's colours under the button (42 x 120 x 3)."""
    look = LINK_LOOK[state]
    w, h = LINK_SIZE
    rgb = background.copy()

    def plate(inset, radius):
        return mask(LINK_SIZE, lambda d, s: d.rounded_rectangle(
            [inset * s, inset * s, (w - inset) * s, (h - inset) * s],
            radius=radius * s, fill=255))

    rgb = paint(rgb, hexcolor("#04080a"), plate(0, 8) * 0.8)
    if look["glow"]:
        rgb = paint(rgb, hexcolor("#f6d98e"), (plate(0, 8) - plate(1, 7)) * look["glow"])
    face = vgradient(h, w, [(0.0, hexcolor(look["top"])), (1.0, hexcolor(look["bottom"]))])
    rgb = paint(rgb, hexcolor(look["edge"]), plate(1, 7))
    rgb = paint(rgb, face, plate(2.3, 6))
    shine = mask(LINK_SIZE, lambda d, s: d.rounded_rectangle(
        [3 * s, 3 * s, (w - 3) * s, 18 * s], radius=5 * s, fill=255))
    rgb = paint(rgb, hexcolor("#ffffff"), shine * 0.07)
    inner = plate(3.5, 5) - plate(4.5, 4.5)
    rgb = paint(rgb, hexcolor(look["edge"]), inner * 0.35)
    for cx in (13, w - 13):
        diamond = mask(LINK_SIZE, lambda d, s: d.polygon(
            [((cx + dx) * s, (h / 2 + dy) * s) for dx, dy in ((0, -4), (4, 0), (0, 4), (-4, 0))],
            fill=255))
        rgb = paint(rgb, hexcolor(look["edge"]), diamond * 0.9)
    centre = (w / 2, h / 2)
    rgb = paint(rgb, hexcolor("#06100f"),
                text_mask(LINK_SIZE, label, 18, (centre[0] + 1, centre[1] + 1.5), "mm") * 0.9)
    gold = vgradient(h, w, [(0.3, hexcolor(look["text_top"])), (0.7, hexcolor(look["text_bottom"]))])
    rgb = paint(rgb, gold, text_mask(LINK_SIZE, label, 18, centre, "mm"))
    return to_image(rgb)


# --- login window round buttons (50 x 50, with alpha) ---

ROUND_SIZE = (50, 50)
ROUND_LOOK = {
    "normal": dict(inner="#24454e", outer="#0a171c", ring="#d4ad62", icon="#eed394", dy=0),
    "hot": dict(inner="#3f8c82", outer="#123a37", ring="#fbe2a0", icon="#fffaf0", dy=0),
    "pushed": dict(inner="#0f2227", outer="#050c0f", ring="#a8843f", icon="#cfae68", dy=1),
}


def _circle(r, cx=25, cy=25):
    return mask(ROUND_SIZE, lambda d, s: d.ellipse(ellipse_box(cx, cy, r, r, s), fill=255), ss=8)


def round_button(icon, state):
    look = ROUND_LOOK[state]
    w, h = ROUND_SIZE
    rgb = zeros(h, w, 3)
    alpha = zeros(h, w)
    shadow = _circle(23.5, 25, 26)
    rgb, alpha = over(rgb, alpha, zeros(h, w, 3), shadow * 0.55)
    yy, xx = grid(h, w)
    dist = np.clip(np.hypot(xx - 22, yy - 19) / 26, 0, 1)[..., None]
    body = hexcolor(look["inner"]) * (1 - dist) + hexcolor(look["outer"]) * dist
    sheen = 0.5 + 0.5 * np.cos(np.arctan2(yy - 25, xx - 25) + 2.2)
    ring = hexcolor("#7c5a20") * (1 - sheen[..., None]) + hexcolor(look["ring"]) * sheen[..., None]
    rgb, alpha = over(rgb, alpha, ring, _circle(22))
    rgb, alpha = over(rgb, alpha, zeros(h, w, 3) + hexcolor("#05090b"), _circle(19.6))
    rgb, alpha = over(rgb, alpha, body, _circle(18.6))
    gloss = mask(ROUND_SIZE, lambda d, s: d.ellipse(ellipse_box(25, 17, 13, 8, s), fill=255), ss=8)
    rgb = paint(rgb, hexcolor("#ffffff"), gloss * 0.10)
    glyph = _round_icon(icon, look["dy"])
    rgb = paint(rgb, hexcolor("#020405"), np.roll(glyph, common.K, axis=0) * 0.6)
    rgb = paint(rgb, hexcolor(look["icon"]), glyph)
    return to_image(rgb, alpha)


def _round_icon(icon, dy):
    def bar(d, s):
        d.rounded_rectangle([16.5 * s, (25.5 + dy) * s, 33.5 * s, (28.5 + dy) * s],
                            radius=1.5 * s, fill=255)

    def cross(d, s):
        for a, b in (((18.5, 18.5), (31.5, 31.5)), ((31.5, 18.5), (18.5, 31.5))):
            d.line([(a[0] * s, (a[1] + dy) * s), (b[0] * s, (b[1] + dy) * s)],
                   fill=255, width=int(3 * s))
            for x, y in (a, b):
                d.ellipse(ellipse_box(x, y + dy, 1.5, 1.5, s), fill=255)

    return mask(ROUND_SIZE, bar if icon == "min" else cross, ss=8)


# --- toolbar and popup strips (three frames side by side, with alpha) ---

TOOL_LOOK = {
    "normal": dict(fill=None, text="#dcc893", dy=0),
    "hot": dict(fill=("#2f6b63", "#1a433e"), border="#e3c57f", text="#fff6d8", dy=0),
    "pushed": dict(fill=("#10292a", "#173a37"), border="#a88a4c", text="#e3cd93", dy=1),
}
CLOSE_HOT = dict(fill=("#d4493b", "#a02a21"), border="#f3b3a8", text="#ffffff", dy=0)
CLOSE_PUSHED = dict(fill=("#7e1f18", "#9c2a20"), border="#d08c80", text="#f8e6e2", dy=1)

POPUP_LOOK = {
    "normal": dict(fill=None, text="#1b3d66", dy=0),
    "hot": dict(fill=("#4f97df", "#2f6fb8"), border="#2a5f9e", text="#ffffff", dy=0),
    "pushed": dict(fill=("#245a97", "#2e6aab"), border="#1d4c80", text="#e8f1fb", dy=1),
}


def _frame(size, look, glyph, shadow):
    w, h = size
    rgb = zeros(h, w, 3)
    alpha = zeros(h, w)
    if look["fill"]:
        outer = mask(size, lambda d, s: d.rounded_rectangle(
            [0, 0, w * s, h * s], radius=3 * s, fill=255), ss=8)
        inner = mask(size, lambda d, s: d.rounded_rectangle(
            [1 * s, 1 * s, (w - 1) * s, (h - 1) * s], radius=2.5 * s, fill=255), ss=8)
        top, bottom = look["fill"]
        face = vgradient(h, w, [(0.0, hexcolor(top)), (1.0, hexcolor(bottom))])
        rgb, alpha = over(rgb, alpha, zeros(h, w, 3) + hexcolor(look["border"]), outer)
        rgb, alpha = over(rgb, alpha, face, inner)
    if shadow:
        shade = np.roll(np.roll(glyph, common.K, axis=0), common.K, axis=1)
        rgb, alpha = over(rgb, alpha, zeros(h, w, 3), shade * 0.55)
    return over(rgb, alpha, zeros(h, w, 3) + hexcolor(look["text"]), glyph)


def strip(frame_size, looks, glyph_fn, shadow=True):
    """Three frames (normal, hot, pushed) side by side; glyph_fn(dy) -> coverage."""
    w, h = frame_size
    rgb = zeros(h, w * 3, 3)
    alpha = zeros(h, w * 3)
    w *= common.K
    for i, state in enumerate(STATES):
        look = looks[state]
        f_rgb, f_a = _frame(frame_size, look, glyph_fn(look["dy"]), shadow)
        rgb[:, i * w:(i + 1) * w] = f_rgb
        alpha[:, i * w:(i + 1) * w] = f_a
    return to_image(rgb, alpha)


def text_strip(frame_size, label, looks, shadow=True):
    w, h = frame_size
    return strip(frame_size, looks,
                 lambda dy: text_mask(frame_size, label, 12, (w / 2, h / 2 + dy), "mm"), shadow)


def tool_text_strip(label):
    return text_strip((38, 18), label, TOOL_LOOK)


def popup_strip(label):
    return text_strip((58, 18), label, POPUP_LOOK, shadow=False)


def _line(d, s, pts, width):
    d.line([(x * s, y * s) for x, y in pts], fill=255, width=max(1, int(round(width * s))),
           joint="curve")


def _icon_refresh(d, s, dy):
    # A clockwise arc open at the upper right, its head at the top pointing on.
    cx, cy, r = 9, 9.5 + dy, 4.8
    d.arc(ellipse_box(cx, cy, r, r, s), start=-30, end=262, fill=255, width=int(1.6 * s))
    tip_y = cy - r
    d.polygon([((cx + 3.4) * s, tip_y * s), ((cx - 0.4) * s, (tip_y - 3.2) * s),
               ((cx - 0.4) * s, (tip_y + 3.2) * s)], fill=255)


def _icon_tray(d, s, dy):
    _line(d, s, [(4, 10 + dy), (4, 14 + dy), (14, 14 + dy), (14, 10 + dy)], 1.5)
    _line(d, s, [(9, 3.5 + dy), (9, 10 + dy)], 1.5)
    d.polygon([(5.8 * s, (8 + dy) * s), (12.2 * s, (8 + dy) * s), (9 * s, (11.6 + dy) * s)],
              fill=255)


def _icon_min(d, s, dy):
    d.rectangle([4.5 * s, (11 + dy) * s, 13.5 * s, (12.8 + dy) * s], fill=255)


def _icon_max(d, s, dy):
    d.rectangle([4.5 * s, (4.5 + dy) * s, 13.5 * s, (13.5 + dy) * s], fill=255)
    d.rectangle([6 * s, (7 + dy) * s, 12 * s, (12 + dy) * s], fill=0)


def _icon_close(d, s, dy):
    _line(d, s, [(5, 5 + dy), (13, 13 + dy)], 1.7)
    _line(d, s, [(13, 5 + dy), (5, 13 + dy)], 1.7)


ICONS = {"refresh": _icon_refresh, "tray": _icon_tray, "min": _icon_min, "max": _icon_max,
         "close": _icon_close}


def tool_icon_strip(icon):
    looks = dict(TOOL_LOOK)
    if icon == "close":
        looks.update(hot=CLOSE_HOT, pushed=CLOSE_PUSHED)
    draw = ICONS[icon]
    return strip((18, 18), looks,
                 lambda dy: mask((18, 18), lambda d, s: draw(d, s, dy), ss=8))
