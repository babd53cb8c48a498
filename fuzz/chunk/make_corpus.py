#!/usr/bin/env python3
# Regenerates the seed corpus: chunk records led by the byte that picks preset
# (0) or bank (1), VST (0) or RTAS (2) build, and audio after it (4).
import os, struct
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)

def record(values, paths, name):
    body = struct.pack("<35f", *values)
    for p in paths:
        body += p.encode().ljust(1024, b"\0")[:1024]
    return body + name.encode().ljust(24, b"\0")[:24]

init = [0, 0.75, 0, 0, 0.5, 0, 0] + [0] * 4 + [0.5] * 4 + [0] * 4 + [0.1] * 4 + [0.75] * 4 + [0] * 4 + [0] * 4
playing = [0.25, 1, 0.1, 0.1, 0.5, 0.9, 1] + [0.25, 0.75, 0.5, 0] + [0.55, 0.5, 0.4, 0.7] + [0, 0, 0, 0.4] \
    + [0.6, 0.4, 0.3, 0.1] + [1] * 4 + [0, 0.5, 1, 0.2] + [1, 0, 1, 0]
hostile = [float("nan"), 1e30, -1e30, float("inf"), -1.0, 2.0, 1.0] * 5
seeds = {
    "preset_init": bytes([0]) + record(init, [""] * 4, "Init"),
    "preset_playing_rtas": bytes([6]) + record(playing, ["/no/such/file.aif"] * 4, "playing"),
    "bank_two": bytes([1]) + record(init, [""] * 4, "one") + record(playing, ["/tmp/x.wav", "", "", ""], "two"),
    "preset_hostile": bytes([4]) + record(hostile, ["x" * 1024] * 4, "n" * 24),
    "bank_short": bytes([3]) + record(init, [""] * 4, "short")[:4000],
    "preset_23": bytes([0]) + b"\x01" * 23,
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
