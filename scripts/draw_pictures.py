#!/usr/bin/env python3
"""Draws the player's pictures and writes them as XPM text files, and the
application icon also as PNG files for the desktop's icon theme.

Everything here is drawn from scratch: pixel art for the icon and the glyphs,
and a small supersampled renderer for the About picture.  The output is
deterministic, so running the script again gives byte-identical files.

Usage: scripts/draw_pictures.py [OUTPUT_DIR]
(default: resources/pictures next to this script's parent folder)
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# The 16-colour VGA palette.  One character per colour in the pixel art.
# ---------------------------------------------------------------------------

PALETTE = [
    ("k", "#000000"),  # black
    ("m", "#800000"),  # maroon
    ("g", "#008000"),  # green
    ("o", "#808000"),  # olive
    ("n", "#000080"),  # navy
    ("p", "#800080"),  # purple
    ("t", "#008080"),  # teal
    ("s", "#C0C0C0"),  # silver
    ("d", "#808080"),  # gray (dark)
    ("r", "#FF0000"),  # red
    ("l", "#00FF00"),  # lime
    ("y", "#FFFF00"),  # yellow
    ("b", "#0000FF"),  # blue
    (".", "#FF00FF"),  # fuchsia: the glyph background (transparent colour)
    ("a", "#00FFFF"),  # aqua
    ("w", "#FFFFFF"),  # white
]
COLOUR = dict(PALETTE)
NONE = " "  # transparent, allowed in the application icon only
BG = "."

# Colours that a greyed (disabled) glyph leaves out: the light fills vanish
# and only the dark lines of the drawing remain, as on classic toolbars.
LIGHT = set("wsyal")


# ---------------------------------------------------------------------------
# A tiny indexed canvas
# ---------------------------------------------------------------------------

class Canvas:
    def __init__(self, w, h, fill=BG):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    @classmethod
    def from_art(cls, rows):
        h = len(rows)
        w = len(rows[0])
        for i, row in enumerate(rows):
            if len(row) != w:
                raise ValueError("art row %d is %d wide, expected %d: %r"
                                 % (i, len(row), w, row))
        c = cls(w, h)
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch not in COLOUR and ch != NONE:
                    raise ValueError("unknown colour %r" % ch)
                c.px[y][x] = ch
        return c

    def get(self, x, y):
        return self.px[y][x]

    def set(self, x, y, ch):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = ch

    def fill_mask(self, mask, ch):
        for (x, y) in mask:
            self.set(x, y, ch)

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                self.set(ox + x, oy + y, other.px[y][x])

    def rows(self):
        return ["".join(r) for r in self.px]


def outline_of(mask, diagonal=True):
    """Pixels next to the mask but not in it."""
    out = set()
    steps = [(-1, 0), (1, 0), (0, -1), (0, 1)]
    if diagonal:
        steps += [(-1, -1), (1, -1), (-1, 1), (1, 1)]
    for (x, y) in mask:
        for dx, dy in steps:
            p = (x + dx, y + dy)
            if p not in mask:
                out.add(p)
    return out


def rect_mask(x0, y0, x1, y1):
    """Inclusive rectangle."""
    return {(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)}


def disc_mask(cx, cy, r, w, h):
    return {(x, y) for y in range(h) for x in range(w)
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r}


def outlined(canvas, mask, fill, edge, diagonal=True):
    canvas.fill_mask(outline_of(mask, diagonal), edge)
    canvas.fill_mask(mask, fill)


# ---------------------------------------------------------------------------
# The greyed twin of a 16 x 16 glyph
# ---------------------------------------------------------------------------

def disabled_twin(img, keep=None):
    """Gray silhouette of the glyph's dark lines with a white emboss
    shifted one pixel down and right, on the same background."""
    keep_light = set(keep or "")
    mask = set()
    for y in range(img.h):
        for x in range(img.w):
            ch = img.get(x, y)
            if ch == BG:
                continue
            if ch in LIGHT and ch not in keep_light:
                continue
            mask.add((x, y))
    twin = Canvas(img.w, img.h)
    for (x, y) in mask:
        twin.set(x + 1, y + 1, "w")
    for (x, y) in mask:
        twin.set(x, y, "d")
    return twin


def toolbar_strip(img, keep=None):
    strip = Canvas(img.w * 2, img.h)
    strip.blit(img, 0, 0)
    strip.blit(disabled_twin(img, keep), img.w, 0)
    return strip


# ---------------------------------------------------------------------------
# Toolbar glyphs (16 x 16 each, drawn by hand)
# ---------------------------------------------------------------------------

def glyph_open():
    return Canvas.from_art([
        "................",
        "................",
        "................",
        "..kkkk..........",
        ".kwyyyk.........",
        "kwyyyyykkkkkk...",
        "kwyoooooooooyk..",
        "kwyokkkkkkkkkkkk",
        "kwyokwwwwwwwwwwk",
        "kwykwyyyyyyyyyk.",
        "kwokwyyyyyyyyyk.",
        "kykwyyyyyyyyyk..",
        "kokwyyyyyyyyyk..",
        "kkkkkkkkkkkkk...",
        "................",
        "................",
    ])


def glyph_close():
    return Canvas.from_art([
        "................",
        "................",
        "................",
        "..kkkk..........",
        ".kwyyyk.........",
        "kwyyyyykkkkkkk..",
        "kwwwwwwwwwwwwyk.",
        "kwyyyyyyyyyyyok.",
        "kwyyyyyyyyyyyok.",
        "kwyyyyyyyyyyyok.",
        "kwyyyyyyyyyyyok.",
        "kwyyyyyyyyyyyok.",
        "kyoooooooooooook",
        ".kkkkkkkkkkkkkk.",
        "................",
        "................",
    ])


SMALL_FOLDER = [
    ".kk....",
    "kwykkkk",
    "kyyyyyk",
    "kyyyyok",
    "kkkkkkk",
]


def glyph_chdir():
    """Three small folders joined by dotted tree lines."""
    c = Canvas(16, 16)
    folder = Canvas.from_art(SMALL_FOLDER)
    c.blit(folder, 0, 0)
    c.blit(folder, 8, 5)
    c.blit(folder, 8, 11)
    for y in (5, 7, 9, 11, 13):
        c.set(2, y, "k")
    for y in (7, 13):
        for x in (4, 6):
            c.set(x, y, "k")
    return c


def glyph_convert():
    return Canvas.from_art([
        "................",
        "kkkkkkk.........",
        "kwwwwwkk........",
        "kwwwwwkwk.......",
        "kwdddwkkkk......",
        "kwwwwwwssk......",
        "kwddddwwsk.mm...",
        "kwwwwwwwsk.mrm..",
        "kwdddmmmmmmmrrm.",
        "kwwwwmrrrrrrrrrm",
        "kwdddmmmmmmmrrm.",
        "kwwwwwwwsk.mrm..",
        "kwddddwwsk.mm...",
        "kwwwwwwwsk......",
        "kkkkkkkkkk......",
        "................",
    ])


def glyph_about():
    return Canvas.from_art([
        ".....kkkkkk.....",
        "...kkyyyyyykk...",
        "..kwwyrrrryyyk..",
        ".kwyyrrkkrryyok.",
        ".kwyyrrkkrryyok.",
        "kwyyyykkkrryyyok",
        "kwyyyyyyrrkyyyok",
        "kyyyyyyrrkyyyyok",
        "kyyyyyyrrkyyyyok",
        "kyyyyyykkyyyyyok",
        "kyyyyyyrryyyyyok",
        ".kyyyyyrrkyyyok.",
        ".kyyyyyykkyyook.",
        "..kooyyyyyyook..",
        "...kkoooooookk..",
        ".....kkkkkk.....",
    ])


# A tiny 3 x 5 pixel font (the I is one pixel wide so EXIT fits in 16).
FONT = {
    "E": ["###", "#..", "##.", "#..", "###"],
    "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "I": ["#", "#", "#", "#", "#"],
    "T": ["###", ".#.", ".#.", ".#.", ".#."],
}


def glyph_exit():
    """The word EXIT in yellow on a black plate, crossed by a red X that
    shows everywhere except over the letters, so the word stays readable."""
    c = Canvas(16, 16)
    letters = set()
    x, y0 = 1, 5
    for ch in "EXIT":
        rows = FONT[ch]
        for dy, row in enumerate(rows):
            for dx, bit in enumerate(row):
                if bit == "#":
                    letters.add((x + dx, y0 + dy))
        x += len(rows[0]) + 1
    c.fill_mask(outline_of(letters, diagonal=True), "k")
    c.fill_mask(letters, "y")
    for i in range(1, 15):
        for p in ((i, i), (15 - i, i)):
            if p not in letters:
                c.set(p[0], p[1], "r")
    return c


def glyph_delete():
    return Canvas.from_art([
        "................",
        "......kkkk......",
        ".....kd..dk.....",
        "..kkkkkkkkkkkk..",
        ".kwwsssssssssdk.",
        ".kkkkkkkkkkkkkk.",
        "..kwsdsdsdsdsk..",
        "..kwsdsdsdsdsk..",
        "..kwsdsdsdsdsk..",
        "...kwdsdsdsdk...",
        "...kwdsdsdsdk...",
        "...kwdsdsdsdk...",
        "...kwdsdsdsdk...",
        "...kssssssddk...",
        "....kkkkkkkk....",
        "................",
    ])


# ---------------------------------------------------------------------------
# Transport glyphs (16 x 16, one image each)
# ---------------------------------------------------------------------------

def tri_right(x0, y0, y1):
    """Right-pointing triangle, one pixel per row per side, tip at the
    middle row; y1 - y0 should be even."""
    m = set()
    mid = (y0 + y1) // 2
    for y in range(y0, y1 + 1):
        width = mid - y0 + 1 - abs(y - mid)
        for x in range(x0, x0 + width):
            m.add((x, y))
    return m


def mirror_x(mask, w=16):
    return {(w - 1 - x, y) for (x, y) in mask}


def media(mask, fill, edge, diagonal=False, hilite=None):
    c = Canvas(16, 16)
    outlined(c, mask, fill, edge, diagonal)
    if hilite:
        c.fill_mask(hilite, "w")
    return c


def mp_play():
    m = tri_right(5, 3, 13)
    return media(m, "l", "g", hilite={(6, 6), (6, 7)})


def mp_pause():
    c = Canvas(16, 16)
    for x0 in (4, 9):
        bar = rect_mask(x0, 3, x0 + 2, 12)
        outlined(c, bar, "y", "o", diagonal=False)
    return c


def mp_stop():
    return media(rect_mask(4, 4, 11, 11), "r", "m", diagonal=False)


def mp_next_mask():
    return tri_right(4, 3, 13) | rect_mask(10, 3, 11, 13)


def mp_next():
    return media(mp_next_mask(), "b", "n")


def mp_prev():
    return media(mirror_x(mp_next_mask()), "b", "n")


def step_parts():
    tri = tri_right(4, 4, 12)
    dots = set()
    for y in (3, 5, 7, 9, 11, 13):
        dots |= rect_mask(10, y, 11, y)
    return tri, dots


def mp_step():
    tri, dots = step_parts()
    c = media(tri, "b", "n")
    c.fill_mask(dots, "n")
    return c


def mp_back():
    tri, dots = step_parts()
    c = media(mirror_x(tri), "b", "n")
    c.fill_mask(mirror_x(dots), "n")
    return c


def mp_record():
    m = disc_mask(8, 8, 4.6, 16, 16)
    return media(m, "r", "m", hilite={(6, 5), (5, 6)})


def glyph_ok():
    # A green check mark: a short stroke down to the right, a long one up.
    c = Canvas(16, 16)
    stroke = set()
    for i in range(4):
        for t in range(3):
            stroke.add((3 + i, 7 + i + t))
    for i in range(8):
        for t in range(3):
            stroke.add((6 + i, 10 - i + t))
    outlined(c, stroke, "l", "g")
    return c


def mp_eject():
    c = Canvas(16, 16)
    tri = set()
    for i, y in enumerate(range(3, 9)):
        for x in range(7 - i, 9 + i):
            tri.add((x, y))
    bar = rect_mask(2, 12, 13, 13)
    outlined(c, tri | bar, "p", "k", diagonal=False)
    return c


# ---------------------------------------------------------------------------
# Application icon (32 x 32): a shiny disc with a pair of eighth notes
# ---------------------------------------------------------------------------

def app_icon():
    W = H = 32
    c = Canvas(W, H, NONE)
    # the disc, upper right
    cx, cy, r = 19.5, 13.0, 12.3
    disc = disc_mask(cx, cy, r, W, H)
    c.fill_mask(outline_of(disc, diagonal=False), "d")
    for (x, y) in disc:
        dx, dy = x + 0.5 - cx, y + 0.5 - cy
        rr = math.hypot(dx, dy)
        # angle measured clockwise from the upper-right diagonal
        ang = math.degrees(math.atan2(dy, dx)) + 45.0
        ang = (ang + 360.0) % 180.0      # the sheen repeats on the far side
        if rr < 1.9:
            ch = NONE                    # spindle hole
        elif rr < 3.0:
            ch = "d"
        elif rr < 4.6:
            ch = "w"
        elif rr < 5.5:
            ch = "d"
        elif ang < 12 or ang > 168:
            ch = "w"
        elif ang < 24:
            ch = "a"
        elif ang > 156:
            ch = "y"
        elif 80 < ang < 100 and rr > 7:
            ch = "w"
        else:
            ch = "s"
        if rr > r - 1.0 and ch == "s":
            ch = "d" if dy > 0 else ch   # shaded lower rim
        c.set(x, y, ch)
    # a beamed pair of eighth notes in front, lower left
    note = set()
    heads = ((5.2, 27.0), (15.2, 24.6))
    for (hx, hy) in heads:
        for y in range(H):
            for x in range(W):
                dx, dy = x + 0.5 - hx, y + 0.5 - hy
                a = -0.45
                u = dx * math.cos(a) - dy * math.sin(a)
                v = dx * math.sin(a) + dy * math.cos(a)
                if (u / 3.8) ** 2 + (v / 2.6) ** 2 <= 1.0:
                    note.add((x, y))
    note |= rect_mask(7, 11, 8, 26)
    note |= rect_mask(17, 9, 18, 24)
    beam = set()
    for x in range(7, 19):
        yb = int(round(11 - (x - 7) * 2.0 / 11.0))
        for y in range(yb, yb + 4):
            beam.add((x, y))
    note |= beam
    c.fill_mask(outline_of(note, diagonal=True), "k")
    c.fill_mask(note, "n")
    # highlights
    for p in ((3, 26), (4, 25), (5, 25), (13, 24), (14, 23), (15, 23)):
        c.set(p[0], p[1], "b")
    for x in range(8, 18):
        yb = int(round(11 - (x - 7) * 2.0 / 11.0))
        c.set(x, yb, "b")
    c.fill_mask({(7, y) for y in range(14, 25)}, "b")
    c.fill_mask({(17, y) for y in range(12, 23)}, "b")
    return c


# ---------------------------------------------------------------------------
# About picture (80 x 80, true colour, quantised)
# ---------------------------------------------------------------------------

def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def about_sample(x, y):
    """Colour (0..1 floats) of the About picture at a point, 80 x 80 units."""
    # background: diagonal gradient, deep navy to plum, with a soft glow
    t = clamp01((x * 0.35 + y) / 108.0)
    col = mix((0.05, 0.10, 0.32), (0.34, 0.08, 0.36), t)
    glow = math.exp(-((x - 47) ** 2 + (y - 44) ** 2) / 900.0)
    col = mix(col, (0.30, 0.45, 0.75), 0.45 * glow)

    # the disc
    dcx, dcy, dr = 47.0, 45.0, 31.0
    dx, dy = x - dcx, y - dcy
    rr = math.hypot(dx, dy)
    # note shape, used for its shadow and for itself
    nshape = note_field(x, y)
    shadow = note_field(x - 2.6, y - 2.6)

    if rr <= dr:
        ang = math.atan2(dy, dx)
        if rr < 1.8:
            col = (0.02, 0.02, 0.03)                     # spindle hole
        elif rr < 11.5:
            # label: red with a soft radial shading and a thin ring
            lt = rr / 11.5
            col = mix((0.95, 0.25, 0.20), (0.62, 0.05, 0.08), lt * lt)
            if 7.0 < rr < 7.6:
                col = mix(col, (1.0, 0.85, 0.4), 0.7)
        else:
            # vinyl: grooves and two sheen lobes
            groove = 0.5 + 0.5 * math.sin(rr * 3.3)
            base = 0.07 + 0.04 * groove
            if 12.0 < rr < 13.0 or 29.5 < rr:
                base = 0.16
            sheen = abs(math.cos(ang + 0.75)) ** 14
            v = base + 0.55 * sheen * (0.6 + 0.4 * groove)
            col = (v * 0.95, v * 0.98, v * 1.08)
        # rim light
        if rr > dr - 0.8:
            col = mix(col, (0.55, 0.6, 0.75), 0.6)
    else:
        # disc shadow on the background
        sd = math.hypot(x - dcx - 2.0, y - dcy - 2.5)
        if sd < dr + 2.0:
            col = mix(col, (0.0, 0.0, 0.05), 0.35 * clamp01((dr + 2.0 - sd) / 3.0))

    if shadow is not None and nshape is None:
        col = mix(col, (0.0, 0.0, 0.0), 0.55)

    if nshape is not None:
        col = shade_gold(nshape)
    return col


# Eighth note geometry (in 80 x 80 units)
HEAD = (24.0, 60.0, 9.6, 6.8, -0.42)   # centre, radii, rotation
STEM_X0, STEM_X1 = 29.6, 33.6          # stem span (right side of the head)
STEM_TOP = 10.0


def note_field(x, y):
    """None when outside the note, else (nx, ny, nz) surface normal."""
    hx, hy, ra, rb, a = HEAD
    dx, dy = x - hx, y - hy
    ca, sa = math.cos(a), math.sin(a)
    u = dx * ca + dy * sa
    v = -dx * sa + dy * ca
    e = (u / ra) ** 2 + (v / rb) ** 2
    if e <= 1.0:
        z = math.sqrt(max(0.0, 1.0 - e))
        nu, nv = u / ra, v / rb
        # back to image axes
        nx = nu * ca - nv * sa
        ny = nu * sa + nv * ca
        return norm3(nx, ny, z * 1.1)
    # stem: a half cylinder
    if STEM_X0 <= x <= STEM_X1 and STEM_TOP <= y <= hy:
        s = (x - (STEM_X0 + STEM_X1) / 2) / ((STEM_X1 - STEM_X0) / 2)
        return norm3(s, 0.0, math.sqrt(max(0.0, 1 - s * s)) + 0.15)
    # flag: band between two curves hanging from the top of the stem
    if y >= STEM_TOP and x >= STEM_X1 - 0.5:
        t = (y - STEM_TOP) / 30.0
        if t <= 1.0:
            # the flag's outer edge sweeps right then curls back toward the stem
            outer = STEM_X1 + 17.0 * math.sin(math.pi * min(1.0, t * 1.05)) ** 0.8 * (1 - 0.25 * t)
            thick = 8.5 * (1 - t) ** 1.3 + 0.6
            inner = outer - thick
            if t < 0.1:
                inner = STEM_X1 - 0.5
            if inner <= x <= outer:
                # bevel: normal tilts toward the nearest edge
                w = max(outer - inner, 1e-6)
                s = ((x - inner) / w) * 2 - 1
                return norm3(0.8 * s, -0.25, 1.0)
    return None


def norm3(x, y, z):
    n = math.sqrt(x * x + y * y + z * z) or 1.0
    return (x / n, y / n, z / n)


LIGHT_DIR = norm3(-0.55, -0.65, 0.75)


def shade_gold(n):
    nx, ny, nz = n
    lam = max(0.0, nx * LIGHT_DIR[0] + ny * LIGHT_DIR[1] + nz * LIGHT_DIR[2])
    # Blinn-Phong highlight
    hx, hy, hz = norm3(LIGHT_DIR[0], LIGHT_DIR[1], LIGHT_DIR[2] + 1.0)
    shine = max(0.0, nx * hx + ny * hy + nz * hz) ** 40
    base = (0.95, 0.70, 0.15)
    dark = (0.35, 0.18, 0.02)
    col = mix(dark, base, clamp01(0.15 + 0.95 * lam))
    col = mix(col, (1.0, 1.0, 0.9), clamp01(shine * 1.2))
    return col


def render_about(size=80, ss=4):
    img = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    c = about_sample(px + (sx + 0.5) / ss, py + (sy + 0.5) / ss)
                    for i in range(3):
                        acc[i] += c[i]
            n = ss * ss
            row.append(tuple(int(round(clamp01(acc[i] / n) * 255)) for i in range(3)))
        img.append(row)
    return img


def median_cut(pixels, max_colours):
    """Deterministic median-cut quantiser. Returns {rgb: representative}."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    boxes = [sorted(counts)]
    while len(boxes) < max_colours:
        # split the box with the widest channel range (ties: most colours)
        best, best_key = None, None
        for i, b in enumerate(boxes):
            if len(b) < 2:
                continue
            ranges = [max(c[k] for c in b) - min(c[k] for c in b) for k in range(3)]
            key = (max(ranges), len(b), -i)
            if best_key is None or key > best_key:
                best, best_key = i, key
        if best is None:
            break
        b = boxes.pop(best)
        ranges = [max(c[k] for c in b) - min(c[k] for c in b) for k in range(3)]
        ch = ranges.index(max(ranges))
        b = sorted(b, key=lambda c: (c[ch], c))
        # split at the weighted median
        total = sum(counts[c] for c in b)
        acc, cut = 0, 1
        for j, c in enumerate(b):
            acc += counts[c]
            if acc * 2 >= total:
                cut = min(max(j + 1, 1), len(b) - 1)
                break
        boxes.insert(best, b[cut:])
        boxes.insert(best, b[:cut])
    mapping = {}
    for b in boxes:
        total = sum(counts[c] for c in b)
        rep = tuple(int(round(sum(c[k] * counts[c] for c in b) / total)) for k in range(3))
        for c in b:
            mapping[c] = rep
    return mapping


