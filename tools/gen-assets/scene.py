"""The harbour medallion of the login artwork: a moonlit, misty harbour with a
pagoda on a headland, junks on the water and a go board in the foreground."""

import numpy as np

import common
from common import (ellipse_box, grid, hexcolor, mask, over, paint, scaled, streak_noise,
                    value_noise, vgradient)

DISC_C = (340, 382)
DISC_R = 222
HORIZON = 452
MOON = (236, 262, 40)


def disc_mask(size, inset=0):
    cx, cy = DISC_C
    r = DISC_R - inset
    return mask(size, lambda d, s: d.ellipse(ellipse_box(cx, cy, r, r, s), fill=255))


def _sky(h, w):
    top = DISC_C[1] - DISC_R
    stops = [(0.0, hexcolor("#08131b")), (top / h, hexcolor("#08131b")),
             ((top + 120) / h, hexcolor("#132a36")),
             ((HORIZON - 60) / h, hexcolor("#3b5863")),
             (HORIZON / h, hexcolor("#8aa2a6")), (1.0, hexcolor("#8aa2a6"))]
    return vgradient(h, w, stops)


def _stars(size, rgb):
    rng = np.random.RandomState(7)
    w, h = size
    for _ in range(60):
        x, y = rng.uniform(110, 560), rng.uniform(160, 330)
        r = rng.uniform(0.5, 1.2)
        cover = mask(size, lambda d, s: d.ellipse(ellipse_box(x, y, r, r, s), fill=255))
        rgb = paint(rgb, hexcolor("#e9f1f2"), cover * rng.uniform(0.35, 0.9))
    return rgb


def _moon(size, rgb):
    w, h = size
    cx, cy, r = MOON
    yy, xx = grid(h, w)
    dist = np.hypot(xx - cx, yy - cy)
    yy, xx = yy - 0.5, xx - 0.5
    halo = np.clip(1 - (dist - r) / 150, 0, 1) ** 2.2 * 0.55
    rgb = paint(rgb, hexcolor("#d8e3dc"), halo * (dist > r - 2))
    body = mask(size, lambda d, s: d.ellipse(ellipse_box(cx, cy, r, r, s), fill=255))
    tex = value_noise(h, w, 16, seed=3, octaves=3)
    face = hexcolor("#f6efd6")[None, None, :] * (0.9 + 0.1 * tex[..., None])
    shade = np.clip((xx - cx + r * 0.2) / (2.2 * r), 0, 1)[..., None]
    face = face * (1 - 0.12 * shade)
    return paint(rgb, face, body)


def _ridge(w, base, amp, seed, cell):
    rng = np.random.RandomState(seed)
    n = w // cell + 3
    knots = rng.rand(n)
    x = np.arange(w * common.K) / common.K
    y = np.interp(x / cell, np.arange(n), knots)
    fine = np.interp(x / (cell / 5), np.arange(n * 5), rng.rand(n * 5))
    return base - amp * (0.8 * y + 0.2 * fine)


def _mountains(size, rgb):
    w, h = size
    yy = grid(h, w)[0]
    layers = [(HORIZON - 20, 120, 11, 70, "#4a6670", "#8aa2a6"),
              (HORIZON - 6, 70, 12, 45, "#2d4550", "#7a939a"),
              (HORIZON + 2, 36, 13, 30, "#1c2f38", "#5f7a82")]
    for base, amp, seed, cell, col, fog in layers:
        ridge = _ridge(w, base, amp, seed, cell)
        cover = np.clip((yy - ridge[None, :]) * common.K, 0, 1) * (yy < HORIZON + 4)
        depth = np.clip((yy - ridge[None, :]) / 60, 0, 1)[..., None]
        colour = hexcolor(col) * (1 - depth) + hexcolor(fog) * depth
        rgb = paint(rgb, colour, cover)
    return rgb


def _pagoda_shape(d, s):
    bx, by = 452, HORIZON + 2
    d.polygon(scaled([(388, by), (404, by - 14), (430, by - 26), (470, by - 30),
                      (500, by - 22), (540, by - 10), (560, by)], s), fill=255)
    base = by - 28
    widths = [30, 26, 22, 18, 15]
    y = base
    for i, half in enumerate(widths):
        tier = 17 - i
        body = half * 0.62
        d.rectangle([(bx - body) * s, (y - tier) * s, (bx + body) * s, y * s], fill=255)
        roof_y = y - tier
        d.polygon(scaled([(bx - half - 6, roof_y - 3), (bx - half + 2, roof_y + 2),
                          (bx + half - 2, roof_y + 2), (bx + half + 6, roof_y - 3),
                          (bx + half - 3, roof_y - 1), (bx, roof_y - 8),
                          (bx - half + 3, roof_y - 1)], s), fill=255)
        y = roof_y - 3
    d.polygon(scaled([(bx - 2, y), (bx, y - 22), (bx + 2, y)], s), fill=255)


