#!/usr/bin/env python3
"""Makes the bark and leaf textures of the sample trees (data/Assets/Textures)
from procedural noise: nothing is copied from anywhere. A leaf texture is the
tree kit's composite: leaf cards in its upper half, the far billboard picture
of the whole tree in its lower half (docs/formats/tree.md).

    python3 tools/make_tree_textures.py [data folder]
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_textures as tex  # noqa: E402


def bark(size, dark, light, seed):
    """Brown noise stretched along v (the branch axis), with dark furrows."""
    noise = tex.fractal(size, size, seed, cells=(32, 16, 8, 4))
    px = []
    for y in range(size):
        row = []
        for x in range(size):
            furrow = 0.5 + 0.5 * math.sin(x / size * 2 * math.pi * 6 + noise[y][x] * 4)
            n = 0.55 * noise[(y // 4) % size][x] + 0.45 * furrow
            row.append(tuple(tex.clamp8(d + (l - d) * n) for d, l in zip(dark, light)) + (255,))
        px.append(row)
    return px


def blob_alpha(d, edge):
    return 255 if d < edge - 0.04 else (0 if d > edge else int(255 * (edge - d) / 0.04))


def leaves_composite(size, dark, light, seed, shape):
    """Upper half: a cluster of leaf blobs. Lower half: the tree's billboard."""
    r = tex.Rand(seed)
    half = size // 2
    noise = tex.fractal(size, size, seed + 7)
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    # Leaf cluster: ellipses scattered over the card, fading at the rim.
    blobs = [(0.15 + 0.7 * r.next(), 0.15 + 0.7 * r.next(), 0.08 + 0.08 * r.next()) for _ in range(28)]
    for y in range(half):
        for x in range(size):
            u, v = x / size, y / half
            for bx, by, br in blobs:
                d = math.hypot((u - bx) * 1.0, (v - by) * 1.6) / br
                if d < 1.0:
                    n = noise[y][x] * (1.0 - 0.5 * d)
                    c = tuple(tex.clamp8(dk + (lt - dk) * n) for dk, lt in zip(dark, light))
                    px[y][x] = c + (blob_alpha(d, 1.0),)
                    break
    # Billboard: a trunk below a crown of the tree's shape.
    for y in range(half, size):
        for x in range(size):
            u, v = x / size, (y - half) / half  # v: 0 top of the tree .. 1 its foot
            trunk = abs(u - 0.5) < 0.035 + 0.02 * v and v > 0.55
            if shape == "round":
                crown = math.hypot((u - 0.5) / 0.46, (v - 0.38) / 0.36)
            else:  # cone
                width = 0.06 + 0.40 * min(1.0, max(0.0, (v - 0.03) / 0.82))
                crown = abs(u - 0.5) / width if 0.03 < v < 0.88 else 2.0
            edge = 1.0 - 0.18 * noise[y][x]
            if crown < edge:
                n = noise[y][x] * (1.0 - 0.4 * crown)
                c = tuple(tex.clamp8(dk + (lt - dk) * n) for dk, lt in zip(dark, light))
                px[y][x] = c + (blob_alpha(crown, edge),)
            elif trunk:
                px[y][x] = (92, 64, 38, 255)
    return px


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    out = os.path.join(data, "Assets", "Textures")
    os.makedirs(out, exist_ok=True)
    tex.write_dds(os.path.join(out, "oak_bark.dds"), bark(64, (58, 40, 26), (120, 92, 64), 401))
    tex.write_dds(os.path.join(out, "oak_leaves.dds"), leaves_composite(128, (24, 70, 20), (92, 150, 52), 402, "round"))
    tex.write_dds(os.path.join(out, "pine_bark.dds"), bark(64, (66, 38, 24), (140, 92, 60), 403))
    tex.write_dds(os.path.join(out, "pine_needles.dds"), leaves_composite(128, (14, 48, 26), (60, 110, 60), 404, "cone"))


if __name__ == "__main__":
    main()
