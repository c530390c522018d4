#!/usr/bin/env python3
"""Makes the sky's cloud texture "cloud_NM" (data/Assets/Textures) from our
own tileable noise: nothing is copied from anywhere. RGB is the clouds'
normal (x, y, z mapped from -1..1 to 0..255), alpha their density, which the
sky effect turns into cover with its bias and density values.

    python3 tools/make_sky_textures.py [data folder]
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_textures as tex  # noqa: E402


def clouds(size, seed):
    heights = tex.fractal(size, size, seed, cells=(32, 16, 8, 4))
    px = []
    for y in range(size):
        row = []
        for x in range(size):
            # Slopes across the tile's edges wrap, so the texture tiles.
            dx = heights[y][(x + 1) % size] - heights[y][(x - 1) % size]
            dy = heights[(y + 1) % size][x] - heights[(y - 1) % size][x]
            nx, ny, nz = -dx * 6.0, -dy * 6.0, 1.0
            length = math.sqrt(nx * nx + ny * ny + nz * nz)
            nx, ny, nz = nx / length, ny / length, nz / length
            density = max(0.0, min(1.0, (heights[y][x] - 0.35) / 0.35))
            row.append((tex.clamp8(127.5 + 127.5 * nx), tex.clamp8(127.5 + 127.5 * ny),
                        tex.clamp8(127.5 + 127.5 * nz), tex.clamp8(255 * density)))
        px.append(row)
    return px


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    out = os.path.join(data, "Assets", "Textures")
    os.makedirs(out, exist_ok=True)
    tex.write_dds(os.path.join(out, "cloud_nm.dds"), clouds(128, 501))


if __name__ == "__main__":
    main()
