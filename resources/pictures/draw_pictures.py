#!/usr/bin/env python3
# Draws every picture of Tessellon from simple shapes and writes them as PNG files beside itself.
# Standard library only, so the pictures can be redrawn anywhere: python3 draw_pictures.py
"""Pictures of Tessellon.

The palette pictures (window icons and button pictures) use only the sixteen standard
colours. Their background is KEY (magenta), stored fully transparent, so each of them
has its lower-left pixel in the background colour and the same picture works whether
the reader honours the alpha channel or keys on the lower-left pixel's colour.
The portrait and the logo are 24-bit pictures, drawn with 4 x 4 supersampling.
"""

import math
import os
import struct
import sys
import zlib

BLACK, MAROON, GREEN, OLIVE = (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0)
NAVY, PURPLE, TEAL, SILVER = (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192)
GRAY, RED, LIME, YELLOW = (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0)
BLUE, AQUA, WHITE = (0, 0, 255), (0, 255, 255), (255, 255, 255)
KEY = (255, 0, 255)
STANDARD_COLOURS = {BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER,
                    GRAY, RED, LIME, YELLOW, BLUE, AQUA, WHITE, KEY}


# ---------------------------------------------------------------- shapes
# A shape answers whether a point (in pixel units, y downwards) lies inside it
# and gives a bounding box (x0, y0, x1, y1) so painting skips the rest.

class Shape:
    def __or__(self, other):
        return Union(self, other)

    def __sub__(self, other):
        return Minus(self, other)

    def __and__(self, other):
        return Both(self, other)


class Rect(Shape):
    def __init__(self, x0, y0, x1, y1):
        self.box = (x0, y0, x1, y1)

    def contains(self, x, y):
        x0, y0, x1, y1 = self.box
        return x0 <= x < x1 and y0 <= y < y1


class Ellipse(Shape):
    def __init__(self, cx, cy, rx, ry=None):
        ry = rx if ry is None else ry
        self.c, self.r = (cx, cy), (rx, ry)
        self.box = (cx - rx, cy - ry, cx + rx, cy + ry)

    def contains(self, x, y):
        dx, dy = (x - self.c[0]) / self.r[0], (y - self.c[1]) / self.r[1]
        return dx * dx + dy * dy <= 1.0


class Polygon(Shape):
    def __init__(self, *points):
        self.p = points
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.box = (min(xs), min(ys), max(xs), max(ys))

    def contains(self, x, y):
        inside = False
        n = len(self.p)
        for i in range(n):
            (xa, ya), (xb, yb) = self.p[i], self.p[(i + 1) % n]
            if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                inside = not inside
        return inside


class Stroke(Shape):
    """A polyline drawn with a round pen of the given width."""

    def __init__(self, width, *points):
        self.p, self.h = points, width / 2.0
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.box = (min(xs) - self.h, min(ys) - self.h, max(xs) + self.h, max(ys) + self.h)

    def contains(self, x, y):
        for (xa, ya), (xb, yb) in zip(self.p, self.p[1:]):
            dx, dy = xb - xa, yb - ya
            t = 0.0 if dx == dy == 0 else ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)
            t = min(1.0, max(0.0, t))
            if math.hypot(x - xa - t * dx, y - ya - t * dy) <= self.h:
                return True
        return False


class Arc(Shape):
    """Part of a ring; angles in degrees, counter-clockwise from the right, as on paper."""

    def __init__(self, cx, cy, r_in, r_out, start, end):
        self.c, self.r, self.a = (cx, cy), (r_in, r_out), (start, end)
        self.box = (cx - r_out, cy - r_out, cx + r_out, cy + r_out)

    def contains(self, x, y):
        dx, dy = x - self.c[0], self.c[1] - y
        if not self.r[0] <= math.hypot(dx, dy) <= self.r[1]:
            return False
        angle = math.degrees(math.atan2(dy, dx)) % 360
        start, end = self.a[0] % 360, self.a[1] % 360
        return start <= angle <= end if start <= end else angle >= start or angle <= end


class Union(Shape):
    def __init__(self, a, b):
        self.a, self.b = a, b
        self.box = tuple(f(p, q) for f, p, q in zip((min, min, max, max), a.box, b.box))

    def contains(self, x, y):
        return self.a.contains(x, y) or self.b.contains(x, y)


class Minus(Shape):
    def __init__(self, a, b):
        self.a, self.b, self.box = a, b, a.box

    def contains(self, x, y):
        return self.a.contains(x, y) and not self.b.contains(x, y)


