#!/usr/bin/env bash
# The main job on a generated sample set: build, generate the sample set of the
# configured sizes under the build's sample root if it is not there yet (only at
# the default root, inside the build), train all rounds in the
# work folder (default ./work), which receives OUTPUT/ and .OUTPUT/LUT/, and
# write the training report work/report.html; then generate a scene with known
# people, detect them with the model and draw work/pictures/scene_0000.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
work=${WORK_DIR:-work}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target trainer make_samples training_report \
  detect
scripts/ensure_sample_set.sh "$build"
rounds=$(sed -n 's/^ROUND_COUNT:STRING=//p' "$build/CMakeCache.txt")
trainer=$(cd "$build" && pwd)/programs/trainer
report=$(cd "$build" && pwd)/programs/training_report
make_samples=$(cd "$build" && pwd)/programs/make_samples
detect=$(cd "$build" && pwd)/programs/detect
to_utf8=$(pwd)/scripts/console_utf8.pl
mkdir -p "$work/OUTPUT" "$work/.OUTPUT/LUT"
cd "$work"
# The trainer pauses for one key after extraction; end of input lets it go on.
# Its console is kept as it is, CP932 bytes, for the report, and shown
# converted to UTF-8 as it arrives.
"$trainer" < /dev/null | tee console.log | "$to_utf8"
# The picture of what was learned: work/report.html.
"$report" --model . --log console.log --rounds "$rounds"
# Finding people in a scene: people of three sizes, found at three scales.
"$make_samples" scenes --scenes 1 --scene-width 1280 --scene-height 720 --people 6 \
  --person-sizes 0.8,1,1.25 --seed 77
"$detect" --model . --scales 1.25,1,0.8 --threshold 20 --truth scenes/truth.csv \
  --detections detections.csv --picture-dir pictures scenes/scene_0000.pgm