def _pagoda(size, rgb):
    cover = mask(size, _pagoda_shape)
    rgb = paint(rgb, hexcolor("#0d1a21"), cover)
    rng = np.random.RandomState(5)
    lights = [(448, 418), (456, 418), (452, 401), (414, 446), (508, 444), (522, 447)]
    for x, y in lights:
        glow = mask(size, lambda d, s: d.ellipse(ellipse_box(x, y, 4, 4, s), fill=255))
        rgb = paint(rgb, hexcolor("#f2b55c"), glow * 0.2)
        dot = mask(size, lambda d, s: d.rectangle(
            [(x - 0.8) * s, (y - 1.5) * s, (x + 0.8) * s, (y + 1.5) * s], fill=255))
        rgb = paint(rgb, hexcolor("#ffd98a"), dot * rng.uniform(0.8, 1.0))
    return rgb


def _water(size, rgb):
    w, h = size
    yy, xx = grid(h, w)
    below = np.clip((yy - HORIZON) * common.K, 0, 1)
    depth = np.clip((yy - HORIZON) / 120, 0, 1)[..., None]
    water = hexcolor("#5b757c") * (1 - depth) + hexcolor("#14262e") * depth
    rgb = paint(rgb, water, below)
    stretch = streak_noise(h, w, 10, 3, seed=21, octaves=2)
    column = np.exp(-((xx - MOON[0]) / 34) ** 2) * (yy > HORIZON + 2)
    shimmer = np.clip((stretch - 0.55) * 4, 0, 1) * column * 0.7
    rgb = paint(rgb, hexcolor("#f2ecd0"), shimmer)
    light = np.clip((stretch - 0.62) * 3, 0, 1) * below * (1 - column) * 0.18
    return paint(rgb, hexcolor("#b9cbcc"), light)


def _junk(d, s, x, y, k):
    d.polygon(scaled([(x - 26 * k, y - 6 * k), (x + 28 * k, y - 7 * k),
                      (x + 20 * k, y), (x - 20 * k, y)], s), fill=255)
    d.polygon(scaled([(x - 4 * k, y - 7 * k), (x - 16 * k, y - 44 * k),
                      (x + 6 * k, y - 50 * k), (x + 8 * k, y - 7 * k)], s), fill=255)
    d.polygon(scaled([(x + 11 * k, y - 7 * k), (x + 6 * k, y - 32 * k),
                      (x + 22 * k, y - 34 * k), (x + 22 * k, y - 7 * k)], s), fill=255)


def _boats(size, rgb):
    boats = [(196, HORIZON + 24, 1.0), (318, HORIZON + 10, 0.55), (146, HORIZON + 8, 0.4)]
    for x, y, k in boats:
        cover = mask(size, lambda d, s: _junk(d, s, x, y, k))
        rgb = paint(rgb, hexcolor("#0f1d24"), cover * 0.92)
        k = common.K
        refl = np.roll(cover[::-1, :], 2 * int(y) * k - cover.shape[0] + k, axis=0)
        rgb = paint(rgb, hexcolor("#0f1d24"), refl * 0.25)
    return rgb


def _homography(src, dst):
    rows = []
    for (u, v), (x, y) in zip(src, dst):
        rows.append([u, v, 1, 0, 0, 0, -x * u, -x * v, -x])
        rows.append([0, 0, 0, u, v, 1, -y * u, -y * v, -y])
    _, _, vt = np.linalg.svd(np.array(rows, dtype=np.float64))
    return vt[-1].reshape(3, 3)


def _project(hm, u, v):
    x, y, z = hm @ np.array([u, v, 1.0])
    return x / z, y / z


BOARD_TOP = 522
BOARD_QUAD = [(176, BOARD_TOP), (500, BOARD_TOP), (700, 800), (-24, 800)]
BOARD_N = 13
STONES = [(3, 1, "w"), (9, 1, "b"), (4, 2, "b"), (5, 2, "w"), (8, 2, "w"), (10, 2, "b"),
          (3, 3, "b"), (6, 3, "b"), (7, 3, "w"), (9, 3, "b"), (5, 4, "w"), (8, 4, "b"),
          (2, 4, "w"), (6, 5, "w"), (4, 5, "b")]