class Both(Shape):
    def __init__(self, a, b):
        self.a, self.b, self.box = a, b, a.box

    def contains(self, x, y):
        return self.a.contains(x, y) and self.b.contains(x, y)


# ---------------------------------------------------------------- canvas

class Canvas:
    def __init__(self, width, height, background, scale=1):
        self.w, self.h, self.s = width, height, scale
        self.px = [[background] * (width * scale) for _ in range(height * scale)]

    def paint(self, shape, colour, outline=None):
        """Fills the shape; with an outline colour, its border pixels get that colour."""
        s = self.s
        x0, y0, x1, y1 = shape.box
        i0, j0 = max(0, int(math.floor(x0 * s)) - s), max(0, int(math.floor(y0 * s)) - s)
        i1 = min(self.w * s, int(math.ceil(x1 * s)) + s)
        j1 = min(self.h * s, int(math.ceil(y1 * s)) + s)
        inside = {}

        def hit(i, j):
            if (i, j) not in inside:
                inside[(i, j)] = (0 <= i < self.w * s and 0 <= j < self.h * s
                                  and shape.contains((i + 0.5) / s, (j + 0.5) / s))
            return inside[(i, j)]

        for j in range(j0, j1):
            for i in range(i0, i1):
                if not hit(i, j):
                    continue
                x, y = (i + 0.5) / s, (j + 0.5) / s
                c = colour(x, y) if callable(colour) else colour
                if outline and not all(hit(i + di, j + dj)
                                       for di, dj in ((s, 0), (-s, 0), (0, s), (0, -s))):
                    c = outline
                self.px[j][i] = c

    def pixels(self, left, top, art, legend):
        """Sets single pixels from rows of characters; blanks are left alone."""
        assert self.s == 1
        for j, row in enumerate(art):
            for i, ch in enumerate(row):
                if ch != " ":
                    self.px[top + j][left + i] = legend[ch]

    def rows(self):
        """The picture at its own size, supersampled pixels averaged."""
        s, out = self.s, []
        for j in range(self.h):
            row = []
            for i in range(self.w):
                block = [self.px[j * s + b][i * s + a] for b in range(s) for a in range(s)]
                row.append(tuple(round(sum(c[k] for c in block) / len(block)) for k in range(3)))
            out.append(row)
        return out


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


# ---------------------------------------------------------------- PNG output

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, bit_depth, scanlines, extra=b""):
    raw = b"".join(b"\0" + line for line in scanlines)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0))
            + extra + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_palette_png(path, canvas):
    """Four bits per pixel; the key colour, if used, is the transparent palette entry."""
    rows = canvas.rows()
    used = sorted({c for row in rows for c in row}, key=lambda c: (c != KEY, c))
    stray = set(used) - STANDARD_COLOURS
    assert not stray, f"{path}: colours outside the sixteen: {stray}"
    assert len(used) <= 16, f"{path}: {len(used)} colours"
    index = {c: n for n, c in enumerate(used)}
    lines = []
    for row in rows:
        nibbles = [index[c] for c in row] + [0]
        lines.append(bytes((nibbles[k] << 4) | (nibbles[k + 1] if k + 1 < len(row) else 0)
                           for k in range(0, len(row), 2)))
    extra = chunk(b"PLTE", b"".join(bytes(c) for c in used))
    if KEY in index:
        extra += chunk(b"tRNS", b"\0")
    with open(path, "wb") as f:
        f.write(png(canvas.w, canvas.h, 3, 4, lines, extra))


def write_rgb_png(path, canvas):
    lines = [b"".join(bytes(c) for c in row) for row in canvas.rows()]
    with open(path, "wb") as f:
        f.write(png(canvas.w, canvas.h, 2, 8, lines))


# ---------------------------------------------------------------- the pictures

def traffic_cone():
    """Main window icon, 32 x 32: a yellow traffic cone with a red tip.

    The desktop's icons at other sizes are rendered from resources/icons/tessellon.svg,
    the same cone drawn for scaling."""
    c = Canvas(32, 32, KEY)
    c.paint(Polygon((5, 25), (27, 25), (31, 30), (1, 30)), GRAY, outline=BLACK)
    c.paint(Rect(2, 29, 30, 31), BLACK)
    cone = Polygon((14, 1), (18, 1), (26, 27), (6, 27))
    c.paint(cone, YELLOW, outline=BLACK)
    c.paint(cone & Rect(0, 0, 32, 10), RED, outline=BLACK)
    c.paint(cone & Rect(0, 16, 32, 19), RED, outline=BLACK)
    shade = Polygon((17, 2), (18, 1), (26, 27), (21, 27))
    c.paint(cone & shade & Rect(0, 0, 32, 9), MAROON)
    c.paint(cone & shade & Rect(0, 10, 32, 16), OLIVE)
    c.paint(cone & shade & Rect(0, 17, 32, 18), MAROON)
    c.paint(cone & shade & Rect(0, 19, 32, 26), OLIVE)
    c.paint(Stroke(1, (11.5, 12), (9.5, 22)), WHITE)
    return c


