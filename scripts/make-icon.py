#!/usr/bin/env python3
"""Draw the Plumerol icon and write it in every form the program ships.

Writes, relative to the repository root:
  resources/Plumerol.ico                     six images: 256 (PNG), 128, 64, 48,
                                             32, 16 (32-bit bitmaps with mask)
  resources/icons/<N>x<N>/plumerol.png       the same sizes for the hicolor theme

The artwork is a sheet of paper with a turned-down corner and a few lines of
text, crossed by an orange quill.  Everything is drawn from polygons with a
small scanline rasteriser (exact horizontal coverage, 16 sub-scanlines per
pixel row), so the script needs nothing beyond the standard library and gives
the same bytes on every run.  Each size is drawn on its own rather than scaled
down from the big one: the paper's edges and the text lines are put on whole
pixels, and the small sizes drop details that would only turn into grey mud.
"""

import math
import os
import struct
import sys
import zlib

# The order of the images in the ICO file: the biggest first, stored as PNG;
# the others as bitmaps, which every version of the Windows shell can read.
SIZES = (256, 128, 64, 48, 32, 16)
SUBSCANLINES = 16

PAPER = (255, 255, 255, 255)
PAPER_EDGE = (84, 98, 114, 255)
FOLD = (214, 221, 230, 255)
TEXT = (140, 156, 174, 255)
SHADOW = (20, 30, 45, 46)
FEATHER_EDGE = (150, 48, 20, 255)
QUILL = (120, 52, 24, 255)
RACHIS = (255, 236, 205, 235)
NIB = (48, 60, 72, 255)


# --------------------------------------------------------------------------
# Rasterising and compositing


