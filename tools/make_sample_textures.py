#!/usr/bin/env python3
"""Makes the textures of the sample asset tree (data/Assets/Textures) from
procedural noise and patterns: nothing is copied from anywhere. Uses only the
Python standard library; the output is the same on every run.

    python3 tools/make_sample_textures.py [data folder]
"""

import math
import os
import struct
import sys


class Rand:
    """A small LCG, so every run draws the same numbers."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x7FFFFFFF


def value_noise(w, h, cell, seed):
    """Smooth tileable noise in 0..1, as rows of floats."""
    r = Rand(seed)
    gw, gh = max(1, w // cell), max(1, h // cell)
    grid = [[r.next() for _ in range(gw)] for _ in range(gh)]
    out = []
    for y in range(h):
        gy, fy = divmod(y / cell, 1)
        y0, y1 = int(gy) % gh, (int(gy) + 1) % gh
        sy = fy * fy * (3 - 2 * fy)
        row = []
        for x in range(w):
            gx, fx = divmod(x / cell, 1)
            x0, x1 = int(gx) % gw, (int(gx) + 1) % gw
            sx = fx * fx * (3 - 2 * fx)
            a = grid[y0][x0] + (grid[y0][x1] - grid[y0][x0]) * sx
            b = grid[y1][x0] + (grid[y1][x1] - grid[y1][x0]) * sx
            row.append(a + (b - a) * sy)
        out.append(row)
    return out


def fractal(w, h, seed, cells=(16, 8, 4, 2)):
    layers = [value_noise(w, h, c, seed + i) for i, c in enumerate(cells)]
    weights = [0.5 ** i for i in range(len(cells))]
    total = sum(weights)
    return [[sum(l[y][x] * wt for l, wt in zip(layers, weights)) / total for x in range(w)] for y in range(h)]


def clamp8(v):
    return max(0, min(255, int(round(v))))


def tint(noise, dark, light):
    """Rows of (r, g, b, a) between two colours by the noise."""
    return [[tuple(clamp8(d + (l - d) * n) for d, l in zip(dark, light)) + (255,) for n in row] for row in noise]


# ---- writers ----------------------------------------------------------------------

def write_bmp(path, px):
    """24-bit BMP, bottom-up rows padded to four bytes."""
    h, w = len(px), len(px[0])
    stride = (w * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(px):
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        body += line + bytes(stride - len(line))
    header = b"BM" + struct.pack("<IHHI", 14 + 40 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def write_tga(path, px):
    """32-bit uncompressed TGA with alpha, top row first."""
    h, w = len(px), len(px[0])
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 32, 8 | 0x20)
    body = bytearray()
    for row in px:
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    with open(path, "wb") as f:
        f.write(header + body)


def halve(px):
    h, w = len(px), len(px[0])
    nh, nw = max(1, h // 2), max(1, w // 2)
    out = []
    for y in range(nh):
        row = []
        for x in range(nw):
            s = [px[min(h - 1, y * 2 + dy)][min(w - 1, x * 2 + dx)] for dy in (0, 1) for dx in (0, 1)]
            row.append(tuple((sum(p[c] for p in s) + 2) // 4 for c in range(4)))
        out.append(row)
    return out


def write_dds(path, px):
    """A8R8G8B8 DDS with a full mip chain."""
    h, w = len(px), len(px[0])
    levels = [px]
    while len(levels[-1]) > 1 or len(levels[-1][0]) > 1:
        levels.append(halve(levels[-1]))
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x1007 | 0x20000 | 0x8, h, w, w * 4, 0, len(levels))
    header += bytes(44)
    header += struct.pack("<IIIIIIII", 32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    header += struct.pack("<IIIII", 0x1000 | 0x400000 | 0x8, 0, 0, 0, 0)
    body = bytearray()
    for level in levels:
        for row in level:
            for r, g, b, a in row:
                body += bytes((b, g, r, a))
    with open(path, "wb") as f:
        f.write(header + body)


# ---- the textures -------------------------------------------------------------------

def grass():
    """Meadow grass: fine blades over soft patches, without blobs that a
    repeat every few metres would show as a pattern."""
    patches = fractal(64, 64, 11, (16, 8))
    blades = fractal(64, 64, 13, (2, 1))
    n = [[0.35 * p + 0.65 * b for p, b in zip(pr, br)] for pr, br in zip(patches, blades)]
    return tint(n, (52, 88, 28), (112, 156, 62))


def sand():
    return tint(fractal(64, 64, 23, (8, 4, 2, 1)), (170, 150, 100), (230, 210, 160))


def rock():
    n = fractal(64, 64, 37)
    return tint([[abs(v - 0.5) * 2 for v in row] for row in n], (70, 68, 64), (160, 155, 150))


def snow():
    return tint(fractal(64, 64, 41, (8, 4)), (210, 215, 225), (250, 250, 255))


def road():
    """A country road of packed gravel and earth, u across and v along it:
    two darker wheel ruts, a strip of sparse grass between them, lighter
    worn ground beside them; tileable along v."""
    n = fractal(64, 64, 53, (8, 4, 2))
    grain = fractal(64, 64, 57, (2, 1))
    px = []
    for y in range(64):
        row = []
        for x in range(64):
            v = n[y][x] * 0.7 + grain[y][x] * 0.3
            r, g, b = 118 + 62 * v, 106 + 56 * v, 84 + 46 * v
            d = min(abs(x - 23), abs(x - 41))  # the ruts' middles
            if d < 4:
                k = 1 - d / 4
                r, g, b = r - 34 * k, g - 32 * k, b - 26 * k
            m = abs(x - 32)  # the strip between the ruts
            if m < 4:
                k = (1 - m / 4) * (0.4 + 0.6 * n[(y * 3) % 64][x])
                r, g, b = r + (92 - r) * k * 0.6, g + (118 - g) * k * 0.6, b + (58 - b) * k * 0.6
            row.append((clamp8(r), clamp8(g), clamp8(b), 255))
        px.append(row)
    return px


def road_edge():
    """A road's opacity across its width (u): opaque in the middle, fading
    out at both edges; the same along the whole road (v)."""
    px = []
    for y in range(4):
        row = []
        for x in range(64):
            u = (x + 0.5) / 64
            e = min(u, 1 - u)
            a = max(0.0, min(1.0, (e - 0.02) / 0.16))
            row.append((255, 255, 255, clamp8(255 * a * a * (3 - 2 * a))))
        px.append(row)
    return px


def spot_edge():
    """A spot's opacity: opaque inside, a soft, slightly ragged border."""
    n = fractal(64, 64, 167, (8, 4))
    px = []
    for y in range(64):
        row = []
        for x in range(64):
            u, v = (x + 0.5) / 64, (y + 0.5) / 64
            e = min(u, 1 - u, v, 1 - v)
            a = max(0.0, min(1.0, (e - 0.03 - 0.06 * n[y][x]) / 0.12))
            row.append((255, 255, 255, clamp8(255 * a)))
        px.append(row)
    return px