def create_arrow():
    """Picture of the create button, 16 x 16: an arrow pointing right."""
    c = Canvas(16, 16, KEY)
    arrow = Rect(1, 6, 9, 11) | Polygon((8, 1), (15.5, 8.5), (8, 16))
    c.paint(arrow, GREEN, outline=BLACK)
    c.paint(Rect(2, 7, 9, 8) | Polygon((9, 4), (12, 7.5), (9, 7.5)), LIME)
    return c


def exit_door():
    """Picture of the exit button, 20 x 23: a red arrow going into an open door."""
    c = Canvas(20, 23, KEY)
    c.paint(Rect(9, 0, 20, 23), SILVER, outline=BLACK)
    c.paint(Rect(11, 2, 18, 23), BLACK)
    c.paint(Polygon((14, 3), (18, 2), (18, 23), (14, 21)), OLIVE, outline=BLACK)
    c.paint(Rect(15, 12, 16, 13), YELLOW)
    arrow = Rect(1, 10, 10, 14) | Polygon((9, 6), (15, 12), (9, 18))
    c.paint(arrow, RED, outline=MAROON)
    return c


def about_sign():
    """Picture of the about button, 18 x 16: a white "i" in a dark blue circle."""
    c = Canvas(18, 16, KEY)
    c.paint(Ellipse(9, 8, 7.9), NAVY, outline=BLACK)
    c.paint(Rect(8, 3, 10, 5), WHITE)
    c.paint(Rect(8, 6, 10, 12) | Rect(7, 6, 8, 7) | Rect(7, 11, 11, 13), WHITE)
    return c


def paint_open_folder(c, top):
    """A folder opening towards the viewer, 16 pixels wide, its tab's top edge at row top."""
    back = Polygon((0, top + 1), (1, top), (5, top), (6, top + 1), (11, top + 1), (11, top + 11),
                   (0, top + 11))
    c.paint(back, OLIVE, outline=BLACK)
    flap = Polygon((3, top + 4), (16, top + 4), (12.5, top + 11), (0, top + 11))
    c.paint(flap, YELLOW, outline=BLACK)


def open_folder():
    """Picture of the style-sheet chooser, 16 x 16: a folder opening, a bent arrow above it."""
    c = Canvas(16, 16, KEY)
    paint_open_folder(c, 4)
    c.pixels(5, 0, ["   xxxx    ",
                    "  x    x   ",
                    "  x     x  ",
                    "  x   xxxxx",
                    "       xxx ",
                    "        x  "], {"x": BLACK})
    return c


def installer_icon():
    """Agreement dialog icon, 32 x 32: a computer, a compact disc and a curved arrow."""
    c = Canvas(32, 32, KEY)
    c.paint(Rect(1, 24, 21, 29), SILVER, outline=BLACK)
    c.paint(Rect(3, 26, 10, 27), GRAY)
    c.paint(Rect(16, 26, 19, 27), GREEN)
    c.paint(Rect(8, 21, 14, 25), GRAY, outline=BLACK)
    c.paint(Rect(2, 6, 20, 22), SILVER, outline=BLACK)
    c.paint(Rect(4, 8, 18, 19), NAVY, outline=GRAY)
    c.paint(Rect(5, 10, 12, 11) | Rect(5, 13, 15, 14) | Rect(5, 16, 10, 17), TEAL)
    disc = Ellipse(24, 23, 7.5)
    c.paint(disc, SILVER, outline=GRAY)
    c.paint(disc & Arc(24, 23, 2.5, 6.6, 100, 150), WHITE)
    c.paint(disc & Arc(24, 23, 2.5, 6.6, 280, 330), AQUA)
    c.paint(Ellipse(24, 23, 2.6), KEY, outline=GRAY)
    c.paint(Arc(19, 10, 7, 9.2, 0, 165), RED)
    c.paint(Polygon((23.5, 9), (31, 9), (27.2, 14)), RED)
    return c


