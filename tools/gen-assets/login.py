"""The login window artwork (loginBg.png): a dark ink panel holding the web
pane and the buttons, the harbour medallion overlapping its left edge, a soft
shadow and drifting fog around both."""

import numpy as np
from PIL import Image, ImageFilter

from common import (blur, ellipse_box, grid, hexcolor, mask, over, paint, streak_noise,
                    text_mask, to_image, value_noise, vgradient, zeros)
from scene import DISC_C, DISC_R, draw_medallion

SIZE = (1158, 730)
PANEL = (552, 199, 1070, 670)
PANEL_R = 26
WEB = (570, 323, 1052, 640)
LINK_Y = (276, 318)
LINK_X = (565, 687, 809, 930)
ROUND_BTNS = ((933, 218, 980, 268), (981, 218, 1041, 268))
TITLE = "雾港棋局"
FOOTER = "抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。"


def panel_mask(inset=0.0):
    l, t, r, b = PANEL
    return mask(SIZE, lambda d, s: d.rounded_rectangle(
        [(l + inset) * s, (t + inset) * s, (r - inset) * s, (b - inset) * s],
        radius=max(1, (PANEL_R - inset) * s), fill=255))


def _rect(l, t, r, b):
    return mask(SIZE, lambda d, s: d.rectangle([l * s, t * s, r * s - 1, b * s - 1], fill=255))


def _frame(l, t, r, b, width=1.0):
    return _rect(l, t, r, b) - _rect(l + width, t + width, r - width, b - width)


def _gold_field():
    w, h = SIZE
    return vgradient(h, w, [(0.0, hexcolor("#e9cc84")), (0.5, hexcolor("#c79a4b")),
                            (1.0, hexcolor("#9a7434"))])


def _panel_base():
    w, h = SIZE
    l, t, r, b = PANEL
    rgb = vgradient(h, w, [(0.0, hexcolor("#1c2d37")), (t / h, hexcolor("#1c2d37")),
                           (b / h, hexcolor("#0a1318")), (1.0, hexcolor("#0a1318"))])
    ink = value_noise(h, w, 48, seed=11, octaves=5)
    rgb = rgb * (0.88 + 0.24 * ink[..., None])
    mist = np.clip((value_noise(h, w, 90, seed=12, octaves=4) - 0.45) * 1.6, 0, 1)
    rgb = paint(rgb, hexcolor("#4f6a73"), mist * 0.22)
    return rgb


def _panel_grid(rgb):
    l, t, r, b = PANEL

    def lines(d, s):
        for x in range(l + 14, r, 28):
            d.line([(x * s, t * s), (x * s, b * s)], fill=255, width=s)
        for y in range(t + 14, b, 28):
            d.line([(l * s, y * s), (r * s, y * s)], fill=255, width=s)

    return paint(rgb, hexcolor("#c9a45c"), mask(SIZE, lines) * 0.05)


def _panel_border(rgb):
    gold = _gold_field()
    rgb = paint(rgb, hexcolor("#05090c"), panel_mask() - panel_mask(1.5))
    rgb = paint(rgb, gold, (panel_mask(5) - panel_mask(7)) * 0.9)
    rgb = paint(rgb, gold, (panel_mask(9.5) - panel_mask(10.5)) * 0.45)
    l, t, r, b = PANEL
    for cx, cy, sx, sy in ((l + 16, t + 16, 1, 1), (r - 16, t + 16, -1, 1),
                           (l + 16, b - 16, 1, -1), (r - 16, b - 16, -1, -1)):
        diamond = mask(SIZE, lambda d, s: d.polygon(
            [((cx + sx * dx) * s, (cy + sy * dy) * s)
             for dx, dy in ((0, -5), (5, 0), (0, 5), (-5, 0))], fill=255))
        rgb = paint(rgb, gold, diamond)
    return rgb


def _title(rgb):
    gold = vgradient(SIZE[1], SIZE[0], [(0.0, hexcolor("#fff1bf")), (0.30, hexcolor("#fff1bf")),
                                        (0.37, hexcolor("#c89442")), (1.0, hexcolor("#c89442"))])
    x, y = 586, 244
    glyphs = text_mask(SIZE, TITLE, 50, (x, y), anchor="lm")
    shadow = np.asarray(blur(Image.fromarray((text_mask(SIZE, TITLE, 50, (x + 2, y + 3), "lm", 3)
                                              * 255).astype(np.uint8)), 2.5),
                        dtype=np.float64) / 255.0
    rgb = paint(rgb, hexcolor("#020405"), shadow * 0.9)
    outline = text_mask(SIZE, TITLE, 50, (x, y), "lm", 2)
    rgb = paint(rgb, hexcolor("#2b1d08"), outline)
    rgb = paint(rgb, gold, glyphs)
    return _seal(rgb, 818, 222)


