#!/usr/bin/env bash
# The main job on a generated sample set: build, generate the full sample set
# under the build's sample root if it is not there yet, and train all rounds in
# the work folder (default ./work), which receives OUTPUT/ and .OUTPUT/LUT/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
work=${WORK_DIR:-work}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target trainer make_samples
root=$(sed -n 's/^SAMPLE_ROOT:STRING=//p' "$build/CMakeCache.txt")
if [ ! -f "${root}BoostingData/negDat_64x128/f_0009999.dat" ]; then
  "$build/tools/make_samples" "$root"
fi
trainer=$(cd "$build" && pwd)/driver/trainer
mkdir -p "$work/OUTPUT" "$work/.OUTPUT/LUT"
cd "$work"
# The trainer pauses for one key after extraction; end of input lets it go on.
"$trainer" < /dev/null