def computer_logo():
    """Agreement dialog logo, 36 x 35, 24-bit: a computer with a compact disc."""
    c = Canvas(36, 35, (212, 208, 200), scale=4)
    beige, dark = (230, 222, 196), (90, 84, 70)
    c.paint(Polygon((2, 27), (24, 27), (27, 33), (0, 33)), beige, outline=dark)
    for k in range(4):
        c.paint(Rect(3 + 5.5 * k, 29, 7 + 5.5 * k, 30.5), (150, 144, 128))
    c.paint(Rect(10, 21, 16, 27), (200, 192, 168), outline=dark)
    c.paint(Rect(1, 1, 25, 23), beige, outline=dark)
    c.paint(Rect(3.5, 3.5, 22.5, 18.5),
            lambda x, y: mix((40, 90, 200), (10, 20, 90), (x + y - 7) / 30), outline=(40, 40, 40))
    c.paint(Polygon((5, 5), (12, 5), (5, 11)), (120, 160, 235))
    c.paint(Ellipse(20.5, 20.8, 0.9), (60, 200, 60))
    disc = Ellipse(26.5, 25.5, 8.8)

    def sheen(x, y):
        angle = math.atan2(y - 25.5, x - 26.5)
        hue = (math.sin(2 * angle) + 1) / 2
        return mix(mix((205, 210, 225), (120, 230, 250), hue), (250, 170, 230),
                   max(0.0, math.cos(2 * angle + 1.2)) * 0.5)

    c.paint(disc, sheen, outline=(110, 110, 120))
    c.paint(Ellipse(26.5, 25.5, 3.2), (235, 235, 240), outline=(140, 140, 150))
    c.paint(Ellipse(26.5, 25.5, 1.4), (212, 208, 200), outline=(110, 110, 120))
    return c


def portrait():
    """About dialog portrait, 91 x 135, 24-bit: a stylised head and shoulders."""
    c = Canvas(91, 135, (0, 0, 0), scale=4)
    c.paint(Rect(0, 0, 91, 135), lambda x, y: mix((178, 206, 232), (86, 120, 168), y / 135))
    skin, shadow, hair = (240, 200, 164), (214, 164, 128), (92, 58, 34)
    jacket = lambda x, y: mix((70, 74, 96), (34, 36, 52), abs(x - 45.5) / 45)
    c.paint(Ellipse(45.5, 142, 54, 46), jacket)
    c.paint(Polygon((33, 96), (58, 96), (45.5, 134)), (250, 250, 250))
    c.paint(Polygon((42.5, 104), (48.5, 104), (50, 134), (41, 134)), (170, 40, 48))
    c.paint(Polygon((41, 98), (50, 98), (45.5, 106)), (150, 30, 40))
    c.paint(Rect(35, 78, 56, 98), lambda x, y: mix(shadow, skin, (y - 78) / 20))
    c.paint(Polygon((33, 95), (45.5, 108), (37, 115), (30, 100)), (250, 250, 250))
    c.paint(Polygon((58, 95), (45.5, 108), (54, 115), (61, 100)), (250, 250, 250))
    c.paint(Ellipse(23, 58, 4.5, 8), shadow)
    c.paint(Ellipse(68, 58, 4.5, 8), shadow)
    c.paint(Ellipse(45.5, 54, 22, 31),
            lambda x, y: mix(skin, shadow, max(0.0, math.hypot(x - 40, y - 48) - 14) / 18))
    c.paint(Ellipse(45.5, 31, 24, 15) - Rect(0, 36, 91, 135), hair)
    c.paint(Polygon((22, 36), (30, 30), (58, 26), (69, 34), (69, 46), (62, 34), (30, 35),
                    (24, 48)), hair)
    for x in (36, 55):
        c.paint(Stroke(2, (x - 6, 44), (x, 42.5), (x + 5, 44)), (70, 44, 26))
        c.paint(Ellipse(x, 51, 5, 2.6), (252, 252, 252), outline=(120, 90, 70))
        c.paint(Ellipse(x, 51, 2.2), (70, 100, 60))
        c.paint(Ellipse(x, 51, 1.0), (10, 10, 10))
    c.paint(Stroke(1.6, (45.5, 52), (43, 64), (47, 65.5)), shadow)
    c.paint(Stroke(2, (37, 73), (41, 75.5), (50, 75.5), (54, 73)), (176, 84, 84))
    return c


