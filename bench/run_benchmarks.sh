#!/usr/bin/env bash
# Builds the benchmarks, runs each hot path beside its literal twin, and prints
# one table (medians of the repetitions). The extraction benchmark needs the
# full sample set at the build's sample root (scripts/run_demo.sh creates it). The
# machine should be otherwise idle: the table prints the load average it ran at.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
repetitions=${REPETITIONS:-5}
REPETITIONS_EXTRACTION=${REPETITIONS_EXTRACTION:-3}
# The table is made of medians, which Google Benchmark reports only for two or more.
if [ "$repetitions" -lt 2 ] || [ "$REPETITIONS_EXTRACTION" -lt 2 ]; then
  echo "run_benchmarks.sh: REPETITIONS and REPETITIONS_EXTRACTION must be at least 2" >&2
  exit 2
fi
out=$(mktemp -d)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target core_limits_bench parse_bench \
  features_bench search_bench weight_update_bench extraction_bench detect_bench > /dev/null

run() {  # name [extra benchmark flags]
  local name=$1
  shift
  "$build/bench/$name" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=json "$@" \
    > "$out/$name.json" 2> /dev/null
}
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
run core_limits_bench
run parse_bench
run features_bench --benchmark_filter='Literal|Avx512|Fast/threads:1$'
run search_bench --benchmark_filter='Search|Tile'
run weight_update_bench
run detect_bench
"$build/bench/extraction_bench" --benchmark_repetitions="$REPETITIONS_EXTRACTION" \
  --benchmark_filter='/2/|/'"$(nproc)"'/' --benchmark_report_aggregates_only=true \
  --benchmark_format=json > "$out/extraction_bench.json" 2> /dev/null || true

python3 bench/benchmark_table.py "$out" "$(nproc)"
echo "load average at the start: $load_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$out"
