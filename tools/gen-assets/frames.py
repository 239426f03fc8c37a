"""The game window frame, the settings popup background and the application
icon, with the BMP and ICO writers they need."""

import io
import struct

import numpy as np

import common
from common import ellipse_box, hexcolor, mask, over, paint, to_image, vgradient, zeros

# --- PlayGameBg.png: 126 x 101, stretched with corners 10, 32, 10, 10 ---

GAME_BG = (126, 101)
BAND = 32


def game_frame():
    w, h = GAME_BG
    k = common.K
    # The window is cut to a rounded rectangle with a 5 x 5 ellipse at each
    # corner; the picture leaves out the same corner pixels.
    shape = np.ones((h, w))
    for y, x in ((0, 0), (0, 1), (1, 0)):
        for yy, xx in ((y, x), (y, w - 1 - x), (h - 1 - y, x), (h - 1 - y, w - 1 - x)):
            shape[yy, xx] = 0
    shape = np.kron(shape, np.ones((k, k)))
    rgb = zeros(h, w, 3)
    band = vgradient(BAND, w, [(0.0, hexcolor("#2a3b46")), (0.45, hexcolor("#1b2a33")),
                               (1.0, hexcolor("#111b21"))])
    rgb[:BAND * k] = band
    rgb[k:2 * k, k:-k] = hexcolor("#3e5361")
    rgb[(BAND - 2) * k:(BAND - 1) * k, :] = hexcolor("#0b1115")
    rgb[(BAND - 1) * k:BAND * k, :] = hexcolor("#6f5c33")
    border = zeros(h, w)
    border[:k, :] = border[-k:, :] = 1
    border[:, :k] = border[:, -k:] = 1
    rgb = paint(rgb, hexcolor("#4a5b66"), border)
    return to_image(rgb, shape)


# --- bg.bmp: 138 x 170, 8 bits per pixel with a palette ---

POPUP_BG = (138, 170)


def popup_background_pixels():
    """Palette (list of rgb tuples) and rows of indices, top row first."""
    w, h = POPUP_BG
    k = common.K
    top, bottom = hexcolor("#e8f3fd"), hexcolor("#b9d6f2")
    border = (46, 110, 184)
    palette = [border]
    rows = []
    for y in range(h * k):
        if y < k or y >= (h - 1) * k:
            rows.append([0] * w * k)
            continue
        t = ((y + 0.5) / k - 0.5 - 1) / (h - 3)
        rgb = tuple(int(round(255 * (top[c] * (1 - t) + bottom[c] * t))) for c in range(3))
        if rgb not in palette:
            palette.append(rgb)
        index = palette.index(rgb)
        rows.append([0] * k + [index] * (w - 2) * k + [0] * k)
    assert (255, 255, 255) not in palette and len(palette) <= 256
    return palette, rows


def write_bmp8(path, palette, rows):
    """BITMAPFILEHEADER + BITMAPINFOHEADER, 8 bits per pixel, bottom-up rows."""
    h, w = len(rows), len(rows[0])
    stride = (w + 3) & ~3
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    pixels = b"".join(bytes(row) + b"\0" * (stride - w) for row in reversed(rows))
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835,
                       len(palette), 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + table + pixels)


# --- app.ico: the icon at every size Windows asks for, 32 bits per pixel ---
# (16, 32 and 48 px in classic DIB form, 256 px as PNG, as Windows keeps its
# own large icons); app.png is the 48 px one for Linux.

ICON = 48  # the design's size: its coordinates are in 48 x 48 design pixels
ICON_SIZES = (16, 32, 48, 256)


def _icon_disc(size, r, cx=24, cy=24):
    f = size / ICON
    return mask((size, size), lambda d, s: d.ellipse(ellipse_box(cx, cy, r, r, s * f), fill=255), ss=8)


