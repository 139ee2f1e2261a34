#!/usr/bin/env bash
# Throughput over many scenes with every CPU: detect with a rejection trace
# against a HOG people detector in as many Python threads as CPUs.
#   bench/many_scenes.sh MODEL_DIR TRACE [WORK_DIR]
# Generates 30 scenes of 1920 x 1080 with 8 people each (seed 1005) under
# WORK_DIR (default: a new temporary directory; kept for another run), then
# times REPEATS (5) whole runs of detect --reject TRACE on all of them (one
# scale, step 8; process start, reading the model and the scenes included) with
# the default threads and with --threads 1, and, when Debian's python3-opencv is
# installed, HOG's people detector on the same scenes, read beforehand, in
# nproc Python threads (bench/hog_people.py). Prints the windows per second of
# each, their ratio and the load average.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
model=${1:?usage: bench/many_scenes.sh MODEL_DIR TRACE [WORK_DIR]}
trace=${2:?usage: bench/many_scenes.sh MODEL_DIR TRACE [WORK_DIR]}
work=${3:-$(mktemp -d)}
programs=$build/programs
cmake --build "$build" -j "${JOBS:-3}" --target make_samples detect > /dev/null
[ -d "$work/many" ] ||
  "$programs/make_samples" "$work/many" --scenes 30 --scene-width 1920 --scene-height 1080 \
    --people 8 --seed 1005 > /dev/null
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
windows=$((30 * ((1920 - 64) / 8 + 1) * ((1080 - 128) / 8 + 1)))
timed() {  # label detect-options...
  local label=$1
  shift
  python3 - "$label" "$windows" "${REPEATS:-5}" "$programs/detect" --model "$model" \
    --reject "$trace" --detections /dev/null "$@" "$work"/many/scene_*.pgm << 'PY'
import statistics, subprocess, sys, time
label, windows, repeats, command = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
times = []
for _ in range(repeats):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
median = statistics.median(times)
print(f"detect {label}: median {median:.3f} s, {windows / median:.0f} windows/s")
PY
}
detect_line=$(timed "default threads")
echo "$detect_line"
timed "--threads 1" --threads 1
hog_python=${HOG_PYTHON:-/usr/bin/python3}
if "$hog_python" -c 'import cv2' 2> /dev/null; then
  hog_line=$("$hog_python" bench/hog_people.py --threads "$(nproc)" "$work"/many/scene_*.pgm)
  echo "$hog_line"
  python3 -c 'import re, sys
rate = lambda line: float(re.search(r"([0-9]+) windows/s", line).group(1))
print(f"detect with the trace does {rate(sys.argv[1]) / rate(sys.argv[2]):.2f} x HOG'"'"'s windows/s")' \
    "$detect_line" "$hog_line"
else
  echo "no python3-opencv: no HOG comparison (apt-get install python3-opencv)"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
