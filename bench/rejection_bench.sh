#!/usr/bin/env bash
# What early rejection costs in recall and gains in time, for a trained model:
#   bench/rejection_bench.sh MODEL_DIR [WORK_DIR]
# Makes held-out data with seeds of their own under WORK_DIR (default: a new
# temporary directory; kept for another run): two calibration sets, 1024
# positives as make_samples draws them (centred on their people) and the
# windows cut_samples cuts from 16 annotated 1280 x 720 scenes (8 people each,
# every box with 8 jittered copies and the mirror images: people as the
# detector's grid meets them), ten 1280 x 720 scenes with 8 people each and
# one 1920 x 1080 scene with truth. Calibrates traces on each set at q = 1,
# 0.99 and 0.95, and prints for each, against the exact mode, the recall at
# threshold 0 (step 8, scale 1) and how many rounds background windows live;
# then the detector benchmark's medians on the 1080p scene (one scale and 1,
# 0.8, 0.64, 0.512; one thread and every CPU) with the q = 1 trace of the cut
# windows, and, when python3-opencv is installed (apt-get install
# python3-opencv; this script installs nothing), a HOG people detector on the
# same scene for windows per second per core. Quote the load average it
# prints with the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
model=${1:?usage: bench/rejection_bench.sh MODEL_DIR [WORK_DIR]}
work=${2:-$(mktemp -d)}
programs=$build/programs
rounds=$(wc -l < "$model/OUTPUT/boost.dat")
cmake --build "$build" -j "${JOBS:-3}" --target make_samples cut_samples calibrate_rejection \
  detect detect_bench > /dev/null
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

[ -d "$work/calibration" ] ||
  "$programs/make_samples" "$work/calibration" --positives 1024 --negatives 0 --seed 1001 > /dev/null
[ -d "$work/calibration-scenes" ] ||
  "$programs/make_samples" "$work/calibration-scenes" --scenes 16 --scene-width 1280 \
    --scene-height 720 --people 8 --seed 1004 > /dev/null
[ -d "$work/calibration-cut" ] ||
  "$programs/cut_samples" "$work/calibration-cut" --truth "$work/calibration-scenes/truth.csv" \
    --jitter 8 --mirror --seed 5 "$work"/calibration-scenes/scene_*.pgm > /dev/null
[ -d "$work/scenes" ] ||
  "$programs/make_samples" "$work/scenes" --scenes 10 --scene-width 1280 --scene-height 720 \
    --people 8 --seed 1002 > /dev/null
[ -d "$work/hd" ] ||
  "$programs/make_samples" "$work/hd" --scenes 1 --scene-width 1920 --scene-height 1080 \
    --people 8 --seed 1003 > /dev/null

quality() {  # name [detect options]
  local name=$1
  shift
  local recall
  recall=$("$programs/detect" --model "$model" --threads "${THREADS:-3}" "$@" \
    --truth "$work/scenes/truth.csv" --detections "$work/detections_$name.csv" \
    --score-map "$work/map_$name.csv" "$work"/scenes/scene_*.pgm | grep '^recall')
  echo "$name: $recall"
}
quality exact
for set in calibration calibration-cut; do
  for q in 1 0.99 0.95; do
    name=$set-$q
    "$programs/calibrate_rejection" --model "$model" --set "$work/$set" --keep "$q" \
      --threads "${THREADS:-3}" --output "$work/trace_$name.txt" > /dev/null
    quality "$name" --reject "$work/trace_$name.txt"
    echo -n "  1280 x 720 scenes: "
    python3 bench/rejection_quality.py "$work/map_$name.csv" "$work/scenes/truth.csv" "$rounds"
    "$programs/detect" --model "$model" --threads "${THREADS:-3}" --reject "$work/trace_$name.txt" \
      --score-map "$work/map_hd_$name.csv" --detections /dev/null "$work/hd/scene_0000.pgm" > /dev/null
    echo -n "  1920 x 1080 scene: "
    python3 bench/rejection_quality.py "$work/map_hd_$name.csv" "$work/hd/truth.csv" "$rounds"
  done
done

# The detector's benchmark times the 1080p scene HOG times below.
OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive} DETECT_BENCH_MODEL=$model \
  DETECT_BENCH_TRACE=$work/trace_calibration-cut-1.txt DETECT_BENCH_SCENE=$work/hd/scene_0000.pgm \
  "$build/bench/detect_bench" \
  --benchmark_filter='BM_DetectScene/|RejectScene/kernel:[12]' --benchmark_repetitions="${REPETITIONS:-5}" \
  --benchmark_report_aggregates_only=true --benchmark_format=json > "$work/detect_bench.json" 2> /dev/null
hog=""
# Debian's python3-opencv is for Debian's own python3.
hog_python=${HOG_PYTHON:-/usr/bin/python3}
if "$hog_python" -c 'import cv2' 2> /dev/null; then
  hog=$("$hog_python" bench/hog_people.py "$work/hd/scene_0000.pgm")
  echo "$hog"
else
  echo "no python3-opencv: no HOG comparison (apt-get install python3-opencv)"
fi
python3 - "$work/detect_bench.json" "$hog" << 'PY'
import json, re, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
hog = re.search(r"([0-9]+) windows/s per core", sys.argv[2])
for b in runs:
    name = b["run_name"]
    per_window = b["s_per_window"]
    threads = int(re.search(r"(?:threads:|/)(\d+)(?:/|$)", name.split("Scene")[1]).group(1))
    line = f"{name}: median {b['real_time']:.2f} ms, {1e9 * per_window:.0f} ns per window"
    if hog and threads == 1:
        line += f", {1 / per_window / float(hog.group(1)):.2f} x HOG's windows/s per core"
    print(line)
PY
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
