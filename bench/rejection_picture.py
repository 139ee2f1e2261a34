#!/usr/bin/env python3
"""A picture of how long each window of a scene lives under a rejection trace.

Reads detect's score map with its rejected_at column (scene,scale,x,y,score,
rejected_at; from detect --reject TRACE --score-map FILE) and the scene itself
(8-bit PGM), and writes a PNG of the scene halved in each direction: its labels
as grey, and over them, at the centre of every window of scale 1, a square of
the window's step whose colour is the round at which the window stopped on a
logarithmic scale (dark blue: round 1; through red to yellow: round 1000; white:
never rejected, scored through every round). The true boxes of the scene, when
a truth CSV is given, are drawn in cyan. Needs only the Python standard library.

  rejection_picture.py SCORE_MAP SCENE.pgm OUT.png [TRUTH_CSV]
"""
import csv
import math
import os
import struct
import sys
import zlib


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] not in (b"\n", b""):
                i += 1
            continue
        start = i
        while not data[i:i + 1].isspace():
            i += 1
        fields.append(data[start:i])
    if fields[0] != b"P5" or int(fields[3]) != 255:
        sys.exit(f"rejection_picture.py: {path} is not an 8-bit binary PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[i + 1:i + 1 + width * height]
    if len(pixels) != width * height:
        sys.exit(f"rejection_picture.py: {path} ends before its last pixel")
    return width, height, pixels


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb[y * width * 3:(y + 1) * width * 3]) for y in range(height))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# Colour stops from round 1 to round 1000 on a logarithmic scale.
STOPS = [(0.0, (20, 30, 110)), (0.35, (120, 40, 160)), (0.7, (230, 60, 40)), (1.0, (255, 230, 40))]


def colour(round_, rounds):
    if round_ == 0:
        return (255, 255, 255)
    t = math.log(round_) / math.log(rounds)
    for (t0, c0), (t1, c1) in zip(STOPS, STOPS[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            return tuple(int(a + (b - a) * f) for a, b in zip(c0, c1))
    return STOPS[-1][1]


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    score_map, scene_path, out = sys.argv[1:4]
    width, height, pixels = read_pgm(scene_path)
    name = os.path.basename(scene_path)
    windows = []
    with open(score_map, newline="") as f:
        for row in csv.DictReader(f):
            if os.path.basename(row["scene"]) == name and float(row["scale"]) == 1.0:
                windows.append((int(row["x"]), int(row["y"]), int(row["rejected_at"])))
    if not windows:
        sys.exit(f"rejection_picture.py: {score_map} has no window of {name} at scale 1")
    xs = sorted({x for x, _, _ in windows})
    step = xs[1] - xs[0] if len(xs) > 1 else 8
    w, h = width // 2, height // 2
    rgb = bytearray(w * h * 3)
    for y in range(h):
        for x in range(w):
            g = 60 + pixels[2 * y * width + 2 * x] * 100 // 255
            rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] = bytes((g, g, g))
    for x0, y0, at in windows:
        c = bytes(colour(at, 1000))
        cx, cy = (x0 + 32) // 2, (y0 + 64) // 2
        half = max(1, step // 4)
        for y in range(cy - half, cy + half):
            for x in range(cx - half, cx + half):
                if 0 <= x < w and 0 <= y < h:
                    rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] = c
    if len(sys.argv) == 5:
        with open(sys.argv[4], newline="") as f:
            for row in csv.DictReader(f):
                if os.path.basename(row["scene"]) != name:
                    continue
                bx, by = int(row["x"]) // 2, int(row["y"]) // 2
                bw, bh = int(row["width"]) // 2, int(row["height"]) // 2
                for x in range(bx, bx + bw):
                    for y in (by, by + bh - 1):
                        if 0 <= x < w and 0 <= y < h:
                            rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] = b"\x00\xff\xff"
                for y in range(by, by + bh):
                    for x in (bx, bx + bw - 1):
                        if 0 <= x < w and 0 <= y < h:
                            rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] = b"\x00\xff\xff"
    write_png(out, w, h, rgb)


if __name__ == "__main__":
    main()