def _board(size, rgb):
    w, h = size
    hm = _homography([(0, 0), (1, 0), (1, 1), (0, 1)], BOARD_QUAD)
    top = mask(size, lambda d, s: d.polygon(scaled(BOARD_QUAD, s), fill=255))
    edge = mask(size, lambda d, s: d.polygon(scaled(
        [(176, BOARD_TOP), (500, BOARD_TOP), (500, BOARD_TOP + 5), (176, BOARD_TOP + 5)], s),
        fill=255))
    yy, xx = grid(h, w)
    grain = streak_noise(h, w, 10, 3, seed=31, octaves=3)
    near = np.clip((yy - BOARD_TOP) / 200, 0, 1)[..., None]
    wood = (hexcolor("#9d7a45") * (1 - near) + hexcolor("#d5ac66") * near)
    wood = wood * (0.9 + 0.14 * grain[..., None])
    rgb = paint(rgb, wood, top)
    rgb = paint(rgb, hexcolor("#5a4224"), edge * (1 - top))
    margin = 0.05
    step = (1 - 2 * margin) / (BOARD_N - 1)

    def board_lines(d, s):
        for i in range(BOARD_N):
            t = margin + i * step
            for a, b in (((t, margin), (t, 1 - margin)), ((margin, t), (1 - margin, t))):
                p0, p1 = _project(hm, *a), _project(hm, *b)
                width = max(1, int(round(0.9 * s * (0.7 + 0.6 * (p0[1] - BOARD_TOP) / 200))))
                d.line(scaled([p0, p1], s), fill=255, width=width)

    lines = mask(size, board_lines)
    rgb = paint(rgb, hexcolor("#3b2812"), lines * top * 0.75)
    for i, j in [(3, 3), (3, 9), (9, 3), (9, 9), (6, 6)]:
        cx, cy = _project(hm, margin + i * step, margin + j * step)
        dot = mask(size, lambda d, s: d.ellipse(ellipse_box(cx, cy, 2.2, 1.6, s), fill=255))
        rgb = paint(rgb, hexcolor("#3b2812"), dot)
    for i, j, colour in sorted(STONES, key=lambda t: t[1]):
        rgb = _stone(size, rgb, hm, margin + i * step, margin + j * step, step, colour, xx, yy)
    return rgb


def _stone(size, rgb, hm, u, v, step, colour, xx, yy):
    cx, cy = _project(hm, u, v)
    lx, _ = _project(hm, u - step / 2, v)
    rx, _ = _project(hm, u + step / 2, v)
    _, ty = _project(hm, u, v - step / 2)
    _, by = _project(hm, u, v + step / 2)
    rx_ = (rx - lx) / 2 * 0.94
    ry_ = (by - ty) / 2 * 0.94
    cy_top = cy - ry_ * 0.35
    shadow = mask(size, lambda d, s: d.ellipse(
        ellipse_box(cx + rx_ * 0.18, cy + ry_ * 0.25, rx_, ry_ * 1.05, s), fill=255))
    rgb = paint(rgb, hexcolor("#2a1c0c"), shadow * 0.45)
    body = mask(size, lambda d, s: d.ellipse(ellipse_box(cx, cy_top, rx_, ry_ * 1.15, s),
                                             fill=255))
    hx, hy = cx - rx_ * 0.35, cy_top - ry_ * 0.45
    dist = np.hypot((xx - hx) / max(rx_, 1), (yy - hy) / max(ry_, 1))
    if colour == "b":
        base = hexcolor("#0b0d0f")
        light = hexcolor("#6e7a80")
        shine = np.clip(1 - dist / 0.7, 0, 1) ** 2
    else:
        base = hexcolor("#b9b8b1")
        light = hexcolor("#fbfaf4")
        shine = np.clip(1 - dist / 1.4, 0, 1) ** 0.8
    face = base * (1 - shine[..., None]) + light * shine[..., None]
    return paint(rgb, face, body)


def _fog(size, rgb):
    w, h = size
    yy = grid(h, w)[0]
    noise = streak_noise(h, w, 5, 12, seed=41, octaves=4)
    bands = [(HORIZON - 8, 22, 0.75), (BOARD_TOP + 2, 16, 0.7), (360, 30, 0.3)]
    for centre, spread, strength in bands:
        falloff = np.exp(-((yy - centre) / spread) ** 2)
        alpha = np.clip((noise - 0.3) * 2.2, 0, 1) * falloff * strength
        rgb = paint(rgb, hexcolor("#c3d1d2"), alpha)
    return rgb


def _rim(size, rgb):
    w, h = size
    cx, cy = DISC_C
    yy, xx = grid(h, w)
    angle = np.arctan2(yy - cy, xx - cx)
    sheen = 0.5 + 0.5 * np.cos(angle + 2.3)
    gold = hexcolor("#8a6424")[None, None, :] * (1 - sheen[..., None]) + \
        hexcolor("#f4d990")[None, None, :] * sheen[..., None]
    ring = disc_mask(size) - disc_mask(size, 9)
    rgb = paint(rgb, gold, ring)
    groove = disc_mask(size, 4) - disc_mask(size, 5.5)
    rgb = paint(rgb, hexcolor("#3d2a0e"), groove * 0.8)
    inner = disc_mask(size, 9) - disc_mask(size, 12)
    rgb = paint(rgb, hexcolor("#0a1217"), inner * 0.85)
    fine = disc_mask(size, 13) - disc_mask(size, 14.2)
    return paint(rgb, gold, fine * 0.7)


def draw_medallion(size, rgb, alpha):
    """Draws the medallion over rgb/alpha and returns them with its mask."""
    w, h = size
    scene = _sky(h, w)
    for step in (_stars, _moon, _mountains, _water, _pagoda, _boats, _board, _fog, _rim):
        scene = step(size, scene)
    cover = disc_mask(size)
    rgb, alpha = over(rgb, alpha, scene, cover)
    return rgb, alpha, cover
