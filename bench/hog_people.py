#!/usr/bin/env python3
"""Windows per second of a HOG people detector, for comparison with detect.

Debian's python3-opencv (apt-get install python3-opencv) with its default
people detector: one scale, stride 8, padding 0, on 8-bit images, the first
runs left out (steady state, no process start).

  hog_people.py IMAGE.pgm [REPEATS]
      the median seconds per image on one thread and the windows it scores per
      second per core
  hog_people.py --threads N IMAGE.pgm...
      the images, read beforehand, detected by N Python threads at once (one
      detector and one OpenCV thread each), the best of three passes: the
      windows scored per second by all of them together
"""
import concurrent.futures
import statistics
import sys
import time

try:
    import cv2
except ImportError:
    sys.exit("hog_people.py: needs python3-opencv (apt-get install python3-opencv)")


def detector():
    hog = cv2.HOGDescriptor()
    hog.setSVMDetector(cv2.HOGDescriptor_getDefaultPeopleDetector())
    return hog


def windows_of(image):
    height, width = image.shape
    return ((width - 64) // 8 + 1) * ((height - 128) // 8 + 1)


def detect(hog, image):
    hog.detect(image, hitThreshold=0.0, winStride=(8, 8), padding=(0, 0))


def one_thread(path, repeats):
    image = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    hog = detector()
    times = []
    for i in range(repeats + 3):
        start = time.perf_counter()
        detect(hog, image)
        if i >= 3:
            times.append(time.perf_counter() - start)
    median = statistics.median(times)
    height, width = image.shape
    print(f"hog: {width} x {height}, {windows_of(image)} windows, median {1000 * median:.2f} ms "
          f"on one thread, {windows_of(image) / median:.0f} windows/s per core")


def many_threads(threads, paths):
    images = [cv2.imread(path, cv2.IMREAD_GRAYSCALE) for path in paths]
    detectors = [detector() for _ in range(threads)]
    windows = sum(windows_of(image) for image in images)

    def work(k):  # thread k takes every threads-th image
        for image in images[k::threads]:
            detect(detectors[k], image)

    best = None
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        for _ in range(3):
            start = time.perf_counter()
            list(pool.map(work, range(threads)))
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
    print(f"hog: {len(images)} images, {windows} windows, {threads} threads: {best:.3f} s, "
          f"{windows / best:.0f} windows/s")


def main():
    cv2.setNumThreads(1)
    if sys.argv[1] == "--threads":
        many_threads(int(sys.argv[2]), sys.argv[3:])
    else:
        one_thread(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 15)


if __name__ == "__main__":
    main()
