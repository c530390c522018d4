#!/usr/bin/env python3
"""Makes the sample height-map image that new levels can start from
(data/Assets/HeightMaps/hills.tga): a 257 x 257 32-bit Targa whose green
channel is the height (the editor's new-map dialog takes it; a new level's
height is 1542 + (green - 127) * 5 samples of 0.05 m, so the greens 0..255
span about +-32 m). Rolling hills, a ridge and a valley, drawn from sums of
smooth bumps; nothing is copied from anywhere. Uses only the Python standard
library; the output is the same on every run.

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


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    folder = os.path.join(data, "Assets", "HeightMaps")
    os.makedirs(folder, exist_ok=True)
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, N, N, 32, 0x28)
    pixels = bytearray()
    for y in range(N):
        for x in range(N):
            g = green(x / (N - 1), y / (N - 1))
            pixels += bytes((g, g, g, 255))
    path = os.path.join(folder, "hills.tga")
    with open(path, "wb") as f:
        f.write(header + bytes(pixels))
    print("wrote", path)


if __name__ == "__main__":
    main()
