#!/usr/bin/env python3
"""Times the Python module against the programs (not a test: it prints figures).

  PYTHONPATH=build/python /usr/bin/python3 bench/python_module_bench.py MODEL_DIR [what ...]

what: threads (two Python threads detecting at once against one), detect
(model.detect on a 1080p scene against the detect program, per scene), score
(model.score of 10^5 windows against writing them as sample files and running
score_model). MODEL_DIR is a training run's working directory (a 1000-round
model, such as the one scripts/run_demo.sh leaves in work). Every figure is the
median of several runs, printed with the load average at its start.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import windowboost

PROGRAMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "programs")
REPEATS = 5


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


def median_time(function, repeats=REPEATS):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def scene_1080p(seed=4):
    return windowboost.generate_scene(width=1920, height=1080, people=12, sizes=(0.8, 1, 1.25),
                                      seed=seed)[0]


def write_pgm(path, labels):
    height, width = labels.shape
    with open(path, "wb") as file:
        file.write(b"P5\n%d %d\n255\n" % (width, height) + labels.tobytes())


def bench_threads(model):
    """The GIL is released: two calls on one CPU each take as long at once as one alone."""
    scene = scene_1080p()
    detect = lambda: model.detect(scene, scales=(1.25, 1, 0.8), threads=1)

    def two_at_once():
        workers = [threading.Thread(target=detect) for _ in range(2)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()

    print(load())
    one = median_time(detect)
    two = median_time(two_at_once)
    print("one call alone: %.3f s; two calls at once in two Python threads: %.3f s "
          "(ratio %.2f; 2.0 would mean the calls ran one after the other)" % (one, two, two / one))


def bench_detect(model, threads):
    """Per scene: the program's time for 9 scenes less its time for 1, over 8, against the
    module's call (scene already in memory, model already loaded)."""
    scratch = tempfile.mkdtemp(prefix="windowboost_bench_")
    try:
        scenes = [scene_1080p(seed) for seed in range(9)]
        paths = []
        for i, scene in enumerate(scenes):
            paths.append(os.path.join(scratch, "scene_%d.pgm" % i))
            write_pgm(paths[-1], scene)
        command = [os.path.join(PROGRAMS, "detect"), "--model", model.directory, "--scales",
                   "1.25,1,0.8", "--threads", str(threads), "--detections",
                   os.path.join(scratch, "found.csv")]
        run = lambda scene_paths: subprocess.run(command + scene_paths, check=True)
        print(load())
        # Interleaved, so that a change in the machine's load falls on both alike.
        times = {"one": [], "nine": [], "module": []}
        for _ in range(REPEATS):
            times["one"].append(median_time(lambda: run(paths[:1]), repeats=1))
            times["nine"].append(median_time(lambda: run(paths), repeats=1))
            times["module"].append(median_time(
                lambda: [model.detect(s, scales=(1.25, 1, 0.8), threads=threads) for s in scenes],
                repeats=1) / 9)
        program_one, program_nine, module = (statistics.median(times[k])
                                             for k in ("one", "nine", "module"))
        per_scene = (program_nine - program_one) / 8
        print("threads %d: detect program %.1f ms per scene (1 scene %.1f ms, 9 scenes %.1f ms), "
              "model.detect %.1f ms per scene: %+.1f %%" %
              (threads, per_scene * 1e3, program_one * 1e3, program_nine * 1e3, module * 1e3,
               (module / per_scene - 1) * 100))
    finally:
        shutil.rmtree(scratch)


def write_sample_files(directory, windows):
    """The fastest writer of sample files in numpy: fixed-width lines 'x y label'
    (sample files take any white space), the labels filled in as bytes."""
    os.makedirs(directory)
    xs = np.tile(np.arange(64), 128)
    ys = np.repeat(np.arange(128), 64)
    template = np.frombuffer("".join("%2d %3d    \n" % (x, y) for x, y in zip(xs, ys)).encode(),
                             dtype=np.uint8).reshape(-1, 11).copy()
    digits = np.frombuffer("".join("%3d" % label for label in range(256)).encode(),
                           dtype=np.uint8).reshape(256, 3)
    for i, window in enumerate(windows):
        template[:, 7:10] = digits[window.ravel()]
        template.tofile(os.path.join(directory, "f_%07d.dat" % i))


def bench_score(model, count):
    windows = np.concatenate([windowboost.generate_windows(count // 2, True, seed=8),
                              windowboost.generate_windows(count - count // 2, False, seed=8)])
    scratch = tempfile.mkdtemp(prefix="windowboost_bench_")
    try:
        print(load())
        module = median_time(lambda: model.score(windows))
        module_one = median_time(lambda: model.score(windows, threads=1), repeats=3)
        start = time.perf_counter()
        write_sample_files(os.path.join(scratch, "windows"), windows)
        written = time.perf_counter() - start
        csv = os.path.join(scratch, "scores.csv")
        start = time.perf_counter()
        subprocess.run([os.path.join(PROGRAMS, "score_model"), "--model", model.directory,
                        "--positives", os.path.join(scratch, "windows"), "--scores", csv],
                       check=True, stdout=subprocess.DEVNULL)
        scored = time.perf_counter() - start
        with open(csv) as file:
            next(file)
            expected = np.array([float(line.rsplit(",", 1)[1]) for line in file])
        assert np.array_equal(expected.view(np.uint64), model.score(windows).view(np.uint64))
        print("%d windows: model.score %.3f s (one thread %.2f s); files written in %.1f s and "
              "score_model %.1f s: %.0fx (score_model alone %.0fx); the same bits" %
              (count, module, module_one, written, scored, (written + scored) / module,
               scored / module))
    finally:
        shutil.rmtree(scratch)


def main():
    model = windowboost.load_model(sys.argv[1])
    what = sys.argv[2:] or ["threads", "detect", "score"]
    if "threads" in what:
        bench_threads(model)
    if "detect" in what:
        for threads in (1, 4, os.cpu_count()):
            bench_detect(model, threads)
    if "score" in what:
        bench_score(model, int(os.environ.get("SCORE_WINDOWS", 100000)))


if __name__ == "__main__":
    main()
