#!/usr/bin/env python3
"""Makes the sounds of the sample asset tree (data/Assets/Sounds): ambient
loops, command voices (radio beeps standing in for speech), a message beep,
two music pieces and the vehicles' engine, turret and gun sounds, all
synthesised here from tones and noise; nothing is
copied from anywhere. Writes the sound table Sounds.xml, the editor's list
sounds_editor.xml and the command voice table Commands.xml beside them. Uses
only the Python standard library; the output is the same on every run.

    python3 tools/make_sample_sounds.py [data folder]
"""

import math
import os
import struct
import sys
import wave

RATE = 22050


class Rand:
    """A small LCG, so every run draws the same numbers."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x7FFFFFFF * 2.0 - 1.0


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def tone(hz, seconds, level=0.5, attack=0.01, release=0.05, harmonics=(1.0,)):
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack if attack else 1.0, (seconds - t) / release if release else 1.0)
        v = sum(a * math.sin(2 * math.pi * hz * (k + 1) * t) for k, a in enumerate(harmonics))
        out.append(level * max(0.0, env) * v / sum(harmonics))
    return out


def sweep(f0, f1, seconds, level=0.4):
    n = int(seconds * RATE)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 + (f1 - f0) * i / n
        phase += 2 * math.pi * f / RATE
        env = math.sin(math.pi * i / n)
        out.append(level * env * math.sin(phase))
    return out


def noise(seconds, seed, smooth, level):
    """Noise through a one-pole low pass (smooth near 1 is darker)."""
    r = Rand(seed)
    out, y = [], 0.0
    for _ in range(int(seconds * RATE)):
        y = smooth * y + (1 - smooth) * r.next()
        out.append(y)
    peak = max(1e-9, max(abs(v) for v in out))
    return [level * v / peak for v in out]


def mix(*tracks):
    n = max(len(t) for t in tracks)
    return [sum(t[i] for t in tracks if i < len(t)) for i in range(n)]


def at(offset, track):
    return silence(offset) + track


def fade_loop(samples, seconds=0.05):
    """Fades both ends so that a looped sound does not click."""
    n = min(len(samples) // 2, int(seconds * RATE))
    for i in range(n):
        samples[i] *= i / n
        samples[-1 - i] *= i / n
    return samples


def wind():
    base = noise(2.0, 11, 0.985, 0.6)
    return fade_loop([v * (0.6 + 0.4 * math.sin(2 * math.pi * 0.7 * i / RATE)) for i, v in enumerate(base)])


def river():
    return fade_loop(mix(noise(2.0, 23, 0.9, 0.35), noise(2.0, 29, 0.5, 0.12)))


def birds():
    calls = [at(0.1, sweep(2600, 3900, 0.12)), at(0.3, sweep(3900, 2800, 0.1)),
             at(0.9, sweep(3000, 4200, 0.15)), at(1.2, sweep(4200, 3300, 0.08)),
             at(1.3, sweep(3300, 4000, 0.08))]
    return mix(silence(1.6), *calls)


def crickets():
    chirps = [at(0.05 + 0.25 * k, tone(4500, 0.06, 0.3, 0.005, 0.02)) for k in range(6)]
    return mix(silence(1.5), *chirps)


def bell():
    return tone(660, 2.0, 0.5, 0.002, 1.9, harmonics=(1.0, 0.5, 0.3, 0.15))


def radio(pitches, seed):
    """A radio call: a click of static, then a short run of beeps."""
    parts = [noise(0.08, seed, 0.3, 0.25)]
    for p in pitches:
        parts.append(tone(p, 0.09, 0.45, 0.005, 0.02, harmonics=(1.0, 0.3)))
        parts.append(silence(0.03))
    parts.append(noise(0.06, seed + 1, 0.3, 0.2))
    return [v for part in parts for v in part]


def alert():
    return tone(880, 0.15, 0.5) + silence(0.05) + tone(1175, 0.2, 0.5)


def melody(notes, beat, harmonics, level):
    """Notes as semitones above A3 (None rests), one beat each."""
    out = []
    for n in notes:
        if n is None:
            out += silence(beat)
        else:
            out += tone(220.0 * 2 ** (n / 12), beat, level, 0.01, beat * 0.6, harmonics)
    return fade_loop(out, 0.02)


def music_calm():
    return melody([0, 4, 7, 12, 7, 4, 2, 5, 9, 14, 9, 5, 0, 4, 7, 4], 0.375, (1.0, 0.25), 0.4)


def music_battle():
    return melody([0, 0, 3, None, 5, 5, 7, None, 3, 3, 0, None, -2, -2, 0, None], 0.25,
                  (1.0, 0.6, 0.4, 0.2), 0.45)


def rumble(f0, f1, seconds, seed, level=0.5, loop=False):
    """An engine: a low buzz gliding from f0 to f1 Hz over dark noise."""
    n = int(seconds * RATE)
    hum, phase = [], 0.0
    for i in range(n):
        phase += 2 * math.pi * (f0 + (f1 - f0) * i / n) / RATE
        hum.append(0.6 * math.sin(phase) + 0.3 * math.sin(2 * phase) + 0.1 * math.sin(3 * phase))
    out = [level * v for v in mix([0.7 * h for h in hum], noise(seconds, seed, 0.95, 0.3))]
    return fade_loop(out) if loop else fade_loop(out, 0.01)


def engine_stop():
    out = rumble(70, 25, 1.2, 71)
    return [v * (1 - i / len(out)) for i, v in enumerate(out)]


def turret_spin():
    return fade_loop(mix(sweep(300, 330, 1.0, 0.25), noise(1.0, 73, 0.7, 0.1)))


def cannon():
    """A shot: a sharp crack of noise and a low thump, both dying away."""
    crack = noise(1.2, 79, 0.6, 0.9)
    thump = tone(55, 1.2, 0.8, 0.002, 1.1)
    return [v * math.exp(-6.0 * i / RATE) for i, v in enumerate(mix(crack, thump))]


def write_wave(path, samples):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(v * 32767)))) for v in samples))


# id, file below Sounds\, Type, MinDistance, MaxDistance, maker
SOUNDS = [
    ("amb_wind", "Ambient\\wind.wav", "3d", 10.0, 60.0, wind),
    ("amb_river", "Ambient\\river.wav", "3d", 5.0, 40.0, river),
    ("amb_birds", "Ambient\\birds.wav", "3d", 4.0, 30.0, birds),
    ("amb_crickets", "Ambient\\crickets.wav", "3d", 2.0, 15.0, crickets),
    ("amb_bell", "Ambient\\bell.wav", "3d", 20.0, 200.0, bell),
    ("cmd_reinf_usa", "Voices\\reinf_usa.wav", "2d", 1.0, 4.0, lambda: radio([784, 988, 784], 41)),
    ("cmd_reinf_ger", "Voices\\reinf_ger.wav", "2d", 1.0, 4.0, lambda: radio([659, 659, 880], 43)),
    ("cmd_reinf_ussr", "Voices\\reinf_ussr.wav", "2d", 1.0, 4.0, lambda: radio([587, 740, 880, 587], 47)),
    ("cmd_air_usa", "Voices\\air_usa.wav", "2d", 1.0, 4.0, lambda: radio([1047, 784], 53)),
    ("cmd_air_ger", "Voices\\air_ger.wav", "2d", 1.0, 4.0, lambda: radio([880, 659, 880], 59)),
    ("cmd_air_ussr", "Voices\\air_ussr.wav", "2d", 1.0, 4.0, lambda: radio([740, 587], 61)),
    ("msg_alert", "Voices\\alert.wav", "2d", 1.0, 4.0, alert),
    ("music_calm", "Music\\calm.wav", "streaming", 1.0, 4.0, music_calm),
    ("music_battle", "Music\\battle.wav", "streaming", 1.0, 4.0, music_battle),
    # What the vehicle model descriptions name.
    ("engine_start", "Vehicles\\engine_start.wav", "3d", 5.0, 150.0, lambda: rumble(30, 60, 1.2, 67)),
    ("engine_idle", "Vehicles\\engine_idle.wav", "3d", 5.0, 150.0, lambda: rumble(45, 45, 1.0, 68, 0.4, True)),
    ("engine_move", "Vehicles\\engine_move.wav", "3d", 5.0, 150.0, lambda: rumble(70, 70, 1.0, 69, 0.5, True)),
    ("engine_accel", "Vehicles\\engine_accel.wav", "3d", 5.0, 150.0, lambda: rumble(55, 95, 1.0, 70)),
    ("engine_stop", "Vehicles\\engine_stop.wav", "3d", 5.0, 150.0, engine_stop),
    ("turret_spin", "Vehicles\\turret_spin.wav", "3d", 3.0, 60.0, turret_spin),
    ("cannon", "Vehicles\\cannon.wav", "3d", 20.0, 600.0, cannon),
]

COMMANDS = [
    ("SoldReinf", "cmd_reinf_usa", "cmd_reinf_ger", "cmd_reinf_ussr"),
    ("TankReinf", "cmd_reinf_usa", "cmd_reinf_ger", "cmd_reinf_ussr"),
    ("Paratroopers", "cmd_reinf_usa;cmd_air_usa", "cmd_reinf_ger;cmd_air_ger", "cmd_reinf_ussr;cmd_air_ussr"),
    ("ArtilleryStrike", "msg_alert", "msg_alert", "msg_alert"),
    ("Fighters", "cmd_air_usa", "cmd_air_ger", "cmd_air_ussr"),
    ("Bomber", "cmd_air_usa", "cmd_air_ger", "cmd_air_ussr"),
    ("ReconPlane", "cmd_air_usa", "cmd_air_ger", "cmd_air_ussr"),
]


def write_text(path, lines):
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    folder = os.path.join(data, "Assets", "Sounds")
    for sound_id, path, _, _, _, make in SOUNDS:
        write_wave(os.path.join(folder, *path.split("\\")), make())
    write_text(os.path.join(folder, "Sounds.xml"), ["<SOUNDS>"] + [
        '\t<SOUND Id="%s" FilePath="%s" Type="%s" MinDistance="%g" MaxDistance="%g" />' % (i, p, t, a, b)
        for i, p, t, a, b, _ in SOUNDS] + ["</SOUNDS>"])
    write_text(os.path.join(folder, "sounds_editor.xml"),
               ["<SOUNDS_EDITOR>"] + ['\t<SOUND Id="%s" />' % s[0] for s in SOUNDS] + ["</SOUNDS_EDITOR>"])
    write_text(os.path.join(folder, "Commands.xml"), ["<COMMANDS>"] + [
        '\t<COMMAND id="%s" USA_sound="%s" GER_sound="%s" USSR_sound="%s" />' % c for c in COMMANDS] +
        ["</COMMANDS>"])


if __name__ == "__main__":
    main()
