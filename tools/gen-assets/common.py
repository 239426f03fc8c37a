"""Drawing helpers shared by the picture generators.

Shapes are drawn on a supersampled canvas and reduced with a box filter, so
every edge is antialiased by true coverage. Colour fields are numpy float
arrays in straight (not premultiplied) RGBA, values 0..1.
"""

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_PATH = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
SS = 4  # supersampling factor for shape masks

# Output pixels per design pixel. Every picture is designed in the pixels of
# its plain version; at K = 2 the same design is drawn again at double
# resolution (the `name@2x` siblings), so the helpers below take sizes and
# coordinates in design pixels and return fields of K times as many pixels.
K = 1

_fonts = {}


def font(size):
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT_PATH, size)
    return _fonts[size]


def hexcolor(text):
    text = text.lstrip("#")
    return np.array([int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4)])


def mask(size, draw_fn, ss=SS):
    """Coverage mask (float 0..1, shape h x w) of what draw_fn paints.

    draw_fn receives an ImageDraw on a canvas ss times larger and the scale
    factor; it paints with fill 255.
    """
    w, h = size[0] * K, size[1] * K
    big = Image.new("L", (w * ss, h * ss), 0)
    draw_fn(ImageDraw.Draw(big), ss * K)
    out = np.zeros((h, w))
    box = big.getbbox()
    if box is None:
        return out
    # Reduce only the painted part: most shapes are small against the canvas.
    l, t = box[0] // ss, box[1] // ss
    r, b = -(-box[2] // ss), -(-box[3] // ss)
    part = big.crop((l * ss, t * ss, r * ss, b * ss)).reduce(ss)
    out[t:b, l:r] = np.asarray(part, dtype=np.float64) / 255.0
    return out


def scaled(points, s):
    return [(x * s, y * s) for x, y in points]


def ellipse_box(cx, cy, rx, ry, s):
    return [(cx - rx) * s, (cy - ry) * s, (cx + rx) * s, (cy + ry) * s]


def zeros(h, w, channels=None):
    """A field of h x w design pixels (h K x w K output pixels)."""
    return np.zeros((h * K, w * K) if channels is None else (h * K, w * K, channels))


def grid(h, w):
    """Design coordinates (y, x) of the output pixels' centres."""
    yy, xx = np.mgrid[0:h * K, 0:w * K] + 0.5
    return (yy, xx) if K == 1 else (yy / K, xx / K)


def vgradient(h, w, stops):
    """Vertical gradient through (position 0..1, rgb) stops, shape h x w x 3."""
    h, w = h * K, w * K
    ys = (np.arange(h) + 0.5) / h
    pos = [p for p, _ in stops]
    out = np.empty((h, 3))
    for c in range(3):
        out[:, c] = np.interp(ys, pos, [col[c] for _, col in stops])
    return np.repeat(out[:, None, :], w, axis=1)


def value_noise(h, w, cell, seed, octaves=4):
    """Smooth fractal noise in 0..1, deterministic for a seed."""
    rng = np.random.RandomState(seed)
    total = zeros(h, w)
    amp, norm = 1.0, 0.0
    for _ in range(octaves):
        gh, gw = h // cell + 3, w // cell + 3
        knots = rng.rand(gh, gw).astype(np.float32)
        img = Image.fromarray(knots, mode="F").resize(
            (gw * cell * K, gh * cell * K), Image.BICUBIC)
        total += amp * np.asarray(img)[:h * K, :w * K]
        norm += amp
        amp *= 0.5
        cell = max(2, cell // 2)
    return np.clip(total / norm, 0.0, 1.0)


def streak_noise(h, w, stretch, cell, seed, octaves=4):
    """value_noise stretched horizontally: long soft streaks for fog and water."""
    narrow = value_noise(h, w // stretch + 2, cell, seed, octaves)
    img = Image.fromarray(narrow.astype(np.float32), mode="F")
    wide = img.resize(((w // stretch + 2) * stretch * K, h * K), Image.BICUBIC)
    return np.clip(np.asarray(wide)[:, :w * K], 0.0, 1.0)


def over(dst_rgb, dst_a, src_rgb, src_a):
    """Composite straight-alpha src over dst (arrays h x w x 3, h x w)."""
    sa = src_a[..., None]
    da = dst_a[..., None]
    out_a = sa + da * (1 - sa)
    safe = np.where(out_a > 0, out_a, 1)
    out_rgb = (src_rgb * sa + dst_rgb * da * (1 - sa)) / safe
    return out_rgb, out_a[..., 0]


def paint(rgb, color, cover):
    """Paint an opaque colour (rgb or h x w x 3 field) with coverage onto rgb."""
    c = cover[..., None]
    return rgb * (1 - c) + np.asarray(color) * c


def text_mask(size, text, px, xy, anchor="la", stroke=0):
    """Antialiased coverage of text drawn at xy (design coordinates)."""
    w, h = size[0] * K, size[1] * K
    img = Image.new("L", (w, h), 0)
    ImageDraw.Draw(img).text((xy[0] * K, xy[1] * K), text, font=font(px * K), fill=255,
                             anchor=anchor, stroke_width=stroke * K, stroke_fill=255)
    return np.asarray(img, dtype=np.float64) / 255.0


def to_image(rgb, alpha=None):
    """Quantise float fields to an 8-bit RGB or RGBA image.

    Pure magenta is the skins' colour key: a pixel that would round to it is
    nudged one step so that no key ever matches the artwork.
    """
    rgb8 = np.clip(np.rint(rgb * 255), 0, 255).astype(np.uint8)
    magenta = (rgb8[..., 0] == 255) & (rgb8[..., 1] == 0) & (rgb8[..., 2] == 255)
    rgb8[..., 1][magenta] = 1
    if alpha is None:
        return Image.fromarray(rgb8, "RGB")
    a8 = np.clip(np.rint(alpha * 255), 0, 255).astype(np.uint8)
    rgb8[a8 == 0] = 0
    return Image.fromarray(np.dstack([rgb8, a8]), "RGBA")


def blur(img, radius):
    """Gaussian blur of a PIL image by a radius in design pixels."""
    return img.filter(ImageFilter.GaussianBlur(radius * K))


def save_png(img, path):
    # No metadata and a fixed compression level keep the files reproducible.
    img.save(path, format="PNG", optimize=False, compress_level=9)