def app_icon(size=ICON):
    """The icon drawn at `size` pixels: the same design at every size."""
    f = size / ICON
    h = w = size
    rgb = np.zeros((h, w, 3))
    alpha = np.zeros((h, w))
    rgb, alpha = over(rgb, alpha, np.zeros((h, w, 3)), _icon_disc(size, 23.5, 24, 25) * 0.45)
    yy, xx = (np.mgrid[0:h, 0:w] + 0.5) / f
    sheen = 0.5 + 0.5 * np.cos(np.arctan2(yy - 24, xx - 24) + 2.3)
    gold = hexcolor("#8a6424") * (1 - sheen[..., None]) + hexcolor("#f6dc95") * sheen[..., None]
    rgb, alpha = over(rgb, alpha, gold, _icon_disc(size, 22.5))
    sky = vgradient(h, w, [(0.0, hexcolor("#0d1f2a")), (0.55, hexcolor("#3f5d68")),
                           (0.62, hexcolor("#8ea6aa")), (1.0, hexcolor("#c79d5a"))])
    inner = _icon_disc(size, 19.5)
    rgb = paint(rgb, sky, inner)
    moon = _icon_disc(size, 4.2, 16, 14)
    rgb = paint(rgb, hexcolor("#f5eed4"), moon)
    board = inner * (yy > 30)
    rgb = paint(rgb, hexcolor("#d2a862"), board)

    def grid(d, s):
        t = s * f
        for x in range(9, 42, 6):
            d.line([(x * t, 30 * t), (x * t, 46 * t)], fill=255, width=max(1, round(t)))
        for y in (33, 38, 43):
            d.line([(4 * t, y * t), (44 * t, y * t)], fill=255, width=max(1, round(t)))

    rgb = paint(rgb, hexcolor("#5b4020"), mask((size, size), grid, ss=8) * board * 0.8)
    rgb = _icon_stone(size, rgb, 20, 29, "#0b0d0f", "#8a969c", 4.5)
    rgb = _icon_stone(size, rgb, 30, 28, "#bfbdb5", "#ffffff", 8.5)
    return to_image(rgb, alpha)


def _icon_stone(size, rgb, cx, cy, base, light, spread):
    h, w = rgb.shape[:2]
    yy, xx = (np.mgrid[0:h, 0:w] + 0.5) / (size / ICON)
    rgb = paint(rgb, hexcolor("#1a1208"), _icon_disc(size, 7.6, cx + 1, cy + 1.5) * 0.5)
    shine = np.clip(1 - np.hypot(xx - cx + 2.5, yy - cy + 2.5) / spread, 0, 1)[..., None] ** 1.5
    face = hexcolor(base) * (1 - shine) + hexcolor(light) * shine
    return paint(rgb, face, _icon_disc(size, 7.2, cx, cy))


def _dib32(image):
    """BITMAPINFOHEADER, BGRA rows bottom up and the AND mask."""
    w, h = image.size
    px = np.asarray(image.convert("RGBA"))
    xor = b"".join(px[y][:, [2, 1, 0, 3]].tobytes() for y in range(h - 1, -1, -1))
    mask_stride = ((w + 31) // 32) * 4
    and_rows = []
    for y in range(h - 1, -1, -1):
        bits = np.packbits(px[y][:, 3] == 0).tobytes()
        and_rows.append(bits + b"\0" * (mask_stride - len(bits)))
    and_mask = b"".join(and_rows)
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(and_mask),
                       0, 0, 0, 0)
    return info + xor + and_mask


def write_ico(path, images):
    """ICONDIR, one ICONDIRENTRY per image, then the images: 256 px ones as
    PNG, the smaller ones as DIBs. The PNG ones come first: gdk-pixbuf's ICO
    reader (the Linux program's icon) picks a DIB entry but misreads it when
    a PNG entry follows it in the file; Windows chooses by size, not order."""
    images = sorted(images, key=lambda image: image.size[0] < 256)
    bodies = []
    for image in images:
        if image.size[0] >= 256:
            out = io.BytesIO()
            image.save(out, "PNG", optimize=True)
            bodies.append(out.getvalue())
        else:
            bodies.append(_dib32(image))
    offset = 6 + 16 * len(images)
    entries = b""
    for image, body in zip(images, bodies):
        w, h = image.size
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(bodies))
