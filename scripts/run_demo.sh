#!/usr/bin/env bash
# The main job on a generated sample set: build, generate the sample set of the
# configured sizes under the build's sample root if it is not there yet (only at
# the default root, inside the build), train all rounds in the
# work folder (default ./work), which receives OUTPUT/ and .OUTPUT/LUT/, and
# write the training report work/report.html.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
work=${WORK_DIR:-work}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target trainer make_samples training_report
scripts/ensure_sample_set.sh "$build"
rounds=$(sed -n 's/^ROUND_COUNT:STRING=//p' "$build/CMakeCache.txt")
trainer=$(cd "$build" && pwd)/programs/trainer
report=$(cd "$build" && pwd)/programs/training_report
to_utf8=$(pwd)/scripts/console_utf8.pl
mkdir -p "$work/OUTPUT" "$work/.OUTPUT/LUT"
cd "$work"
# The trainer pauses for one key after extraction; end of input lets it go on.
# Its console is kept as it is, CP932 bytes, for the report, and shown
# converted to UTF-8 as it arrives.
"$trainer" < /dev/null | tee console.log | "$to_utf8"
# The picture of what was learned: work/report.html.
"$report" --model . --log console.log --rounds "$rounds"
