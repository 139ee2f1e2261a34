#!/usr/bin/env python3
"""Windows per second of a HOG people detector, for comparison with detect.

Debian's python3-opencv (apt-get install python3-opencv) with its default
people detector: one scale, stride 8, padding 0, on an 8-bit image, the first
runs left out (steady state, no process start). Prints the median seconds per
image on one thread and the windows it scores per second.

  hog_people.py IMAGE.pgm [REPEATS]
"""
import statistics
import sys
import time

try:
    import cv2
except ImportError:
    sys.exit("hog_people.py: needs python3-opencv (apt-get install python3-opencv)")


def main():
    image = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    cv2.setNumThreads(1)
    hog = cv2.HOGDescriptor()
    hog.setSVMDetector(cv2.HOGDescriptor_getDefaultPeopleDetector())
    height, width = image.shape
    windows = ((width - 64) // 8 + 1) * ((height - 128) // 8 + 1)
    times = []
    for i in range(repeats + 3):
        start = time.perf_counter()
        hog.detect(image, hitThreshold=0.0, winStride=(8, 8), padding=(0, 0))
        if i >= 3:
            times.append(time.perf_counter() - start)
    median = statistics.median(times)
    print(f"hog: {width} x {height}, {windows} windows, median {1000 * median:.2f} ms on one "
          f"thread, {windows / median:.0f} windows/s per core")


if __name__ == "__main__":
    main()
