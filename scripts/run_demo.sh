#!/usr/bin/env bash
# The main job on a generated sample set: build, generate the sample set of the
# configured sizes under the build's sample root if it is not there yet (only at
# the default root, inside the build), train all rounds in the work folder
# (default ./work of the clone), which receives OUTPUT/ and .OUTPUT/LUT/; score
# the model on a generated held-out set and write the training report with the
# training and held-out curves; then generate a scene with known people, detect
# them with the model and draw its picture. Ends by listing the results, as
# paths from the directory it was started in.
#   BUILD_DIR (default build) and WORK_DIR (default work) are relative to the clone.
set -euo pipefail
start=$PWD
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
work=${WORK_DIR:-work}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target trainer make_samples score_model training_report \
  detect
scripts/ensure_sample_set.sh "$build"
rounds=$(sed -n 's/^ROUND_COUNT:STRING=//p' "$build/CMakeCache.txt")
programs=$(cd "$build" && pwd)/programs
to_utf8=$(pwd)/scripts/console_utf8.pl
mkdir -p "$work/OUTPUT" "$work/.OUTPUT/LUT"
# The trainer pauses for one key after extraction; end of input lets it go on.
# Its console is kept as it is, CP932 bytes, for the report, and shown
# converted to UTF-8 as it arrives.
(cd "$work" && "$programs/trainer" < /dev/null | tee console.log | "$to_utf8")

# The rest runs where the demo was started, so that every path the programs
# print opens from there.
out=$(realpath --relative-to="$start" "$work")
cd "$start"
# Windows the model has not seen, scored round by round for the report.
"$programs/make_samples" "$out/heldout" --positives 300 --negatives 2000 --seed 2
"$programs/score_model" --model "$out" --set "$out/heldout" --per-round "$out/heldout_rounds.csv" \
  --scores "$out/heldout_scores.csv"
"$programs/training_report" --model "$out" --log "$out/console.log" --rounds "$rounds" \
  --held-out "$out/heldout_rounds.csv" --held-out-scores "$out/heldout_scores.csv"
# Finding people in a scene: people of three sizes, found at three scales.
"$programs/make_samples" "$out/scenes" --scenes 1 --scene-width 1280 --scene-height 720 \
  --people 6 --person-sizes 0.8,1,1.25 --seed 77
"$programs/detect" --model "$out" --scales 1.25,1,0.8 --threshold 20 \
  --truth "$out/scenes/truth.csv" --detections "$out/detections.csv" \
  --picture-dir "$out/pictures" "$out/scenes/scene_0000.pgm"

echo
echo "results are in $out/:"
echo "  $out/report.html              the training report (open it in a browser)"
echo "  $out/report_rounds.csv        the figures of every round, for plotting elsewhere"
echo "  $out/pictures/scene_0000.png  the detections in the generated scene"
echo "  $out/detections.csv           the detections, one box a line"
echo "  $out/heldout_rounds.csv       the held-out rates round by round"
echo "  $out/heldout_scores.csv       the final model's score of every held-out window"
echo "  $out/console.log              the trainer's console (scripts/console_utf8.pl to read it)"
echo "  $out/OUTPUT/ and $out/.OUTPUT/LUT/  the model"