def coverage(polygons, n):
    """Fraction of each pixel of an n x n grid covered by the union of the
    polygons (non-zero winding, so overlapping pieces do not cancel out)."""
    rows = [[] for _ in range(n * SUBSCANLINES)]
    for poly in polygons:
        count = len(poly)
        for i in range(count):
            x0, y0 = poly[i]
            x1, y1 = poly[(i + 1) % count]
            if y0 == y1:
                continue
            direction = 1 if y1 > y0 else -1
            top, bottom = (y0, y1) if y0 < y1 else (y1, y0)
            # Sub-scanline k samples y = (k + 0.5) / SUBSCANLINES; an edge
            # owns the samples in [top, bottom) so shared vertices count once.
            first = max(0, math.ceil(top * SUBSCANLINES - 0.5))
            last = min(n * SUBSCANLINES, math.ceil(bottom * SUBSCANLINES - 0.5))
            slope = (x1 - x0) / (y1 - y0)
            for k in range(first, last):
                y = (k + 0.5) / SUBSCANLINES
                rows[k].append((x0 + (y - y0) * slope, direction))

    cov = [0.0] * (n * n)
    weight = 1.0 / SUBSCANLINES
    for k, crossings in enumerate(rows):
        if not crossings:
            continue
        crossings.sort()
        base = (k // SUBSCANLINES) * n
        winding = 0
        start = 0.0
        for x, direction in crossings:
            before = winding
            winding += direction
            if before == 0 and winding != 0:
                start = x
            elif before != 0 and winding == 0:
                _add_span(cov, base, n, start, x, weight)
    return [min(1.0, c) for c in cov]


def _add_span(cov, base, n, a, b, weight):
    a = max(a, 0.0)
    b = min(b, float(n))
    if b <= a:
        return
    ia, ib = int(a), int(b)
    if ia == ib:
        cov[base + ia] += (b - a) * weight
        return
    cov[base + ia] += (ia + 1 - a) * weight
    for i in range(ia + 1, ib):
        cov[base + i] += weight
    if ib < n:
        cov[base + ib] += (b - ib) * weight


class Canvas:
    """Premultiplied RGBA floats in 0..1, painted with the 'over' operator."""

    def __init__(self, n):
        self.n = n
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(n * n)]

    def paint(self, polygons, colour):
        """colour is an (r, g, b, a) tuple in 0..255, or a function of the
        pixel centre in unit coordinates that returns one."""
        n = self.n
        cov = coverage(polygons, n)
        for i, c in enumerate(cov):
            if c <= 0.0:
                continue
            rgba = colour((i % n + 0.5) / n, (i // n + 0.5) / n) if callable(colour) else colour
            a = rgba[3] / 255.0 * c
            keep = 1.0 - a
            p = self.px[i]
            p[0] = rgba[0] / 255.0 * a + p[0] * keep
            p[1] = rgba[1] / 255.0 * a + p[1] * keep
            p[2] = rgba[2] / 255.0 * a + p[2] * keep
            p[3] = a + p[3] * keep

    def rgba_rows(self):
        """Rows of straight (not premultiplied) 8-bit RGBA, top row first.
        Fully transparent pixels come out as 0,0,0,0."""
        n = self.n
        rows = []
        for y in range(n):
            row = bytearray()
            for p in self.px[y * n:(y + 1) * n]:
                a = p[3]
                alpha = round(a * 255)
                if alpha == 0:
                    row += b"\0\0\0\0"
                    continue
                row += bytes(min(255, round(p[c] / a * 255)) for c in range(3))
                row.append(alpha)
            rows.append(bytes(row))
        return rows


# --------------------------------------------------------------------------
# Shapes, in pixel coordinates


def rectangle(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def capsule(x0, x1, y, thickness):
    """A horizontal bar with round ends, centred on y."""
    r = thickness / 2.0
    if x1 - x0 <= thickness or thickness < 2.0:
        return rectangle(x0, y - r, x1, y + r)
    steps = 10
    pts = []
    for i in range(steps + 1):
        a = math.pi / 2 + math.pi * i / steps
        pts.append((x0 + r + r * math.cos(a), y - r * math.sin(a)))
    for i in range(steps + 1):
        a = -math.pi / 2 + math.pi * i / steps
        pts.append((x1 - r + r * math.cos(a), y - r * math.sin(a)))
    return pts


def inset_convex(poly, d):
    """Move every edge of a convex, clockwise (y down) polygon inwards by d."""
    lines = []
    count = len(poly)
    for i in range(count):
        (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % count]
        length = math.hypot(x1 - x0, y1 - y0)
        nx, ny = -(y1 - y0) / length, (x1 - x0) / length
        lines.append(((x0 + nx * d, y0 + ny * d), (x1 - x0, y1 - y0)))
    out = []
    for i in range(count):
        (p, r), (q, s) = lines[i - 1], lines[i]
        cross = r[0] * s[1] - r[1] * s[0]
        t = ((q[0] - p[0]) * s[1] - (q[1] - p[1]) * s[0]) / cross
        out.append((p[0] + t * r[0], p[1] + t * r[1]))
    return out


def offset(poly, dx, dy):
    return [(x + dx, y + dy) for x, y in poly]


def lerp_colour(c0, c1, t):
    t = min(1.0, max(0.0, t))
    return tuple(round(a + (b - a) * t) for a, b in zip(c0, c1))


# --------------------------------------------------------------------------
# The quill


class Quill:
    """A quadratic curve from the nib (t = 0) to the tip of the feather
    (t = 1); the vane runs along its upper part."""

    VANE_START = 0.27

    def __init__(self, n):
        self.n = n
        self.p0 = (0.40 * n, 0.955 * n)
        self.p1 = (0.74 * n, 0.66 * n)
        self.p2 = (0.935 * n, 0.055 * n)

    def point(self, t):
        u = 1.0 - t
        return (u * u * self.p0[0] + 2 * u * t * self.p1[0] + t * t * self.p2[0],
                u * u * self.p0[1] + 2 * u * t * self.p1[1] + t * t * self.p2[1])

    def frame(self, t):
        """Unit tangent (towards the tip) and the normal on the upper left."""
        dx = 2 * (1 - t) * (self.p1[0] - self.p0[0]) + 2 * t * (self.p2[0] - self.p1[0])
        dy = 2 * (1 - t) * (self.p1[1] - self.p0[1]) + 2 * t * (self.p2[1] - self.p1[1])
        length = math.hypot(dx, dy)
        tx, ty = dx / length, dy / length
        return (tx, ty), (ty, -tx)

    def vane(self, grow=0.0, notches=True):
        """The feather's outline; grow widens it on every side (in pixels)
        so that the same shape drawn twice gives an edge line."""
        n = self.n
        left_width, right_width = 0.125 * n, 0.085 * n
        left_notches = (0.36, 0.60) if notches else ()
        right_notches = (0.48,) if notches else ()
        steps = 90
        left, right = [], []
        for i in range(steps + 1):
            s = i / steps
            t = self.VANE_START + (1.0 - self.VANE_START) * s
            # Narrow at the base, fullest a little below the middle, and
            # drawn to a rounded point at the tip.
            shape = math.sqrt(max(0.0, 1.0 - (2 * s - 1) ** 2)) * (1.0 - 0.35 * s)
            (tx, ty), (nx, ny) = self.frame(t)
            x, y = self.point(t)
            for side, width, cuts, sign in ((left, left_width, left_notches, 1),
                                            (right, right_width, right_notches, -1)):
                w = width * shape
                for cut in cuts:
                    w *= 1.0 - 0.5 * max(0.0, 1.0 - abs(s - cut) / 0.03)
                w += grow
                # Barbs sweep back towards the nib, as on a real feather.
                back = 0.45 * w
                side.append((x + sign * nx * w - tx * back, y + sign * ny * w - ty * back))
        return [left + right[::-1]]

    def stroke(self, t0, t1, w0, w1):
        """A band along the curve, w0 wide at t0 tapering to w1 at t1."""
        steps = 40
        left, right = [], []
        for i in range(steps + 1):
            t = t0 + (t1 - t0) * i / steps
            w = (w0 + (w1 - w0) * i / steps) / 2.0
            (_, _), (nx, ny) = self.frame(t)
            x, y = self.point(t)
            left.append((x + nx * w, y + ny * w))
            right.append((x - nx * w, y - ny * w))
        return [left + right[::-1]]

    def nib(self, length, width):
        (tx, ty), (nx, ny) = self.frame(0.0)
        x, y = self.point(0.0)
        tip = (x - tx * length * 0.35, y - ty * length * 0.35)
        back = (x + tx * length * 0.65, y + ty * length * 0.65)
        return [[tip,
                 (back[0] + nx * width / 2, back[1] + ny * width / 2),
                 (back[0] - nx * width / 2, back[1] - ny * width / 2)]]


def feather_colour(quill):
    """Deep orange at the base of the vane, warm yellow towards the tip."""
    base_colour = (226, 74, 40, 255)
    tip_colour = (250, 176, 52, 255)
    bx, by = quill.point(Quill.VANE_START)
    ex, ey = quill.point(1.0)
    n = quill.n
    dx, dy = (ex - bx) / n, (ey - by) / n
    span = dx * dx + dy * dy

    def colour(u, v):
        t = ((u - bx / n) * dx + (v - by / n) * dy) / span
        return lerp_colour(base_colour, tip_colour, t)

    return colour


# --------------------------------------------------------------------------
# The whole picture


def draw(n):
    canvas = Canvas(n)
    edge = max(1, round(n / 64))
    small = n <= 16

    # The sheet, its edges on whole pixels so that the outline stays sharp.
    left, top = round(0.13 * n), round(0.05 * n)
    right, bottom = round(0.74 * n), round(0.93 * n)
    if small:
        left, top, right, bottom = 1, 1, 12, 15
    fold = round(0.20 * n) if not small else 4
    sheet = [(left, top), (right - fold, top), (right, top + fold),
             (right, bottom), (left, bottom)]

    if n >= 32:
        shift = max(1.0, 0.018 * n)
        canvas.paint([offset(sheet, shift * 0.5, shift)], SHADOW)
        canvas.paint([offset(sheet, shift * 0.25, shift * 0.5)], SHADOW)
    canvas.paint([sheet], PAPER_EDGE)
    canvas.paint([inset_convex(sheet, edge)], PAPER)

    # The turned-down corner: a triangle lying on the sheet.
    corner = [(right - fold, top), (right, top + fold), (right - fold, top + fold)]
    canvas.paint([corner], PAPER_EDGE)
    if fold - 2 * edge > 1:
        canvas.paint([inset_convex(corner, edge)], FOLD)

    # Lines of text, on whole pixels and at least one pixel thick.
    thickness = max(1, round(0.03 * n))
    text_left = left + edge + max(2, round(0.07 * n))
    if small:
        lengths = (0.6, 1.0, 0.9, 0.55)
        first, gap = 5, 2
        text_left = 3
    else:
        lengths = (0.55, 1.0, 0.85, 1.0, 0.6, 0.8)
        first = top + fold + 0.08 * n
        gap = 0.1 * n
    text_right = right - edge - max(2, round(0.07 * n))
    bars = []
    for i, length in enumerate(lengths):
        y = round(first + i * gap) + (thickness % 2) * 0.5
        if y + thickness / 2 > bottom - edge - 1:
            break
        x1 = text_left + (text_right - text_left) * length
        if i == 0 and not small:
            # The first line stops short of the fold.
            x1 = min(x1, right - fold - max(2, round(0.05 * n)))
        bars.append(capsule(text_left, x1, y, thickness))
    canvas.paint(bars, TEXT)

    # The quill, drawn over the right-hand edge of the sheet.
    quill = Quill(n)
    rim = max(0.7, n / 96)
    notches = n >= 48
    canvas.paint(quill.stroke(0.0, Quill.VANE_START + 0.02, 0.042 * n + 2 * rim * 0.7,
                              0.03 * n + 2 * rim * 0.7), FEATHER_EDGE)
    canvas.paint(quill.vane(rim, notches), FEATHER_EDGE)
    canvas.paint(quill.vane(0.0, notches), feather_colour(quill))
    canvas.paint(quill.stroke(0.0, Quill.VANE_START + 0.02, 0.042 * n, 0.03 * n), QUILL)
    if n >= 32:
        canvas.paint(quill.stroke(Quill.VANE_START, 0.96, 0.022 * n, 0.006 * n), RACHIS)
    canvas.paint(quill.nib(0.12 * n, 0.06 * n), NIB)
    return canvas


# --------------------------------------------------------------------------
# File formats


def png_bytes(n, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on each row
    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(n, rows):
    """A 32-bit icon bitmap: the header counts the colour image and the mask
    together (hence the doubled height), pixels bottom-up in BGRA, then the
    1-bit AND mask, set where the pixel is fully transparent."""
    mask_stride = (n + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0,
                         n * n * 4 + mask_stride * n, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for x in range(n):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for x in range(n):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico_bytes(images):
    """images: (size, data, is_png) in directory order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    where = 6 + 16 * len(images)
    for size, data, _ in images:
        side = 0 if size >= 256 else size  # a byte: 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), where)
        where += len(data)
    return out + b"".join(data for _, data, _ in images)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    resources = os.path.join(root, "resources")
    images = []
    for n in SIZES:
        rows = draw(n).rgba_rows()
        png = png_bytes(n, rows)
        folder = os.path.join(resources, "icons", f"{n}x{n}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "plumerol.png"), "wb") as f:
            f.write(png)
        is_png = n == 256
        images.append((n, png if is_png else dib_bytes(n, rows), is_png))
        print(f"{n}x{n} drawn", file=sys.stderr)
    with open(os.path.join(resources, "Plumerol.ico"), "wb") as f:
        f.write(ico_bytes(images))


if __name__ == "__main__":
    main()
