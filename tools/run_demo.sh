#!/usr/bin/env bash
# The main job on a generated sample set: build, generate the full sample set
# under the build's sample root if it is not there yet, train all rounds in the
# work folder (default ./work), which receives OUTPUT/ and .OUTPUT/LUT/, and
# write the training report work/report.html.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
work=${WORK_DIR:-work}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target trainer make_samples training_report
root=$(sed -n 's/^SAMPLE_ROOT:STRING=//p' "$build/CMakeCache.txt")
if [ ! -f "${root}BoostingData/negDat_64x128/f_0009999.dat" ]; then
  "$build/tools/make_samples" "$root"
fi
trainer=$(cd "$build" && pwd)/driver/trainer
report=$(cd "$build" && pwd)/tools/training_report
mkdir -p "$work/OUTPUT" "$work/.OUTPUT/LUT"
cd "$work"
# The trainer pauses for one key after extraction; end of input lets it go on.
# Its console is kept for the report (through a pipe it arrives in bursts).
"$trainer" < /dev/null | tee console.log
# The picture of what was learned: work/report.html.
"$report" --model . --log console.log
