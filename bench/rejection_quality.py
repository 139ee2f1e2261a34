#!/usr/bin/env python3
"""How long the background windows of scenes live under a rejection trace.

Reads detect's score map with its rejected_at column (scene,scale,x,y,score,
rejected_at) and the scenes' truth.csv, and prints the mean and 99th-percentile
round at which a background window stops (a window scored through every round
counts all of them) and the share of background windows that live to the end.
A background window is one whose box meets no true box of its scene.

  rejection_quality.py SCORE_MAP TRUTH_CSV ROUNDS
"""
import csv
import math
import os
import sys


def main():
    score_map, truth_path, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    truth = {}
    with open(truth_path, newline="") as f:
        for row in csv.DictReader(f):
            truth.setdefault(row["scene"], []).append(
                tuple(float(row[k]) for k in ("x", "y", "width", "height")))
    lives = []
    with open(score_map, newline="") as f:
        for row in csv.DictReader(f):
            scale = float(row["scale"])
            x, y = float(row["x"]) / scale, float(row["y"]) / scale
            w, h = 64 / scale, 128 / scale
            boxes = truth.get(os.path.basename(row["scene"]), [])
            if any(x < bx + bw and bx < x + w and y < by + bh and by < y + h
                   for bx, by, bw, bh in boxes):
                continue
            at = int(row["rejected_at"])
            lives.append(at if at > 0 else rounds)
    lives.sort()
    p99 = lives[min(len(lives) - 1, math.ceil(0.99 * len(lives)) - 1)]
    through = sum(1 for r in lives if r == rounds) / len(lives)
    print(f"background windows: {len(lives)}, mean rounds {sum(lives) / len(lives):.2f}, "
          f"99th percentile {p99}, living to the end {100 * through:.2f} %")


if __name__ == "__main__":
    main()