# ---------------------------------------------------------------------------
# XPM output
# ---------------------------------------------------------------------------

def write_indexed_xpm(path, name, canvas):
    used = set(ch for row in canvas.px for ch in row)
    lines = []
    order = ([NONE] if NONE in used else []) + [k for k, _ in PALETTE if k in used]
    lines.append("/* XPM */")
    lines.append("static const char *%s[] = {" % name)
    lines.append("/* columns rows colours chars-per-pixel */")
    lines.append('"%d %d %d 1",' % (canvas.w, canvas.h, len(order)))
    for k in order:
        lines.append('"%s c %s",' % (k, "None" if k == NONE else COLOUR[k]))
    lines.append("/* pixels */")
    rows = canvas.rows()
    for i, row in enumerate(rows):
        lines.append('"%s"%s' % (row, "," if i < len(rows) - 1 else ""))
    lines.append("};")
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def write_png(path, canvas, scale):
    """RGBA PNG, each pixel of the art as a scale x scale block, so the
    larger icons keep the pixel art's hard edges."""
    def rgba(ch):
        if ch == NONE:
            return b"\0\0\0\0"
        return bytes.fromhex(COLOUR[ch][1:]) + b"\xff"

    raw = bytearray()
    for row in canvas.px:
        line = b"".join(rgba(ch) * scale for ch in row)
        for _ in range(scale):
            raw += b"\0" + line  # filter type 0: the bytes as they are

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    w, h = canvas.w * scale, canvas.h * scale
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# characters for two-character colour keys (no quote or backslash)
KEY_CHARS = ("abcdefghijklmnopqrstuvwxyz"
             "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
             "0123456789#$%&*+-=@.:;<>")


