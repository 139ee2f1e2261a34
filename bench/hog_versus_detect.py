#!/usr/bin/env python3
"""HOG's people detector and this project's detector on one scene, in turn in one process.

  hog_versus_detect.py MODEL_DIR TRACE SCENE.pgm [PAIRS]

Debian's python3-opencv (apt-get install python3-opencv) and the windowboost
module of the build in BUILD_DIR (default: build). Each pair times one HOG detection (one
scale, stride 8, padding 0, one OpenCV thread) and one detection with the
rejection trace (step 8, scale 1, one thread), in alternating order, after
three of each left out; every fourth pair also times the exact mode. A shared
machine's speed moves by a third within seconds, so the ratio is taken within
each pair: printed are the medians of each, the median of the pairs' ratios
and its quartiles.
"""
import os
import statistics
import sys
import time

try:
    import cv2
except ImportError:
    sys.exit("hog_versus_detect.py: needs python3-opencv (apt-get install python3-opencv)")
build = os.environ.get("BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))
sys.path.insert(0, os.path.join(build, "python"))
try:
    import windowboost as wb
except ImportError:
    sys.exit("hog_versus_detect.py: needs the windowboost module (build it, or set BUILD_DIR)")


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], statistics.median(values), q[2]


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    model_dir, trace_path, scene_path = sys.argv[1:4]
    pairs = int(sys.argv[4]) if len(sys.argv) == 5 else 40
    cv2.setNumThreads(1)
    hog = cv2.HOGDescriptor()
    hog.setSVMDetector(cv2.HOGDescriptor_getDefaultPeopleDetector())
    scene = cv2.imread(scene_path, cv2.IMREAD_GRAYSCALE)
    if scene is None:
        sys.exit(f"hog_versus_detect.py: cannot read {scene_path}")
    model = wb.load_model(model_dir)
    trace = wb.load_trace(trace_path)

    def run_hog():
        hog.detect(scene, hitThreshold=0.0, winStride=(8, 8), padding=(0, 0))

    def run_trace():
        model.detect(scene, trace=trace, threads=1)

    def run_exact():
        model.detect(scene, threads=1)

    for _ in range(3):
        run_hog()
        run_trace()
    run_exact()
    hog_times, trace_times, exact_pairs = [], [], []
    for i in range(pairs):
        order = (run_hog, run_trace) if i % 2 == 0 else (run_trace, run_hog)
        times = {call: timed(call) for call in order}
        hog_times.append(times[run_hog])
        trace_times.append(times[run_trace])
        if i % 4 == 0:
            exact_pairs.append((times[run_hog], timed(run_exact)))
    height, width = scene.shape
    windows = ((width - 64) // 8 + 1) * ((height - 128) // 8 + 1)
    ratios = [h / t for h, t in zip(hog_times, trace_times)]
    exact_ratios = [h / e for h, e in exact_pairs]
    print(f"{width} x {height}, {windows} windows, {pairs} pairs, "
          f"load average {os.getloadavg()[0]:.2f}")
    print(f"hog: median {1000 * statistics.median(hog_times):.2f} ms")
    print(f"detect with the trace: median {1000 * statistics.median(trace_times):.2f} ms")
    print(f"detect exact: median {1000 * statistics.median([e for _, e in exact_pairs]):.2f} ms")
    low, middle, high = quartiles(ratios)
    print(f"windows per second per core with the trace: {middle:.2f} x HOG's "
          f"(quartiles of the pairs {low:.2f} .. {high:.2f})")
    if len(exact_ratios) >= 2:
        low, middle, high = quartiles(exact_ratios)
        print(f"exact mode: {middle:.2f} x HOG's (quartiles {low:.2f} .. {high:.2f})")


if __name__ == "__main__":
    main()
