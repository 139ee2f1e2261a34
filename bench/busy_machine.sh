#!/usr/bin/env bash
# The tools on a machine whose every CPU is busy:
#   bench/busy_machine.sh MODEL_DIR SET_ROOT SCENE... 
# Starts a CPU burner of 2 x nproc busy loops (ended, by their process ids,
# when the script ends), then times, REPEATS times each (default 5), detect on
# the scenes, score_model on the set and runtime_trainer on the first
# TRAIN_POSITIVES (500) and TRAIN_NEGATIVES (2000) samples of the set for
# TRAIN_ROUNDS (40) rounds: with --threads 1, with the default thread count
# (passive waiting, as the tools set it), and with the default count and
# OMP_WAIT_POLICY=active (the runtime's spinning, as the tools ran before).
# Prints the median wall seconds and CPU seconds of each and the load average.
# BURN=0 measures the same on the machine as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
model=${1:?usage: bench/busy_machine.sh MODEL_DIR SET_ROOT SCENE...}
set_root=${2:?usage: bench/busy_machine.sh MODEL_DIR SET_ROOT SCENE...}
shift 2
repeats=${REPEATS:-5}
timing=$(mktemp)
train_dir=$(mktemp -d)
programs=$build/programs
burners=()
stop_burners() {
  for pid in "${burners[@]}"; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$timing" "$train_dir"
}
trap stop_burners EXIT
if [ "${BURN:-1}" != 0 ]; then
  for _ in $(seq $((2 * $(nproc)))); do
    sh -c 'while :; do :; done' &
    burners+=($!)
  done
  sleep 5
fi
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

measure() {  # label command...
  local label=$1
  shift
  local times=()
  for _ in $(seq "$repeats"); do
    /usr/bin/time -o "$timing" -f '%e %U %S' "$@" > /dev/null 2>&1
    times+=("$(tail -1 "$timing")")
  done
  printf '%s\n' "${times[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
wall = statistics.median(r[0] for r in rows)
cpu = statistics.median(r[1] + r[2] for r in rows)
print(f"'"$label"': median wall {wall:.3f} s, CPU {cpu:.3f} s over {len(rows)} runs")'
}
detect=("$programs/detect" --model "$model" --detections /dev/null "$@")
score=("$programs/score_model" --model "$model" --set "$set_root")
train=("$programs/runtime_trainer" --samples "$set_root" --work "$train_dir" --overwrite
  --positives "${TRAIN_POSITIVES:-500}" --negatives "${TRAIN_NEGATIVES:-2000}"
  --rounds "${TRAIN_ROUNDS:-40}")
for what in detect score train; do
  declare -n command=$what
  measure "$what --threads 1" "${command[@]}" --threads 1
  measure "$what (default threads, passive)" "${command[@]}"
  measure "$what (default threads, OMP_WAIT_POLICY=active)" env OMP_WAIT_POLICY=active "${command[@]}"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
