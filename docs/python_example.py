#!/usr/bin/env python3
"""The worked example of docs/python.md: trains a model on windows from the
project's generator, scores held-out windows, detects people in a generated
scene (also with a rejection trace calibrated on held-out positives), and
plots the precision-recall curve and the detections.

  PYTHONPATH=build/python /usr/bin/python3 docs/python_example.py work_py docs/python_example.png
"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.patches as patches
import matplotlib.pyplot as plt
import numpy as np

import windowboost as wb

model_dir, figure = sys.argv[1], sys.argv[2]

# The training windows: make_samples --seed 1's first 2000 positives and 6000
# negatives, as arrays; 300 rounds, written to model_dir as the trainers write them.
def progress(round, tpr, fpr):
    if round % 50 == 0:
        print("round %d: true-positive rate %f, false-positive rate %f" % (round, tpr, fpr))


model = wb.train(wb.generate_windows(2000, True, seed=1), wb.generate_windows(6000, False, seed=1),
                 300, model_dir, progress=progress, overwrite=True)
print(model)

# Windows the model never saw: the generator with another seed (the windows
# make_samples --seed 2 writes as files).
positives = wb.generate_windows(300, True, seed=2)
negatives = wb.generate_windows(2000, False, seed=2)
scores = model.score(np.concatenate([positives, negatives]))
print("true-positive rate %.3f, false-positive rate %.4f at threshold 0" %
      ((scores[:300] >= 0).mean(), (scores[300:] >= 0).mean()))

# A generated scene with six people of three sizes, searched at three scales.
scene, truth = wb.generate_scene(width=1280, height=720, people=6, sizes=(0.8, 1, 1.25),
                                 seed=77)
found = model.detect(scene, scales=(1.25, 1, 0.8))
quality = wb.evaluate(found, truth)
print("%d detections: precision %.3f, recall %.3f, average precision %.3f" %
      (len(found), quality["precision"], quality["recall"], quality["average_precision"]))

# A rejection trace calibrated on held-out positives: most windows stop after a
# few rounds, and the people are still found.
trace = wb.calibrate_trace(model, wb.generate_windows(300, True, seed=3))
quick = model.detect(scene, scales=(1.25, 1, 0.8), trace=trace)
print("with the trace: %d detections, recall %.3f" %
      (len(quick), wb.evaluate(quick, truth)["recall"]))
_, rejected_at = model.score_map(scene, trace=trace)
print("windows of scale 1 rejected by round 10: %.3f" %
      ((rejected_at > 0) & (rejected_at <= 10)).mean())

# The precision-recall curve: each detection's score in turn as the threshold.
thresholds = np.sort(found["score"])[::-1]
curve = [wb.evaluate(found[found["score"] >= t], truth) for t in thresholds]

fig, (left, right) = plt.subplots(1, 2, figsize=(13, 4.4), width_ratios=(2.2, 1))
left.imshow(scene, cmap="tab20", interpolation="nearest")
for box in truth:
    left.add_patch(patches.Rectangle((box["x"], box["y"]), box["width"], box["height"],
                                     fill=False, edgecolor="cyan", linewidth=2))
for d in found[:20]:
    left.add_patch(patches.Rectangle((d["x"], d["y"]), d["width"], d["height"], fill=False,
                                     edgecolor="yellow", linewidth=1))
left.set_title("true boxes (cyan) and the 20 best of %d detections (yellow)" % len(found))
left.axis("off")
right.plot([c["recall"] for c in curve], [c["precision"] for c in curve], marker=".")
right.set_xlabel("recall")
right.set_ylabel("precision")
right.set_xlim(0, 1.02)
right.set_ylim(0, 1.02)
right.set_title("precision-recall, AP %.3f" % quality["average_precision"])
right.grid(True)
fig.tight_layout()
fig.savefig(figure, dpi=80)