def _seal(rgb, x, y):
    size = 40
    body = mask(SIZE, lambda d, s: d.rounded_rectangle(
        [x * s, y * s, (x + size) * s, (y + size) * s], radius=4 * s, fill=255))
    grain = value_noise(SIZE[1], SIZE[0], 3, seed=17, octaves=2)
    rgb = paint(rgb, hexcolor("#a8322a"), body * (0.82 + 0.18 * grain))
    inner = (mask(SIZE, lambda d, s: d.rounded_rectangle(
        [(x + 3) * s, (y + 3) * s, (x + size - 3) * s, (y + size - 3) * s], radius=2 * s,
        fill=255)) - mask(SIZE, lambda d, s: d.rectangle(
            [(x + 4.5) * s, (y + 4.5) * s, (x + size - 4.5) * s, (y + size - 4.5) * s],
            fill=255)))
    rgb = paint(rgb, hexcolor("#f3dccb"), inner * 0.9)
    # Read as a seal: right column first, top to bottom.
    for char, dx, dy in (("雾", 29, 12), ("港", 29, 28), ("棋", 11, 12), ("局", 11, 28)):
        rgb = paint(rgb, hexcolor("#f3dccb"),
                    text_mask(SIZE, char, 14, (x + dx, y + dy), "mm") * 0.95)
    return rgb


def _web_frame(rgb):
    l, t, r, b = WEB
    rgb = paint(rgb, hexcolor("#060b0e"), _rect(l - 2, t - 2, r + 2, b + 2))
    gold = _gold_field()
    rgb = paint(rgb, gold, _frame(l - 3, t - 3, r + 3, b + 3) * 0.85)
    rgb = paint(rgb, hexcolor("#05080a"), _frame(l - 4, t - 4, r + 4, b + 4) * 0.9)
    return rgb


def _link_bed(rgb):
    """A dark recessed strip behind the link buttons and the window buttons."""
    strip = mask(SIZE, lambda d, s: d.rounded_rectangle(
        [561 * s, 272 * s, 1055 * s, 322 * s], radius=6 * s, fill=255))
    rgb = paint(rgb, hexcolor("#070d11"), strip * 0.55)
    gold = _gold_field()
    line = mask(SIZE, lambda d, s: d.line([(560 * s, 270 * s), (1056 * s, 270 * s)],
                                          fill=255, width=s))
    return paint(rgb, gold, line * 0.6)


def _footer(rgb):
    cover = text_mask(SIZE, FOOTER, 12, ((WEB[0] + WEB[2]) / 2, 656), "mm")
    return paint(rgb, hexcolor("#7d8d92"), cover)


def _shadow(shape):
    """Soft dark halo outside the opaque shape."""
    img = Image.fromarray(np.rint(shape * 255).astype(np.uint8))
    soft = np.asarray(blur(img, 30), dtype=np.float64) / 255.0
    return np.clip((soft - 0.006) / 0.6, 0, 1) ** 1.3 * 0.85


def _mist(shape):
    """Fog drifting out of the artwork, strongest near its lower left."""
    w, h = SIZE
    img = Image.fromarray(np.rint(shape * 255).astype(np.uint8))
    near = np.asarray(blur(img, 34), dtype=np.float64) / 255.0
    noise = streak_noise(h, w, 3, 20, seed=51, octaves=5)
    yy, xx = grid(h, w)
    lower = np.clip((yy - 300) / 300, 0, 1) * np.clip((1000 - xx) / 500, 0.25, 1)
    reach = np.clip((near - 0.02) / 0.35, 0, 1)
    return np.clip((noise - 0.34) * 2.0, 0, 1) * reach * lower * 0.55


def build():
    """Returns (RGBA image, opaque panel colours for the link buttons)."""
    w, h = SIZE
    rgb = zeros(h, w, 3)
    alpha = zeros(h, w)
    panel = panel_mask()
    art = _panel_base()
    for step in (_panel_grid, _panel_border, _title, _link_bed, _web_frame,
                 _footer):
        art = step(art)
    disc_shape = mask(SIZE, lambda d, s: d.ellipse(
        ellipse_box(DISC_C[0], DISC_C[1], DISC_R, DISC_R, s), fill=255))
    shape = np.maximum(panel, disc_shape)
    # The halo fades out before the picture's edge, so the window's outline
    # never shows a cut.
    yy, xx = grid(h, w)
    edge = np.clip(np.minimum(np.minimum(xx, w - xx), np.minimum(yy, h - yy)) / 24 - 0.1, 0, 1)
    rgb, alpha = over(rgb, alpha, zeros(h, w, 3) + hexcolor("#020507"),
                      _shadow(shape) * edge)
    rgb, alpha = over(rgb, alpha, zeros(h, w, 3) + hexcolor("#aebfc3"), _mist(shape) * edge)
    rgb, alpha = over(rgb, alpha, art, panel)
    rgb, alpha, _ = draw_medallion(SIZE, rgb, alpha)
    return to_image(rgb, alpha), to_image(art)


def fractions(img):
    a = np.asarray(img)[..., 3]
    n = a.size
    return (a == 0).sum() / n, ((a > 0) & (a < 255)).sum() / n
