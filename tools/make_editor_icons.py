#!/usr/bin/env python3
"""Draws the editor's icons and small bitmaps (Editor/resources) as PNG files
and writes the Qt resource file that lists them. Every picture is drawn here
from rectangles, lines, circles, polygons and a 5x7 pixel font; nothing is
copied from anywhere. Uses only the Python standard library; the output is
the same on every run.

    python3 tools/make_editor_icons.py [Editor folder]

Icons are 32x32 (the editor shows most of them at 16x16); bitmaps have the
sizes the panels load them at, image lists are strips of 16-pixel images.
Names: icons/<id>.png and bitmaps/<id>.png, aliased in Tessand.qrc as
icon/<id>.png and bitmap/<id>.png.
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- canvas


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def put(self, x, y, c):
        x, y = int(x), int(y)
        if 0 <= x < self.w and 0 <= y < self.h:
            if len(c) == 3 or c[3] == 255:
                self.px[y * self.w + x] = [c[0], c[1], c[2], 255]
            else:
                a = c[3] / 255.0
                d = self.px[y * self.w + x]
                da = d[3] / 255.0
                oa = a + da * (1 - a)
                if oa <= 0:
                    return
                self.px[y * self.w + x] = [
                    int((c[i] * a + d[i] * da * (1 - a)) / oa + 0.5) for i in range(3)
                ] + [int(oa * 255 + 0.5)]

    def rect(self, x0, y0, x1, y1, c):
        """Filled, inclusive corners."""
        for y in range(int(y0), int(y1) + 1):
            for x in range(int(x0), int(x1) + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c, t=1):
        self.rect(x0, y0, x1, y0 + t - 1, c)
        self.rect(x0, y1 - t + 1, x1, y1, c)
        self.rect(x0, y0, x0 + t - 1, y1, c)
        self.rect(x1 - t + 1, y0, x1, y1, c)

    def line(self, x0, y0, x1, y1, c, t=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        r = (t - 1) / 2.0
        for i in range(n + 1):
            x = x0 + (x1 - x0) * i / n
            y = y0 + (y1 - y0) * i / n
            if t <= 1:
                self.put(round(x), round(y), c)
            else:
                for yy in range(int(math.floor(y - r)), int(math.ceil(y + r)) + 1):
                    for xx in range(int(math.floor(x - r)), int(math.ceil(x + r)) + 1):
                        if (xx - x) ** 2 + (yy - y) ** 2 <= r * r + 0.25:
                            self.put(xx, yy, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, c, t=2):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                d = math.sqrt((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2)
                if r - t <= d <= r:
                    self.put(x, y, c)

    def poly(self, pts, c):
        """Even-odd scanline fill of a polygon."""
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for k in range(0, len(xs) - 1, 2):
                for x in range(int(round(xs[k])), int(round(xs[k + 1]))):
                    self.put(x, y, c)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            rows = FONT.get(ch.upper(), FONT["?"])
            for ry, bits in enumerate(rows):
                for rx in range(5):
                    if bits & (1 << (4 - rx)):
                        self.rect(x + rx * scale, y + ry * scale, x + rx * scale + scale - 1,
                                  y + ry * scale + scale - 1, c)
            x += 6 * scale

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                if p[3]:
                    self.put(ox + x, oy + y, tuple(p))

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                raw.extend(self.px[y * self.w + x])

        def chunk(tag, data):
            return (struct.pack(">I", len(data)) + tag + data +
                    struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

        return (b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# 5x7 capitals, digits and a few signs.
FONT = {
    "A": [14, 17, 17, 31, 17, 17, 17], "B": [30, 17, 17, 30, 17, 17, 30],
    "C": [14, 17, 16, 16, 16, 17, 14], "D": [30, 17, 17, 17, 17, 17, 30],
    "E": [31, 16, 16, 30, 16, 16, 31], "F": [31, 16, 16, 30, 16, 16, 16],
    "G": [14, 17, 16, 23, 17, 17, 15], "H": [17, 17, 17, 31, 17, 17, 17],
    "I": [14, 4, 4, 4, 4, 4, 14], "J": [7, 2, 2, 2, 2, 18, 12],
    "K": [17, 18, 20, 24, 20, 18, 17], "L": [16, 16, 16, 16, 16, 16, 31],
    "M": [17, 27, 21, 21, 17, 17, 17], "N": [17, 17, 25, 21, 19, 17, 17],
    "O": [14, 17, 17, 17, 17, 17, 14], "P": [30, 17, 17, 30, 16, 16, 16],
    "Q": [14, 17, 17, 17, 21, 18, 13], "R": [30, 17, 17, 30, 20, 18, 17],
    "S": [15, 16, 16, 14, 1, 1, 30], "T": [31, 4, 4, 4, 4, 4, 4],
    "U": [17, 17, 17, 17, 17, 17, 14], "V": [17, 17, 17, 17, 17, 10, 4],
    "W": [17, 17, 17, 21, 21, 21, 10], "X": [17, 17, 10, 4, 10, 17, 17],
    "Y": [17, 17, 10, 4, 4, 4, 4], "Z": [31, 1, 2, 4, 8, 16, 31],
    "0": [14, 17, 19, 21, 25, 17, 14], "1": [4, 12, 4, 4, 4, 4, 14],
    "2": [14, 17, 1, 2, 4, 8, 31], "3": [31, 2, 4, 2, 1, 17, 14],
    "4": [2, 6, 10, 18, 31, 2, 2], "5": [31, 16, 30, 1, 1, 17, 14],
    "6": [6, 8, 16, 30, 17, 17, 14], "7": [31, 1, 2, 4, 8, 8, 8],
    "8": [14, 17, 17, 14, 17, 17, 14], "9": [14, 17, 17, 15, 1, 2, 12],
    "+": [0, 4, 4, 31, 4, 4, 0], "-": [0, 0, 0, 31, 0, 0, 0],
    "?": [14, 17, 1, 2, 4, 0, 4], "/": [1, 1, 2, 4, 8, 16, 16],
    ".": [0, 0, 0, 0, 0, 12, 12], " ": [0, 0, 0, 0, 0, 0, 0],
}

# ---------------------------------------------------------------- colours

BLACK = (20, 20, 20)
WHITE = (250, 250, 250)
GREY = (128, 128, 128)
DARK = (64, 64, 64)
LIGHT = (200, 200, 200)
RED = (200, 40, 40)
GREEN = (60, 150, 60)
DGREEN = (30, 100, 40)
BLUE = (50, 90, 200)
SKY = (120, 170, 230)
BROWN = (140, 95, 50)
SAND = (210, 180, 120)
YELLOW = (240, 200, 40)
ORANGE = (230, 130, 30)
OLIVE = (110, 120, 60)
PURPLE = (130, 70, 160)


def tile(bg, border=DARK):
    """A 32x32 rounded tile, the ground of most icons."""
    c = Canvas(32, 32)
    c.rect(2, 1, 29, 30, bg)
    c.rect(1, 2, 30, 29, bg)
    c.frame(1, 1, 30, 30, border)
    c.put(1, 1, (0, 0, 0, 0))
    c.put(30, 1, (0, 0, 0, 0))
    c.put(1, 30, (0, 0, 0, 0))
    c.put(30, 30, (0, 0, 0, 0))
    return c


# ---------------------------------------------------------------- pictograms


def flag(c, x, y, colours, w=18, h=12, pole=DARK):
    """A flag on a pole; colours are horizontal bands from the top."""
    c.rect(x, y, x + 1, y + h + 12, pole)
    band = h // len(colours)
    for i, col in enumerate(colours):
        c.rect(x + 2, y + i * band, x + 2 + w, y + (i + 1) * band - 1 if i < len(colours) - 1 else y + h - 1, col)
    c.frame(x + 2, y, x + 2 + w, y + h - 1, DARK)


def house(c, ox=0, oy=0, wall=SAND, roof=RED, damage=0):
    c.rect(ox + 7, oy + 15, ox + 24, oy + 27, wall)
    c.frame(ox + 7, oy + 15, ox + 24, oy + 27, DARK)
    c.poly([(ox + 4, oy + 16), (ox + 16, oy + 5), (ox + 28, oy + 16)], roof)
    c.rect(ox + 14, oy + 20, ox + 18, oy + 27, BROWN)
    if damage >= 1:
        c.line(ox + 9, oy + 17, ox + 13, oy + 22, BLACK, 2)
        c.line(ox + 13, oy + 22, ox + 11, oy + 26, BLACK, 2)
    if damage >= 2:
        c.rect(ox + 4, oy + 4, ox + 28, oy + 16, (0, 0, 0, 0))


def rubble(c):
    for (x, y, r, col) in [(9, 24, 5, GREY), (17, 22, 6, SAND), (24, 25, 4, BROWN), (14, 27, 4, DARK)]:
        c.disc(x, y, r, col)


def tree(c, ox=0, oy=0):
    c.rect(ox + 14, oy + 20, ox + 17, oy + 28, BROWN)
    c.poly([(ox + 6, oy + 22), (ox + 16, oy + 3), (ox + 26, oy + 22)], DGREEN)
    c.poly([(ox + 8, oy + 15), (ox + 16, oy + 2), (ox + 24, oy + 15)], GREEN)


def tank(c, ox=0, oy=0, col=OLIVE, s=1.0):
    def P(x, y):
        return (ox + x * s, oy + y * s)
    c.poly([P(3, 20), P(29, 20), P(26, 27), P(6, 27)], DARK)
    c.poly([P(5, 14), P(27, 14), P(28, 20), P(4, 20)], col)
    c.poly([P(10, 9), P(20, 9), P(21, 14), P(9, 14)], col)
    c.line(ox + 20 * s, oy + 11 * s, ox + 30 * s, oy + 10 * s, DARK, max(1, int(2 * s)))
    for k in range(4):
        c.disc(ox + (9 + k * 5) * s, oy + 24 * s, 1.6 * s, GREY)


def truck(c):
    c.rect(4, 13, 19, 23, OLIVE)
    c.rect(20, 16, 28, 23, DGREEN)
    c.rect(22, 17, 26, 19, SKY)
    c.disc(9, 25, 3, BLACK)
    c.disc(23, 25, 3, BLACK)


def soldier(c, x=16, col=OLIVE):
    c.disc(x, 7, 3.5, SAND)
    c.rect(x - 4, 4, x + 4, 6, col)
    c.rect(x - 3, 11, x + 3, 20, col)
    c.line(x - 3, 12, x - 7, 19, col, 2)
    c.line(x + 3, 12, x + 7, 19, col, 2)
    c.line(x - 2, 20, x - 4, 29, col, 3)
    c.line(x + 2, 20, x + 4, 29, col, 3)


def eye(c):
    c.poly([(3, 16), (10, 9), (22, 9), (29, 16), (22, 23), (10, 23)], WHITE)
    c.disc(16, 16, 5, BLUE)
    c.disc(16, 16, 2.2, BLACK)
    c.line(3, 16, 10, 9, BLACK)
    c.line(10, 9, 22, 9, BLACK)
    c.line(22, 9, 29, 16, BLACK)
    c.line(29, 16, 22, 23, BLACK)
    c.line(22, 23, 10, 23, BLACK)
    c.line(10, 23, 3, 16, BLACK)


def pin(c, col=RED):
    c.disc(16, 11, 7, col)
    c.disc(16, 11, 2.5, WHITE)
    c.poly([(10, 14), (22, 14), (16, 29)], col)


def speaker(c):
    c.rect(6, 12, 11, 20, DARK)
    c.poly([(11, 12), (18, 6), (18, 26), (11, 20)], DARK)
    c.ring(18, 16, 7, BLUE, 2)
    c.ring(18, 16, 11, BLUE, 2)


def floppy(c, col=BLUE):
    c.rect(5, 5, 27, 27, col)
    c.rect(10, 5, 22, 13, LIGHT)
    c.rect(18, 6, 20, 12, DARK)
    c.rect(9, 18, 23, 27, WHITE)
    c.line(11, 21, 21, 21, GREY)
    c.line(11, 24, 21, 24, GREY)


def folder(c, ox=0, oy=0, col=YELLOW, s=1.0):
    def R(x0, y0, x1, y1, k):
        c.rect(ox + x0 * s, oy + y0 * s, ox + x1 * s, oy + y1 * s, k)
    R(3, 9, 13, 12, col)
    R(3, 11, 28, 26, col)
    c.frame(int(ox + 3 * s), int(oy + 11 * s), int(ox + 28 * s), int(oy + 26 * s), BROWN)


def checker(c, x0, y0, n, cell, a, b):
    for j in range(n):
        for i in range(n):
            c.rect(x0 + i * cell, y0 + j * cell, x0 + (i + 1) * cell - 1, y0 + (j + 1) * cell - 1,
                   a if (i + j) % 2 == 0 else b)


# ---------------------------------------------------------------- icons


def icon_program():
    c = tile(SKY)
    c.poly([(2, 30), (2, 20), (10, 14), (18, 19), (30, 11), (30, 30)], GREEN)
    c.poly([(2, 30), (2, 25), (12, 21), (30, 24), (30, 30)], DGREEN)
    flag(c, 8, 4, [RED, WHITE], w=12, h=9)
    c.text(20, 4, "T", BLACK)
    return c


def icon_level():
    c = tile(LIGHT)
    c.poly([(5, 7), (12, 5), (19, 7), (27, 5), (27, 25), (19, 27), (12, 25), (5, 27)], SAND)
    c.line(12, 5, 12, 25, BROWN)
    c.line(19, 7, 19, 27, BROWN)
    c.line(7, 20, 16, 12, BLUE, 2)
    c.line(16, 12, 25, 16, BLUE, 2)
    c.disc(22, 20, 2.5, RED)
    return c


def icon_surface():
    c = tile(SKY)
    c.poly([(2, 29), (2, 22), (11, 9), (17, 17), (22, 12), (30, 22), (30, 29)], BROWN)
    c.poly([(8, 14), (11, 9), (14, 13)], WHITE)
    c.rect(2, 25, 29, 29, GREEN)
    return c


def icon_inlay():
    c = tile(GREEN)
    c.poly([(6, 30), (13, 2), (19, 2), (26, 30)], GREY)
    for y in range(5, 29, 7):
        c.rect(15, y, 16, y + 3, WHITE)
    return c


def icon_static_objects():
    c = tile(SKY)
    c.rect(2, 27, 29, 29, GREEN)
    house(c)
    return c


def icon_units():
    c = tile(SAND)
    tank(c)
    return c


def icon_zones():
    c = tile(GREEN)
    pts = [(5, 8), (22, 4), (28, 17), (18, 28), (6, 22)]
    c.poly(pts, (230, 90, 60, 140))
    for i in range(len(pts)):
        a, b = pts[i], pts[(i + 1) % len(pts)]
        c.line(a[0], a[1], b[0], b[1], RED, 2)
    for p in pts:
        c.rect(p[0] - 1, p[1] - 1, p[0] + 1, p[1] + 1, WHITE)
    return c


def icon_create():
    c = tile(LIGHT)
    c.rect(7, 4, 22, 27, WHITE)
    c.frame(7, 4, 22, 27, DARK)
    c.disc(22, 22, 7, GREEN)
    c.text(20, 19, "+", WHITE)
    return c


def icon_load():
    c = tile(LIGHT)
    folder(c)
    c.poly([(7, 27), (11, 16), (31, 16), (28, 27)], ORANGE)
    return c


def icon_save():
    c = tile(LIGHT)
    floppy(c)
    return c


def icon_save_as():
    c = tile(LIGHT)
    floppy(c, PURPLE)
    c.line(16, 29, 29, 16, ORANGE, 3)
    c.line(14, 31, 16, 29, BLACK, 2)
    return c


def icon_side(colours):
    def f():
        c = tile(LIGHT)
        flag(c, 6, 4, colours)
        return c
    return f


def icon_any_side():
    c = tile(LIGHT)
    flag(c, 6, 4, [WHITE, RED, BLACK])
    c.text(21, 19, "?", BLUE)
    return c


def icon_paint():
    c = tile(LIGHT)
    c.line(8, 26, 22, 8, BROWN, 3)
    c.poly([(19, 6), (24, 3), (28, 7), (25, 12)], GREY)
    c.disc(8, 25, 4, GREEN)
    return c


def icon_raise():
    c = tile(SKY)
    c.poly([(2, 29), (16, 12), (30, 29)], BROWN)
    c.poly([(16, 2), (10, 9), (22, 9)], RED)
    c.rect(15, 9, 17, 12, RED)
    return c


def icon_flatten():
    c = tile(SKY)
    c.rect(2, 20, 29, 29, BROWN)
    c.line(4, 17, 27, 17, RED, 2)
    c.poly([(4, 12), (9, 9), (9, 15)], RED)
    c.poly([(27, 12), (22, 9), (22, 15)], RED)
    return c


def icon_smooth():
    c = tile(SKY)
    pts = [(2, 29)] + [(x, 22 - 5 * math.sin(x / 5.0)) for x in range(2, 31, 2)] + [(30, 29)]
    c.poly(pts, BROWN)
    return c


def icon_erase():
    c = tile(LIGHT)
    c.poly([(5, 20), (17, 8), (27, 18), (15, 30)], (240, 150, 170))
    c.poly([(5, 20), (11, 14), (21, 24), (15, 30)], WHITE)
    c.line(5, 20, 15, 30, DARK)
    return c


def icon_sound():
    c = tile(LIGHT)
    speaker(c)
    return c


def icon_place():
    c = tile(LIGHT)
    pin(c)
    return c


def icon_letter(bg, s, fg=WHITE):
    def f():
        c = tile(bg)
        w = len(s) * 12 - 2
        c.text(16 - w // 2, 9, s, fg, 2)
        return c
    return f


def icon_spot():
    c = tile(GREEN)
    c.poly([(8, 10), (15, 5), (25, 8), (27, 18), (20, 27), (9, 24), (5, 16)], BROWN)
    return c


def icon_road():
    return icon_inlay()


def icon_river():
    c = tile(GREEN)
    c.poly([(6, 30), (13, 2), (19, 2), (26, 30)], BLUE)
    return c


def icon_new_decal():
    c = icon_spot()
    c.disc(23, 23, 7, WHITE)
    c.text(21, 20, "+", GREEN)
    return c


def icon_texture():
    c = tile(LIGHT)
    checker(c, 6, 6, 5, 4, BROWN, SAND)
    c.frame(5, 5, 26, 26, DARK)
    return c


def icon_opacity():
    c = tile(LIGHT)
    for x in range(6, 26):
        g = int(20 + (x - 6) * 11)
        c.rect(x, 6, x, 25, (g, g, g))
    c.frame(5, 5, 26, 26, DARK)
    return c


def icon_copy():
    c = tile(LIGHT)
    c.rect(5, 4, 19, 21, WHITE)
    c.frame(5, 4, 19, 21, DARK)
    c.rect(12, 11, 26, 28, WHITE)
    c.frame(12, 11, 26, 28, DARK)
    return c


def icon_paste():
    c = tile(LIGHT)
    c.rect(6, 6, 25, 29, BROWN)
    c.rect(11, 3, 20, 8, GREY)
    c.rect(10, 11, 22, 27, WHITE)
    c.line(12, 15, 20, 15, GREY)
    c.line(12, 19, 20, 19, GREY)
    return c


def icon_trees():
    c = tile(SKY)
    c.rect(2, 27, 29, 29, GREEN)
    tree(c)
    return c


def icon_random():
    c = tile(LIGHT)
    c.rect(6, 6, 25, 25, WHITE)
    c.frame(6, 6, 25, 25, DARK, 2)
    for (x, y) in [(11, 11), (20, 11), (15.5, 15.5), (11, 20), (20, 20)]:
        c.disc(x, y, 2, BLACK)
    return c


def icon_intact():
    c = tile(SKY)
    house(c, damage=0)
    return c


def icon_damaged():
    c = tile(SKY)
    house(c, damage=1)
    return c


def icon_destroyed():
    c = tile(SKY)
    rubble(c)
    return c


def icon_opaque():
    c = tile(LIGHT)
    eye(c)
    return c


def icon_vehicle_contour():
    c = tile(LIGHT)
    truck(c)
    return c


def icon_soldier_contour():
    c = tile(LIGHT)
    soldier(c)
    return c


def icon_clear():
    c = tile(LIGHT)
    c.line(8, 8, 24, 24, RED, 4)
    c.line(24, 8, 8, 24, RED, 4)
    return c


def icon_generator():
    c = tile(LIGHT)
    for k in range(4):
        c.rect(4 + k * 7, 20 - k * 4, 8 + k * 7, 24 - k * 4, BROWN)
    c.line(6, 26, 28, 8, GREY)
    return c


def icon_group():
    c = tile(LIGHT)
    c.rect(4, 6, 14, 16, BLUE)
    c.rect(18, 16, 28, 26, BLUE)
    c.line(9, 16, 23, 16, DARK, 2)
    c.line(9, 16, 9, 21, DARK, 2)
    c.line(9, 21, 18, 21, DARK, 2)
    return c


def icon_mask():
    c = tile(LIGHT)
    pts = [(5, 8), (24, 5), (27, 22), (11, 27)]
    for i in range(len(pts)):
        a, b = pts[i], pts[(i + 1) % len(pts)]
        c.line(a[0], a[1], b[0], b[1], PURPLE, 2)
    return c


def icon_cover():
    c = tile(GREEN)
    for k in range(3):
        c.rect(5 + k * 8, 18 - (k % 2) * 3, 11 + k * 8, 26, SAND)
        c.frame(5 + k * 8, 18 - (k % 2) * 3, 11 + k * 8, 26, BROWN)
    return c


def icon_trigger():
    c = tile(LIGHT)
    c.poly([(16, 3), (29, 27), (3, 27)], YELLOW)
    c.rect(15, 10, 17, 19, BLACK)
    c.rect(15, 22, 17, 24, BLACK)
    return c


def icon_strategic():
    c = tile(LIGHT)
    c.poly([(16, 3), (19, 12), (29, 12), (21, 18), (24, 28), (16, 22), (8, 28), (11, 18), (3, 12), (13, 12)], RED)
    return c


def icon_standing():
    c = tile(LIGHT)
    soldier(c)
    return c


def icon_kneeling():
    c = tile(LIGHT)
    c.disc(16, 11, 3.5, SAND)
    c.rect(13, 15, 19, 22, OLIVE)
    c.line(13, 22, 9, 28, OLIVE, 3)
    c.line(18, 22, 24, 22, OLIVE, 3)
    c.line(24, 22, 24, 29, OLIVE, 3)
    return c


def icon_lying():
    c = tile(LIGHT)
    c.disc(7, 21, 3.5, SAND)
    c.rect(10, 19, 22, 24, OLIVE)
    c.line(22, 21, 29, 21, OLIVE, 3)
    c.line(22, 23, 29, 25, OLIVE, 3)
    return c


def icon_shape_polygon():
    c = tile(LIGHT)
    pts = [(5, 10), (17, 4), (27, 13), (22, 27), (8, 24)]
    c.poly(pts, SKY)
    for i in range(len(pts)):
        a, b = pts[i], pts[(i + 1) % len(pts)]
        c.line(a[0], a[1], b[0], b[1], BLUE, 2)
    return c


def icon_shape_rectangle():
    c = tile(LIGHT)
    pts = [(6, 14), (18, 4), (26, 16), (14, 26)]
    c.poly(pts, SKY)
    for i in range(4):
        a, b = pts[i], pts[(i + 1) % 4]
        c.line(a[0], a[1], b[0], b[1], BLUE, 2)
    return c


def icon_shape_circle():
    c = tile(LIGHT)
    c.disc(16, 16, 11, SKY)
    c.ring(16, 16, 11, BLUE, 2)
    return c


def icon_shape_sector():
    c = tile(LIGHT)
    pts = [(6, 26)] + [(6 + 22 * math.cos(a / 10.0), 26 - 22 * math.sin(a / 10.0)) for a in range(0, 16)]
    c.poly(pts, SKY)
    c.line(6, 26, 28, 26, BLUE, 2)
    c.line(6, 26, 6, 4, BLUE, 2)
    return c


# ---------------------------------------------------------------- bitmaps


def strip(images, w=16, h=16):
    c = Canvas(w * len(images), h)
    for i, img in enumerate(images):
        c.blit(img, i * w, 0)
    return c


def small(draw):
    c = Canvas(16, 16)
    draw(c)
    return c


def bm_side0(c):
    c.rect(2, 1, 3, 15, DARK)
    c.rect(4, 2, 14, 4, BLUE)
    c.rect(4, 5, 14, 7, WHITE)
    c.rect(4, 8, 14, 10, RED)


def bm_side1(c):
    c.rect(2, 1, 3, 15, DARK)
    c.rect(4, 2, 14, 4, BLACK)
    c.rect(4, 5, 14, 7, WHITE)
    c.rect(4, 8, 14, 10, RED)


def bm_folder(c):
    c.rect(1, 3, 6, 4, YELLOW)
    c.rect(1, 5, 14, 13, YELLOW)
    c.frame(1, 5, 14, 13, BROWN)


def bm_subfolder(c):
    c.rect(3, 5, 7, 6, ORANGE)
    c.rect(3, 7, 13, 13, ORANGE)
    c.frame(3, 7, 13, 13, BROWN)


def bm_cube(c):
    c.poly([(2, 5), (8, 2), (14, 5), (8, 8)], LIGHT)
    c.poly([(2, 5), (8, 8), (8, 15), (2, 12)], GREY)
    c.poly([(8, 8), (14, 5), (14, 12), (8, 15)], DARK)


def bm_tank(c):
    t = Canvas(32, 32)
    tank(t)
    for y in range(16):
        for x in range(16):
            p = t.px[(y * 2) * 32 + x * 2]
            if p[3]:
                c.put(x, y, tuple(p))


def bm_texture(c):
    checker(c, 2, 2, 4, 3, BROWN, SAND)
    c.frame(1, 1, 14, 14, DARK)


def bm_note(c):
    c.disc(5, 12, 2.5, BLUE)
    c.rect(7, 3, 7, 12, BLUE)
    c.rect(7, 3, 12, 4, BLUE)
    c.disc(11, 11, 2.5, BLUE)
    c.rect(13, 3, 13, 11, BLUE)


def material(col, n):
    c = Canvas(12, 12)
    c.rect(0, 0, 11, 11, col)
    c.frame(0, 0, 11, 11, DARK)
    for k in range(n):
        c.rect(2 + k * 2, 9, 2 + k * 2, 10, WHITE)
    return c


def play():
    c = Canvas(8, 8)
    c.poly([(1, 0), (7, 4), (1, 8)], DGREEN)
    return c


def stop():
    c = Canvas(8, 8)
    c.rect(1, 1, 6, 6, RED)
    return c


def ammo():
    c = Canvas(16, 16)
    for k in range(3):
        x = 2 + k * 5
        c.rect(x, 6, x + 3, 14, (200, 160, 60))
        c.poly([(x, 6), (x + 1.5, 2), (x + 3.5, 6)], BROWN)
    return c


def fuel():
    c = Canvas(16, 16)
    c.rect(3, 3, 12, 14, RED)
    c.rect(5, 1, 8, 3, DARK)
    c.line(5, 6, 10, 11, WHITE)
    c.line(10, 6, 5, 11, WHITE)
    return c


# ---------------------------------------------------------------- tables

ICONS = {
    107: icon_program, 108: icon_program,
    131: icon_level, 132: icon_surface, 139: icon_inlay, 134: icon_static_objects,
    133: icon_units, 166: icon_zones,
    151: icon_create, 152: icon_load, 153: icon_save, 154: icon_save_as,
    196: icon_any_side, 197: icon_side([WHITE, WHITE]), 198: icon_side([RED]),
    199: icon_side([BLACK, WHITE, RED]),
    135: icon_paint, 136: icon_raise, 137: icon_flatten, 138: icon_smooth,
    178: icon_erase, 179: icon_sound, 180: icon_place,
    140: icon_spot, 141: icon_road, 142: icon_river, 143: icon_new_decal,
    144: icon_opacity, 145: icon_texture, 201: icon_copy, 202: icon_paste,
    203: icon_static_objects, 204: icon_trees, 148: icon_place, 177: icon_random,
    149: icon_intact, 150: icon_damaged, 173: icon_destroyed,
    174: icon_opaque, 176: icon_vehicle_contour, 175: icon_soldier_contour,
    182: icon_clear, 183: icon_generator, 185: icon_group,
    184: icon_letter(PURPLE, "E"), 181: icon_mask,
    159: icon_place,
    165: icon_zones, 162: icon_cover, 163: icon_trigger, 164: icon_strategic,
    171: icon_place, 167: icon_opaque, 168: icon_soldier_contour, 169: icon_vehicle_contour,
    # The cover states of the game zones panel, in button order: 0 lie,
    # 1 kneel, 2 stand (ailib/CoverPoint.h).
    186: icon_lying, 187: icon_kneeling, 188: icon_standing,
    189: icon_shape_polygon, 190: icon_shape_rectangle, 191: icon_shape_circle,
    192: icon_shape_sector, 205: icon_letter(BLUE, "M"),
}

BITMAPS = {
    175: lambda: strip([small(bm_side0), small(bm_side1)]),
    1002: lambda: strip([small(bm_folder), small(bm_cube)]),
    1008: lambda: strip([small(bm_folder), small(bm_subfolder), small(bm_tank)]),
    176: lambda: strip([small(bm_folder), small(bm_texture)]),
    1016: lambda: strip([small(bm_note)]),
    # The surface panel's four material swatches, in the colours of the
    # summer style's first four terrain materials: grass, rock, sand, road.
    179: lambda: material((120, 150, 70), 1),
    1009: lambda: material((110, 110, 110), 2),
    1010: lambda: material((190, 170, 110), 3),
    1011: lambda: material((140, 120, 90), 4),
    1019: play,
    1020: stop,
    1005: ammo,
    1006: fuel,
}


def main():
    editor = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "Editor")
    res = os.path.join(editor, "resources")
    os.makedirs(os.path.join(res, "icons"), exist_ok=True)
    os.makedirs(os.path.join(res, "bitmaps"), exist_ok=True)
    entries = []
    for ident in sorted(ICONS):
        img = ICONS[ident]()
        if ident == 108:
            img = downscale(img)
        with open(os.path.join(res, "icons", "%d.png" % ident), "wb") as f:
            f.write(img.png())
        entries.append(("icon/%d.png" % ident, "icons/%d.png" % ident))
    for ident in sorted(BITMAPS):
        with open(os.path.join(res, "bitmaps", "%d.png" % ident), "wb") as f:
            f.write(BITMAPS[ident]().png())
        entries.append(("bitmap/%d.png" % ident, "bitmaps/%d.png" % ident))
    with open(os.path.join(res, "Tessand.qrc"), "w", newline="\n") as f:
        f.write("<!DOCTYPE RCC>\n<!-- Written by tools/make_editor_icons.py -->\n<RCC version=\"1.0\">\n")
        f.write("  <qresource prefix=\"/\">\n")
        for alias, path in entries:
            f.write("    <file alias=\"%s\">%s</file>\n" % (alias, path))
        f.write("  </qresource>\n</RCC>\n")
    print("%d icons and %d bitmaps in %s" % (len(ICONS), len(BITMAPS), res))


def downscale(img):
    """Half size by averaging 2x2 blocks (the small program icon)."""
    c = Canvas(img.w // 2, img.h // 2)
    for y in range(c.h):
        for x in range(c.w):
            ps = [img.px[(2 * y + j) * img.w + 2 * x + i] for j in range(2) for i in range(2)]
            a = sum(p[3] for p in ps)
            if a:
                c.px[y * c.w + x] = [sum(p[k] * p[3] for p in ps) // a for k in range(3)] + [a // 4]
    return c


if __name__ == "__main__":
    main()