def water():
    """Water seen from above: deep green-blue with soft ripples."""
    n = fractal(64, 64, 173, (16, 8, 4))
    px = []
    for y in range(64):
        row = []
        for x in range(64):
            ripple = 0.5 + 0.5 * math.sin((x + 4 * math.sin(y * 2 * math.pi / 64)) * 2 * math.pi / 16)
            v = 0.7 * n[y][x] + 0.3 * ripple
            row.append((clamp8(28 + 40 * v), clamp8(66 + 52 * v), clamp8(78 + 50 * v), 255))
        px.append(row)
    return px


def field():
    """A field of young crops: rows of green shoots on brown soil, the
    rows along v."""
    n = fractal(128, 128, 181, (16, 8, 4, 2))
    px = []
    for y in range(128):
        row = []
        for x in range(128):
            crop = max(0.0, math.sin(x * 2 * math.pi / 8)) ** 2 * (0.55 + 0.45 * n[y][x])
            soil = 0.5 + 0.5 * n[(y + 37) % 128][(x * 3) % 128]
            r, g, b = 96 + 40 * soil, 72 + 30 * soil, 44 + 22 * soil
            r, g, b = r + (84 - r) * crop, g + (128 - g) * crop, b + (44 - b) * crop
            row.append((clamp8(r), clamp8(g), clamp8(b), 255))
        px.append(row)
    return px