def write_rgb_xpm(path, name, img):
    colours = sorted(set(p for row in img for p in row))
    if len(colours) > len(KEY_CHARS) ** 2:
        raise ValueError("too many colours")
    keys = {}
    n = len(KEY_CHARS)
    for i, c in enumerate(colours):
        keys[c] = KEY_CHARS[i // n] + KEY_CHARS[i % n]
    lines = ["/* XPM */",
             "static const char *%s[] = {" % name,
             "/* columns rows colours chars-per-pixel */",
             '"%d %d %d 2",' % (len(img[0]), len(img), len(colours))]
    for c in colours:
        lines.append('"%s c #%02X%02X%02X",' % (keys[c], c[0], c[1], c[2]))
    lines.append("/* pixels */")
    for i, row in enumerate(img):
        s = "".join(keys[p] for p in row)
        lines.append('"%s"%s' % (s, "," if i < len(img) - 1 else ""))
    lines.append("};")
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------

def check_glyph(name, canvas):
    if canvas.get(0, canvas.h - 1) != BG:
        raise ValueError("%s: bottom-left pixel must be the background" % name)
    for row in canvas.px:
        if NONE in row:
            raise ValueError("%s: glyphs have no transparent pixels" % name)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "pictures")
    out = os.path.normpath(out)
    os.makedirs(out, exist_ok=True)

    def save(name, canvas):
        write_indexed_xpm(os.path.join(out, name + ".xpm"), name, canvas)

    icon = app_icon()
    save("app_icon", icon)
    # The sizes the desktop's menus and software centres ask for most.
    for size in (32, 64, 128, 256):
        write_png(os.path.join(out, "app_icon_%d.png" % size), icon, size // icon.w)

    toolbar = [
        ("glyph_open", glyph_open(), None),
        ("glyph_close", glyph_close(), None),
        ("glyph_chdir", glyph_chdir(), None),
        ("glyph_convert", glyph_convert(), None),
        ("glyph_about", glyph_about(), None),
        ("glyph_exit", glyph_exit(), None),
        ("glyph_delete", glyph_delete(), None),
    ]
    for name, img, keep in toolbar:
        check_glyph(name, img)
        strip = toolbar_strip(img, keep)
        check_glyph(name, strip)
        save(name, strip)

    transport = [
        ("mp_play", mp_play()),
        ("mp_pause", mp_pause()),
        ("mp_stop", mp_stop()),
        ("mp_next", mp_next()),
        ("mp_prev", mp_prev()),
        ("mp_step", mp_step()),
        ("mp_back", mp_back()),
        ("mp_record", mp_record()),
        ("mp_eject", mp_eject()),
    ]
    for name, img in transport:
        check_glyph(name, img)
        save(name, img)

    ok = glyph_ok()
    check_glyph("glyph_ok", ok)
    save("glyph_ok", toolbar_strip(ok))

    img = render_about()
    mapping = median_cut([p for row in img for p in row], 240)
    img = [[mapping[p] for p in row] for row in img]
    write_rgb_xpm(os.path.join(out, "about_picture.xpm"), "about_picture", img)


if __name__ == "__main__":
    main()
