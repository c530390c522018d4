#!/usr/bin/env python3
"""Writes golden_records.inc: the vertex records of one smoke and one
explosion emitter over their first frames from the C runtime's sequence
seeded with 1, computed here from the emitters' rules alone (plain Python
floats, no engine code). The particle tests compare the engine's records
with these within a small tolerance, so any change in the order in which
the emitters take their random draws shows.

    python3 tests/particles/make_golden.py > tests/particles/golden_records.inc
"""

import math


class Crt:
    def __init__(self, seed):
        self.state = seed

    def rand(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF

    def r(self):
        return self.rand() / 32767.0

    def s(self):
        return self.r() - 0.5


def lerp_keys(keys, f):
    n = len(keys)
    if n == 0 or f < 0:
        return keys[0]
    if f >= 1:
        return keys[n - 1]
    if n == 1:
        return keys[0]
    x = (n - 1) * f
    i = min(int(x), n - 2)
    t = x - i
    a, b = keys[i], keys[i + 1]
    if isinstance(a, tuple):
        return tuple((1 - t) * p + t * q for p, q in zip(a, b))
    return (1 - t) * a + t * b


def quad(records, pos, size, colour, rect, extra):
    for u, v in ((rect[0], rect[1]), (rect[2], rect[1]), (rect[0], rect[3]), (rect[2], rect[3])):
        records.append(list(pos) + [size] + list(colour) + [u, v] + list(extra))


def add(a, b):
    return [x + y for x, y in zip(a, b)]


def mul(a, k):
    return [x * k for x in a]


def smoke_frames():
    crt = Crt(1)
    count, life = 6, 2.0
    rate = count / life
    interval = 1 / rate
    P0, P3, vscale = 0.4, 2.0, 1.5
    sizes = [1.0, 3.0]
    colours = [(1.0, 0.5, 0.25, 1.0), (0.0, 0.0, 0.0, 0.0)]
    rect = (0.0, 0.0, 0.25, 0.25)
    position, scale = [10.0, 20.0, 30.0], 2.0
    parts = [dict(alive=0, age=0.0, offset=[0, 0, 0], origin=[0, 0, 0], velocity=[0, 0, 0], spin=0.0)
             for _ in range(count)]
    state = dict(age=0.0, emitted=0)

    def step(p, dt):
        p["offset"] = add(p["offset"], mul(p["velocity"], dt))
        p["velocity"][2] += P0 * dt
        p["age"] += dt
        if p["age"] > life:
            p["alive"], p["age"] = 0, 0.0
        return p["alive"]

    def update(dt):
        dt = min(dt, life)
        A = state["age"]
        e = A + dt
        n = int(e * rate)
        alive = 1
        for k in range(state["emitted"], n):
            p = parts[k % count]
            p["offset"] = [0.0, 0.0, 0.0]
            p["origin"] = list(position)
            p["age"] = 0.0
            r1, r2, r3 = crt.r(), crt.r(), crt.r()
            p["spin"] = math.cos(6 * A * (1 + r3)) * math.sin(5 * A * (1 + r2)) * 4 * (1 + r1)
            v = [math.sin(0.3 * A) * math.cos(0.2 * A), math.cos(1.5 * A) * math.sin(0.4 * A), r3 - 0.5]
            p["velocity"] = mul(v, P3 * vscale)
            p["alive"] = 1
            alive |= step(p, e - k * interval)
        for k in range(n, state["emitted"] + count):
            p = parts[k % count]
            if p["alive"]:
                alive |= step(p, dt)
        state["emitted"], state["age"] = n, e
        return alive

    def fill():
        records = []
        for k in range(count - 1, -1, -1):
            p = parts[(k + state["emitted"]) % count]
            if not p["alive"]:
                continue
            u = p["age"] / life
            angle = p["spin"] * p["age"]
            quad(records, add(p["origin"], mul(p["offset"], scale)), lerp_keys(sizes, u) * scale,
                 lerp_keys(colours, u), rect, (math.sin(angle), math.cos(angle), 8 * u + 0.7))
        return records

    frames = []
    for _ in range(6):
        result = update(0.25)
        frames.append((result, fill()))
    return frames


def explosion_frames():
    crt = Crt(1)
    count, life = 4, 1.5
    P0, P5, P6, P7 = 0.3, 0.7, 3.0, 0.5
    sizes = [1.0, 2.0]
    colours = [(1.0, 1.0, 1.0, 1.0), (1.0, 0.0, 0.0, 0.0)]
    rect = (0.5, 0.0, 0.75, 0.25)
    position, direction, scale = [-5.0, 7.0, 2.0], [0.0, 0.0, 1.0], 1.0
    parts = [dict(alive=0, age=0.0, offset=[0, 0, 0], origin=[0, 0, 0], velocity=[0, 0, 0], drag=0.0)
             for _ in range(count)]
    state = dict(age=0.0, burst=0)

    def step(p, dt):
        p["offset"] = add(p["offset"], mul(p["velocity"], dt * p["drag"]))
        p["velocity"] = mul(p["velocity"], P7 ** dt)
        p["offset"][2] += P0 * dt
        p["age"] += dt
        if p["age"] > life:
            p["alive"], p["age"] = 0, 0.0
        return p["alive"]

    def update(dt):
        state["age"] += dt
        if state["age"] > life:
            for p in parts:
                if p["alive"]:
                    step(p, dt)
            return 0
        alive = 0
        for p in parts:
            if p["alive"]:
                alive |= step(p, dt)
        if not state["burst"]:
            state["burst"] = 1
            alive |= 1
            for p in parts:
                s = [crt.s(), crt.s(), crt.s()]
                length = math.sqrt(sum(x * x for x in s))
                spread = [x / length for x in s]
                p["origin"] = list(position)
                p["offset"] = [0.0, 0.0, 0.0]
                p["age"] = 0.0
                p["drag"] = crt.r()
                p["velocity"] = mul(add(direction, mul(spread, P5)), P6)
                p["alive"] = 1
        return alive

    def fill(alive):
        records = []
        if not alive:
            return records
        for p in reversed(parts):
            if not p["alive"]:
                continue
            u = p["age"] / life
            quad(records, p["origin"], -lerp_keys(sizes, u) * scale, lerp_keys(colours, u), rect,
                 add(p["origin"], mul(p["offset"], scale)))
        return records

    frames = []
    for _ in range(4):
        result = update(0.1)
        frames.append((result, fill(result)))
    return frames


def literal(x):
    text = f"{x:.9g}"
    if "." not in text and "e" not in text and "inf" not in text and "nan" not in text:
        text += ".0"
    return text + "f"


def emit(name, frames):
    print(f"// {name}: per frame the update's result, then its records (13 floats each).")
    print(f"const GoldenFrame k{name}[] = {{")
    for result, records in frames:
        values = ", ".join(literal(x) for r in records for x in r)
        print(f"    {{{result}, {len(records)}, {{{values}}}}},")
    print("};")


if __name__ == "__main__":
    print("// Made by make_golden.py; do not edit.")
    emit("SmokeFrames", smoke_frames())
    emit("ExplosionFrames", explosion_frames())