def plaster():
    """Whitewashed plaster with soft stains, lighter than it is dark."""
    n = fractal(64, 64, 191, (16, 8, 4, 2))
    return tint([[v ** 1.5 for v in row] for row in n], (176, 168, 150), (236, 230, 214))


def roof_tiles():
    """Clay roof tiles: eight rows along u, each row's tiles offset by half
    a tile from the row below, a shadow under each row's lower edge."""
    n = fractal(64, 64, 197, (8, 4, 2))
    r = Rand(199)
    shades = [[0.85 + 0.3 * r.next() for _ in range(8)] for _ in range(8)]
    px = []
    for y in range(64):
        row_index, t = divmod(y, 8)
        out = []
        for x in range(64):
            tile = ((x + (4 if row_index % 2 else 0)) // 8) % 8
            k = shades[row_index][tile] * (0.8 + 0.3 * n[y][x])
            if t == 7 or (x + (4 if row_index % 2 else 0)) % 8 == 0:
                k *= 0.55
            out.append((clamp8(150 * k), clamp8(62 * k), clamp8(42 * k), 255))
        px.append(out)
    return px


def crate():
    n = fractal(64, 64, 61, (16, 4, 1))
    px = tint(n, (120, 80, 40), (190, 140, 80))
    for y in range(64):
        for x in range(64):
            if y % 16 in (0, 15) or x in (0, 1, 62, 63) or abs(x - y) < 2:
                r, g, b, a = px[y][x]
                px[y][x] = (r // 2, g // 2, b // 2, a)
    return px


def water_noise():
    n = fractal(64, 64, 71, (16, 8, 4))
    return [[(clamp8(v * 255), clamp8(v * 255), clamp8(v * 255), clamp8(v * 255)) for v in row] for row in n]


def error_texture():
    """Magenta and black squares: plainly wrong wherever it shows."""
    return [[(255, 0, 255, 255) if (x // 8 + y // 8) % 2 == 0 else (0, 0, 0, 255) for x in range(32)]
            for y in range(32)]


def radius_ring():
    px = []
    for y in range(64):
        row = []
        for x in range(64):
            d = math.hypot(x - 31.5, y - 31.5)
            a = clamp8(255 * max(0.0, 1 - abs(d - 28) / 2.5))
            row.append((255, 255, 255, a))
        px.append(row)
    return px


def cloth(base, mark, pattern):
    """A plain marker cloth: a base colour with a simple mark of our own."""
    px = []
    for y in range(32):
        row = []
        for x in range(64):
            if pattern == "diagonal":
                on = abs(x / 2 - y) < 3
            elif pattern == "border":
                on = x < 3 or y < 3 or x > 60 or y > 28
            else:  # "stripe"
                on = 12 <= y < 20
            row.append((mark if on else base) + (255,))
        px.append(row)
    return px


def loading_picture():
    """The picture shown while a level loads: a dusk sky over dark hills."""
    hills = value_noise(128, 1, 32, 83)[0]
    px = []
    for y in range(64):
        row = []
        for x in range(128):
            if y > 40 + hills[x] * 14:
                row.append((25, 30, 22, 255))
            else:
                t = y / 64
                row.append((clamp8(40 + 180 * t), clamp8(50 + 90 * t), clamp8(110 - 40 * t), 255))
        px.append(row)
    return px


def radial(size, shade):
    """A square picture from the distance to its centre, 0 at the centre and
    1 at the middle of an edge: shade(d, x, y) gives (r, g, b, a)."""
    px = []
    c = (size - 1) / 2
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c) / (size / 2)
            row.append(tuple(clamp8(v) for v in shade(d, x, y)))
        px.append(row)
    return px


def sun():
    """A white-hot disc with a warm glow fading out."""
    def shade(d, x, y):
        core = max(0.0, min(1.0, (0.45 - d) / 0.06))
        glow = max(0.0, 1 - d) ** 2.5
        a = max(core, glow * 0.8)
        return (255, 245 - 20 * (1 - core), 220 - 90 * (1 - core), 255 * a)
    return radial(64, shade)


def moon():
    """A pale disc with darker patches of our own noise."""
    n = fractal(64, 64, 97, (16, 8, 4))
    def shade(d, x, y):
        a = max(0.0, min(1.0, (0.9 - d) / 0.05))
        v = 170 + 70 * n[y][x]
        return (v, v, v * 1.02 + 4, 255 * a)
    return radial(64, shade)


def flare():
    """A soft halo with a faint ring, for the sun's lens flare."""
    def shade(d, x, y):
        halo = max(0.0, 1 - d) ** 3
        ring = max(0.0, 1 - abs(d - 0.7) / 0.06) * 0.35
        a = min(1.0, halo + ring)
        return (255, 235, 200, 255 * a)
    return radial(64, shade)


def trail():
    """A tracer's trail: bright along the middle across u, fading along v."""
    px = []
    for y in range(64):
        row = []
        for x in range(16):
            across = 1 - abs((x + 0.5) / 8 - 1)
            along = 1 - y / 64
            a = across ** 1.5 * along
            row.append((255, clamp8(200 + 55 * across), clamp8(120 + 100 * across), clamp8(255 * a)))
        px.append(row)
    return px


def crater():
    """A shell crater seen from above: scorched earth in the middle, a
    lighter ring of thrown-up soil, fading out beyond it."""
    n = fractal(64, 64, 151, (16, 8, 4))
    px = []
    for y in range(64):
        row = []
        for x in range(64):
            d = math.hypot(x - 31.5, y - 31.5) / 30.0
            grain = n[y][x]
            if d < 0.6:
                shade = 35 + 40 * grain + 30 * d
            else:
                ring = max(0.0, 1 - abs(d - 0.75) / 0.2)
                shade = 70 + 50 * grain + 60 * ring
            a = 1.0 if d < 0.8 else max(0.0, 1 - (d - 0.8) / 0.2)
            row.append((clamp8(shade * 1.05), clamp8(shade * 0.92), clamp8(shade * 0.75), clamp8(255 * a)))
        px.append(row)
    return px


def track_mark():
    """A vehicle track in soft ground: tread ribs across the track repeating
    along v (the track's length, tileable), soft at both edges across u."""
    n = fractal(32, 64, 161, (8, 4))
    px = []
    for y in range(64):
        row = []
        rib = 1.0 if (y % 8) < 3 else 0.55
        for x in range(32):
            across = 1 - abs((x + 0.5) / 16 - 1)
            a = min(1.0, across * 2.5) * rib * (0.75 + 0.25 * n[y][x])
            shade = 45 + 25 * n[y][x]
            row.append((clamp8(shade * 1.1), clamp8(shade), clamp8(shade * 0.85), clamp8(200 * a)))
        px.append(row)
    return px


def particle_atlas():
    """The particles' shared picture, 256 x 256 in cells of 64 x 64: smoke,
    flame, dust (top row), snowflake, rain streak, spark (second row); the
    right column holds the muzzle flash's glow (top) and streak."""
    size = 256
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    n = fractal(64, 64, 131, (16, 8, 4))

    def puff(cx, cy, colour, noise_weight, radius=30.0, soft=1.5):
        for y in range(64):
            for x in range(64):
                d = math.hypot(x - 31.5, y - 31.5) / radius
                a = max(0.0, 1 - d) ** soft * (1 - noise_weight + noise_weight * n[y][x])
                r, g, b = colour
                px[cy + y][cx + x] = (r, g, b, clamp8(255 * a))

    puff(0, 0, (200, 200, 200), 0.6)
    for y in range(64):  # a flame: hot core, taller than wide
        for x in range(64):
            d = math.hypot((x - 31.5) / 22, (y - 38) / 30)
            a = max(0.0, 1 - d) ** 1.2
            heat = max(0.0, 1 - d * 1.4)
            px[y][64 + x] = (255, clamp8(120 + 135 * heat), clamp8(40 + 160 * heat ** 2), clamp8(255 * a))
    puff(128, 0, (150, 120, 85), 0.7)
    puff(0, 64, (255, 255, 255), 0.0, radius=20.0, soft=2.0)
    for y in range(64):  # a rain streak down the cell
        for x in range(64):
            a = max(0.0, 1 - abs(x - 31.5) / 2.5) * (0.4 + 0.6 * y / 63)
            px[64 + y][64 + x] = (200, 210, 230, clamp8(255 * a))
    puff(128, 64, (255, 230, 160), 0.0, radius=12.0, soft=2.5)
    # The flash: a glow in u 0.881..0.999, v 0.004..0.124 and a streak in
    # u 0.864..0.894, v 0.165..0.319.
    for y in range(1, 32):
        for x in range(225, 256):
            d = math.hypot((x - 240.5) / 15, (y - 16) / 15)
            a = max(0.0, 1 - d) ** 1.5
            px[y][x] = (255, clamp8(220 + 35 * a), clamp8(150 + 100 * a), clamp8(255 * a))
    for y in range(42, 82):
        for x in range(221, 229):
            a = max(0.0, 1 - abs(x - 224.5) / 4) * (1 - (y - 42) / 40)
            px[y][x] = (255, 230, 170, clamp8(255 * a))
    return px


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    out = os.path.join(data, "Assets", "Textures")
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "grass.bmp"), grass())
    write_bmp(os.path.join(out, "sand.bmp"), sand())
    write_bmp(os.path.join(out, "rock.bmp"), rock())
    write_bmp(os.path.join(out, "snow.bmp"), snow())
    write_bmp(os.path.join(out, "road.bmp"), road())
    write_tga(os.path.join(out, "road_edge.tga"), road_edge())
    write_tga(os.path.join(out, "spot_edge.tga"), spot_edge())
    write_bmp(os.path.join(out, "water.bmp"), water())
    write_bmp(os.path.join(out, "field.bmp"), field())
    write_bmp(os.path.join(out, "crate.bmp"), crate())
    write_bmp(os.path.join(out, "plaster.bmp"), plaster())
    write_bmp(os.path.join(out, "roof_tiles.bmp"), roof_tiles())
    write_bmp(os.path.join(out, "error.bmp"), error_texture())
    write_dds(os.path.join(out, "waternoise.dds"), water_noise())
    write_dds(os.path.join(out, "loading.dds"), loading_picture())
    write_tga(os.path.join(out, "radius.tga"), radius_ring())
    write_tga(os.path.join(out, "flag_side_a.tga"), cloth((50, 70, 150), (235, 235, 235), "diagonal"))
    write_tga(os.path.join(out, "flag_side_b.tga"), cloth((170, 40, 40), (240, 200, 120), "border"))
    write_tga(os.path.join(out, "flag_side_c.tga"), cloth((90, 100, 80), (30, 30, 30), "stripe"))
    write_dds(os.path.join(out, "sun.dds"), sun())
    write_dds(os.path.join(out, "moon.dds"), moon())
    write_dds(os.path.join(out, "flare.dds"), flare())
    write_dds(os.path.join(out, "trail.dds"), trail())
    write_dds(os.path.join(out, "particles.dds"), particle_atlas())
    write_dds(os.path.join(out, "crater.dds"), crater())
    write_dds(os.path.join(out, "track_mark.dds"), track_mark())


if __name__ == "__main__":
    main()