# ---------------------------------------------------------------- the file-system controls'
# pictures, 16 x 16: a volume of each kind in the drive box, a folder open on the path and
# closed below it in the folder list. They are the controls' own, so the lists look the same
# on every desktop, whatever its icon theme.

DRIVE_LEGEND = {"K": BLACK, "W": WHITE, "S": SILVER, "G": GRAY, "L": LIME, "N": GREEN}

# A grey slab seen from above its front, with a green light.
DRIVE_SLAB = ["   KKKKKKKKKKKKK",
              "  KWWWWWWWWWWWKK",
              " KWWWWWWWWWWWKGK",
              "KKKKKKKKKKKKKGGK",
              "KSSSSSSSSSSSKGGK",
              "KSSSSSSSSSSSKGGK",
              "KSLLSGGGGGGSKGK ",
              "KSSSSSSSSSSSKK  ",
              "KKKKKKKKKKKKK   "]


def fixed_drive():
    """A hard disk."""
    c = Canvas(16, 16, KEY)
    c.pixels(0, 4, DRIVE_SLAB, DRIVE_LEGEND)
    return c


def network_drive():
    """A hard disk on a network cable."""
    c = Canvas(16, 16, KEY)
    c.pixels(0, 1, DRIVE_SLAB, DRIVE_LEGEND)
    c.pixels(0, 10, ["     KNNK       ",
                     "     KNNK       ",
                     "KKKKKKNNKKKKKKKK",
                     "NNNNNNNNNNNNNNNN",
                     "KKKKKKKKKKKKKKKK"], DRIVE_LEGEND)
    return c


def optical_drive():
    """A compact disc."""
    c = Canvas(16, 16, KEY)
    disc = Ellipse(8, 8, 7.6)
    c.paint(disc, SILVER, outline=GRAY)
    c.paint(disc & Arc(8, 8, 2.5, 6.7, 100, 150), WHITE)
    c.paint(disc & Arc(8, 8, 2.5, 6.7, 280, 330), AQUA)
    c.paint(Ellipse(8, 8, 2.6), KEY, outline=GRAY)
    return c


def folder_open():
    """An open folder, as on the style-sheet chooser."""
    c = Canvas(16, 16, KEY)
    paint_open_folder(c, 3)
    return c


def folder_closed():
    """A closed folder."""
    c = Canvas(16, 16, KEY)
    c.paint(Polygon((0, 4), (1, 3), (5, 3), (6, 4), (6, 6), (0, 6)), YELLOW, outline=BLACK)
    c.paint(Rect(0, 5, 15, 14), YELLOW, outline=BLACK)
    c.paint(Rect(1, 6, 14, 7), WHITE)
    c.paint(Rect(1, 12, 14, 13), OLIVE)
    return c


PICTURES = [
    ("tessellon.png", traffic_cone, write_palette_png),
    ("create.png", create_arrow, write_palette_png),
    ("exit.png", exit_door, write_palette_png),
    ("about.png", about_sign, write_palette_png),
    ("open-style.png", open_folder, write_palette_png),
    ("agreement.png", installer_icon, write_palette_png),
    ("logo.png", computer_logo, write_rgb_png),
    ("portrait.png", portrait, write_rgb_png),
    ("drive-fixed.png", fixed_drive, write_palette_png),
    ("drive-network.png", network_drive, write_palette_png),
    ("drive-optical.png", optical_drive, write_palette_png),
    ("folder-open.png", folder_open, write_palette_png),
    ("folder-closed.png", folder_closed, write_palette_png),
]


def preview(path, canvas, zoom=8):
    """An enlarged copy for looking at; the transparent key shows as a light checker."""
    rows = canvas.rows()
    out = []
    for j, row in enumerate(rows):
        line = []
        for i, colour in enumerate(row):
            if colour == KEY:
                colour = (230, 230, 230) if (i + j) % 2 else (200, 200, 200)
            line.append(bytes(colour) * zoom)
        out.extend([b"".join(line)] * zoom)
    with open(path, "wb") as f:
        f.write(png(canvas.w * zoom, canvas.h * zoom, 2, 8, out))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    preview_dir = argv[2] if len(argv) > 2 and argv[1] == "--preview" else None
    for name, draw, write in PICTURES:
        canvas = draw()
        write(os.path.join(here, name), canvas)
        if preview_dir:
            preview(os.path.join(preview_dir, name), canvas)
        print(name, canvas.w, "x", canvas.h)


if __name__ == "__main__":
    main(sys.argv)
