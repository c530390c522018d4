#!/usr/bin/env python3
"""Makes the terrain of the sample level "Millbrook" and the terrain mix
texture from formulas and a seeded generator: nothing is copied from
anywhere. Uses only the Python standard library; the output is the same on
every run.

    python3 tools/make_sample_terrain.py [data folder]

Writes, below the data folder:
  Assets/World/Millbrook/Terrain/heightmap.raw  257 x 257 little-endian int16
      samples at 0.05 m (max height 3276.75): rolling hills, a steep ridge
      and a winding valley whose floor lies below the water level (65 m)
  Assets/World/Millbrook/Terrain/mask.bmp       256 x 256 weights: R grass
      (material 1), G sand by the water (material 2), B rock on slopes
      (material 3), A unused (material 4)
  Assets/World/Millbrook/Terrain/mask2.bmp      R, G, B unused (materials 5
      to 7); A (material 8) the grass amount: 127 (neutral) on meadows, up to
      255 (bare, no grass blades) on sand and rock
  Assets/Textures/terrain_mix.bmp               128 x 128 grey detail noise

The level is 256 cells of 4 m (1024 m square).
"""

import math
import os
import struct
import sys

N = 256
CELL = 4.0
SCALE = 3276.75 / 65535.0
WATER = 65.0
LEVEL = "Millbrook"


class Rand:
    """A small LCG, so every run draws the same numbers."""

    def __init__(self, seed):
        self.state = seed & 0x7FFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x7FFFFFFF


def value_noise(size, cell, seed):
    """Smooth noise in 0..1 over size x size points, as rows of floats."""
    r = Rand(seed)
    g = size // cell + 2
    grid = [[r.next() for _ in range(g)] for _ in range(g)]
    out = []
    for y in range(size):
        gy, fy = divmod(y / cell, 1)
        sy = fy * fy * (3 - 2 * fy)
        row = []
        for x in range(size):
            gx, fx = divmod(x / cell, 1)
            sx = fx * fx * (3 - 2 * fx)
            y0, x0 = int(gy), int(gx)
            a = grid[y0][x0] + (grid[y0][x0 + 1] - grid[y0][x0]) * sx
            b = grid[y0 + 1][x0] + (grid[y0 + 1][x0 + 1] - grid[y0 + 1][x0]) * sx
            row.append(a + (b - a) * sy)
        out.append(row)
    return out


def height_at(x, y, noise):
    """Ground height in metres at metres (x, y)."""
    h = 85.0
    # Hills: (x, y, height, radius).
    for hx, hy, hh, hr in ((250, 260, 90, 120), (810, 300, 110, 150), (700, 830, 70, 110), (190, 800, 60, 140)):
        d2 = (x - hx) ** 2 + (y - hy) ** 2
        h += hh * math.exp(-d2 / (hr * hr))
    # A steep ridge running north-east: rock on its flanks.
    along = (x - 430) * 0.6 + (y - 560) * 0.8
    across = -(x - 430) * 0.8 + (y - 560) * 0.6
    if abs(along) < 260:
        h += 95 * math.exp(-(across / 38.0) ** 2) * (1 - (along / 260.0) ** 2)
    # The valley winds from south to north; its floor is below the water.
    centre = 520 + 130 * math.sin(y / 170.0)
    h -= 42 * math.exp(-((x - centre) / 85.0) ** 2)
    return h + 8.0 * (noise - 0.5)


def heights():
    noise = value_noise(N + 1, 16, 11)
    return [[height_at(i * CELL, j * CELL, noise[j][i]) for i in range(N + 1)] for j in range(N + 1)]


def sample(h):
    return max(-32768, min(32767, int(math.floor(h / SCALE + 0.5))))


def ramp(v, lo, hi):
    """0 at lo, 1 at hi, linear between (either order)."""
    t = (v - lo) / (hi - lo)
    return max(0.0, min(1.0, t))


def masks(hs):
    """The two mask pictures as rows of (b, g, r, a) texels, row 0 first."""
    first, second = [], []
    for y in range(N):
        row1, row2 = [], []
        for x in range(N):
            h00, h10, h01, h11 = hs[y][x], hs[y][x + 1], hs[y + 1][x], hs[y + 1][x + 1]
            centre = (h00 + h10 + h01 + h11) / 4
            gx = ((h10 + h11) - (h00 + h01)) / (2 * CELL)
            gy = ((h01 + h11) - (h00 + h10)) / (2 * CELL)
            slope = math.hypot(gx, gy)
            rock = ramp(slope, 0.45, 0.75)
            sand = ramp(centre, WATER + 6.0, WATER + 1.0) * (1.0 - rock)
            r3 = int(round(rock * 255))
            r2 = int(round(sand * 255))
            r1 = max(0, 255 - r2 - r3)
            row1.append((r3, r2, r1, 0))
            bare = max(rock, ramp(centre, WATER + 6.0, WATER + 1.0))
            row2.append((0, 0, 0, min(255, int(round(127 + 128 * bare)))))
        first.append(row1)
        second.append(row2)
    # The first texel's full alpha tells readers the alpha channel is used.
    b, g, r, _ = first[0][0]
    first[0][0] = (b, g, r, 255)
    return first, second


def write_bmp32(path, rows):
    """32-bit BMP with an alpha mask (the 108-byte header), bottom-up."""
    h, w = len(rows), len(rows[0])
    body = bytearray()
    for row in reversed(rows):
        for b, g, r, a in row:
            body += bytes((b, g, r, a))
    info = struct.pack("<IiiHHIIiiII", 108, w, h, 1, 32, 3, len(body), 2835, 2835, 0, 0)
    info += struct.pack("<IIIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x73524742)
    info += bytes(48)
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + body)


def write_bmp24(path, rows):
    """24-bit BMP, bottom-up rows padded to four bytes."""
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for b, g, r in row:
            line += bytes((b, g, r))
        body += line + bytes(stride - len(line))
    header = b"BM" + struct.pack("<IHHI", 14 + 40 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def mix_texture():
    """Grey detail noise around one half, so it shades without tinting."""
    a, b = value_noise(128, 8, 21), value_noise(128, 2, 22)
    rows = []
    for y in range(128):
        row = []
        for x in range(128):
            v = int(round(255 * (0.5 + 0.16 * (a[y][x] - 0.5) + 0.08 * (b[y][x] - 0.5))))
            row.append((v, v, v))
        rows.append(row)
    return rows


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    terrain = os.path.join(data, "Assets", "World", LEVEL, "Terrain")
    textures = os.path.join(data, "Assets", "Textures")
    os.makedirs(terrain, exist_ok=True)
    os.makedirs(textures, exist_ok=True)
    hs = heights()
    with open(os.path.join(terrain, "heightmap.raw"), "wb") as f:
        f.write(b"".join(struct.pack("<h", sample(h)) for row in hs for h in row))
    first, second = masks(hs)
    write_bmp32(os.path.join(terrain, "mask.bmp"), first)
    write_bmp32(os.path.join(terrain, "mask2.bmp"), second)
    write_bmp24(os.path.join(textures, "terrain_mix.bmp"), mix_texture())


if __name__ == "__main__":
    main()
