"""The picture of the client's own page for a game that cannot be reached:
the login artwork's harbour medallion, small, inside a gold ring broken at
the upper right, with a red seal stroke across the break, on a transparent
ground (the page draws the skin's dark slate behind it)."""

import numpy as np
from PIL import Image

from common import ellipse_box, hexcolor, mask, over, to_image
from scene import DISC_C, DISC_R, draw_medallion

SIZE = (160, 96)
CENTRE = (80, 48)
DISC = 36   # radius of the medallion in the picture
RING = 42   # radius of the gold ring
GAP = (300, 350)  # degrees of the ring left open (PIL: clockwise from 3 o'clock)


def _medallion():
    """The medallion drawn at the login artwork's size, reduced to the picture's."""
    canvas = (DISC_C[0] + DISC_R + 8, DISC_C[1] + DISC_R + 8)
    w, h = canvas
    rgb, alpha, _ = draw_medallion(canvas, np.zeros((h, w, 3)), np.zeros((h, w)))
    box = (DISC_C[0] - DISC_R, DISC_C[1] - DISC_R, DISC_C[0] + DISC_R, DISC_C[1] + DISC_R)
    img = to_image(rgb, alpha).crop(box).resize((2 * DISC, 2 * DISC), Image.LANCZOS)
    a = np.asarray(img, dtype=np.float64) / 255.0
    return a[..., :3], a[..., 3]


def build():
    w, h = SIZE
    cx, cy = CENTRE
    rgb = np.zeros((h, w, 3))
    alpha = np.zeros((h, w))
    halo = mask(SIZE, lambda d, s: d.ellipse(ellipse_box(cx, cy, RING + 6, RING + 6, s),
                                              fill=255))
    rgb, alpha = over(rgb, alpha, np.zeros((h, w, 3)) + hexcolor("#05090c"), halo * 0.55)

    disc_rgb, disc_a = _medallion()
    field = np.zeros((h, w, 3))
    cover = np.zeros((h, w))
    field[cy - DISC:cy + DISC, cx - DISC:cx + DISC] = disc_rgb
    cover[cy - DISC:cy + DISC, cx - DISC:cx + DISC] = disc_a
    rgb, alpha = over(rgb, alpha, field, cover)

    def ring(d, s):
        box = ellipse_box(cx, cy, RING, RING, s)
        d.arc(box, GAP[1], GAP[0] + 360, fill=255, width=int(3 * s))
    gold = mask(SIZE, ring)
    rgb, alpha = over(rgb, alpha, np.zeros((h, w, 3)) + hexcolor("#c89442"), gold)

    # The rule lines of the login panel, running out from the ring and broken
    # on the right where the ring is.
    def rules(d, s):
        d.line([(8 * s, cy * s), ((cx - RING - 6) * s, cy * s)], fill=255, width=int(1.5 * s))
        d.line([((cx + RING + 14) * s, cy * s), ((w - 8) * s, cy * s)], fill=255,
               width=int(1.5 * s))
    rgb, alpha = over(rgb, alpha, np.zeros((h, w, 3)) + hexcolor("#9a7434"), mask(SIZE, rules))

    # The seal's red stroke across the break.
    angle = np.radians((GAP[0] + GAP[1]) / 2)
    bx, by = cx + RING * np.cos(angle), cy + RING * np.sin(angle)

    def stroke(d, s):
        d.line([((bx - 9) * s, (by + 7) * s), ((bx + 9) * s, (by - 7) * s)], fill=255,
               width=int(4 * s))
    rgb, alpha = over(rgb, alpha, np.zeros((h, w, 3)) + hexcolor("#a8322a"), mask(SIZE, stroke))
    return to_image(rgb, alpha)
