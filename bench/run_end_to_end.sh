#!/usr/bin/env bash
# Times the complete trainer run (extraction, all rounds, every file write) on
# the build's sample set (generated when absent), as a user runs it: median wall time and peak
# resident memory over RUNS runs, optionally on a CPU list.
#   bench/run_end_to_end.sh [CPUS]     e.g. bench/run_end_to_end.sh 0,1
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
runs=${RUNS:-3}
cpus=${1:-}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$(nproc)" --target trainer make_samples > /dev/null
scripts/ensure_sample_set.sh "$build"
trainer=$(cd "$build" && pwd)/programs/trainer
work=$(mktemp -d)
mkdir -p "$work/OUTPUT" "$work/.OUTPUT/LUT"
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
for _ in $(seq "$runs"); do
  (cd "$work" && /usr/bin/time -f "%e %M" "${pin[@]}" "$trainer" < /dev/null > /dev/null) 2>&1 | tail -1
done | sort -n | awk -v cpus="${cpus:-all}" '
  { wall[NR] = $1; peak[NR] = $2 }
  END {
    m = int((NR + 1) / 2)
    printf "complete run on CPUs %s: median %.1f s (min %.1f, max %.1f), peak %.0f MiB, %d runs\n",
           cpus, wall[m], wall[1], wall[NR], peak[m] / 1024, NR
  }'
rm -rf "$work"
