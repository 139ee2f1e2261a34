#!/usr/bin/env bash
# Makes sure a build's sample root holds its configured training set: when the
# last negative file is missing, generates the set there with make_samples at
# the configured sizes, but only at the build's own default root, since any
# other root holds someone's data. Needs make_samples built.
#   scripts/ensure_sample_set.sh BUILD_DIR
set -euo pipefail
build=$1
cached() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
root=$(cached SAMPLE_ROOT)
positives=$(cached POSITIVE_COUNT)
negatives=$(cached NEGATIVE_COUNT)
last="${root}BoostingData/negDat_64x128/$(printf 'f_%07d.dat' $((negatives - 1)))"
[ -f "$last" ] && exit 0
if [ "$root" != "$(cd "$build" && pwd)/samples/" ]; then
  echo "$0: $last is missing; $root is not the build's own sample root," \
    "so no set is generated there" >&2
  exit 1
fi
"$build/programs/make_samples" "$root" --positives "$positives" --negatives "$negatives"
