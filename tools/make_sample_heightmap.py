#!/usr/bin/env python3
"""Makes the sample height-map images that new levels can start from
(data/Assets/HeightMaps): 257 x 257 32-bit Targas whose green channel is the
height (the editor's new-map dialog takes them; a new level's height is
1542 + (green - 127) * 5 samples of 0.05 m, so the greens 0..255 span about
+-32 m around 77 m, and the water lies at 65 m).

  hills.tga    rolling hills, a ridge and a valley, from sums of smooth bumps;
  fenwick.tga  the ground the sample level Fenwick is sculpted from: a
               meadow with a lake in the north-west and the valley of the
               river that leaves it to the south-east, both below the water.

Nothing is copied from anywhere. Uses only the Python standard library; the
output is the same on every run.

    python3 tools/make_sample_heightmap.py [data folder]
"""

import math
import os
import struct
import sys

N = 257

# Bumps: centre (0..1), radius (0..1), height in green steps.
BUMPS = [
    (0.25, 0.30, 0.22, 70),
    (0.70, 0.25, 0.18, 55),
    (0.55, 0.70, 0.25, 80),
    (0.20, 0.78, 0.15, -60),
    (0.85, 0.80, 0.12, 40),
]


def green(u, v):
    g = 110.0
    for (cx, cy, r, h) in BUMPS:
        d2 = ((u - cx) ** 2 + (v - cy) ** 2) / (r * r)
        g += h * math.exp(-d2)
    # A ridge across the map and a gentle ripple.
    g += 35.0 * math.exp(-((v - 0.45 - 0.15 * math.sin(u * 5.0)) / 0.05) ** 2)
    g += 6.0 * math.sin(u * 21.0) * math.cos(v * 17.0)
    return max(0, min(255, int(round(g))))


# Fenwick, in metres of a 1024 m level; (x, y) east and north.
LAKE = (292.0, 742.0)
RIVER = [(300.0, 760.0), (318.0, 700.0), (352.0, 628.0), (376.0, 556.0), (386.0, 496.0), (400.0, 436.0),
         (432.0, 372.0), (480.0, 310.0), (546.0, 252.0), (626.0, 196.0), (720.0, 150.0), (820.0, 120.0)]


def smooth(e0, e1, x):
    t = max(0.0, min(1.0, (x - e0) / (e1 - e0)))
    return t * t * (3.0 - 2.0 * t)


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def fenwick_height(x, y):
    # A gently rolling meadow, higher to the north-east.
    h = 83.0 + 3.0 * math.sin(x / 140.0) * math.cos(y / 170.0) + 1.5 * math.sin((x + 2.0 * y) / 90.0)
    h += 5.0 * smooth(300.0, 900.0, x + y - 600.0)
    # The river: a channel about 25 m wide whose bed lies 4 m under the
    # water, a flat valley floor just above the water, banks up to the meadow.
    d = min(segment_distance(x, y, RIVER[i], RIVER[i + 1]) for i in range(len(RIVER) - 1))
    valley = 61.0 + 6.0 * smooth(6.0, 17.0, d) + (h - 67.0) * smooth(22.0, 75.0, d)
    # The lake: 5 m deep, a sandy rim, then the meadow; its shore winds.
    a = math.atan2(y - LAKE[1], x - LAKE[0])
    r = math.hypot(x - LAKE[0], y - LAKE[1]) / (1.0 + 0.18 * math.sin(2.0 * a + 0.7) + 0.1 * math.sin(3.0 * a + 2.1))
    lake = 60.0 + 7.0 * smooth(40.0, 62.0, r) + (h - 67.0) * smooth(66.0, 130.0, r)
    return min(h, valley, lake)


def write_tga(path, green):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, N, N, 32, 0x28)
    pixels = bytearray()
    for y in range(N):
        for x in range(N):
            g = green(x / (N - 1), y / (N - 1))
            pixels += bytes((g, g, g, 255))
    with open(path, "wb") as f:
        f.write(header + bytes(pixels))
    print("wrote", path)


def fenwick_green(u, v):
    # Rows run north from y = 0: the level reads image row i as its row i.
    h = fenwick_height(u * 1024.0, v * 1024.0)
    return max(0, min(255, int(round(127 + (h - 77.1) / 0.25))))


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    folder = os.path.join(data, "Assets", "HeightMaps")
    os.makedirs(folder, exist_ok=True)
    write_tga(os.path.join(folder, "hills.tga"), green)
    write_tga(os.path.join(folder, "fenwick.tga"), fenwick_green)


if __name__ == "__main__":
    main()
