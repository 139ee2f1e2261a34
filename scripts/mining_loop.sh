#!/usr/bin/env bash
# From annotated scenes to a detector, with hard negatives mined twice: generates
# annotated training scenes and held-out sets of scenes (10 and 160 of each kind),
# cuts a training set out of the training scenes, trains, and then, twice, runs
# the model on the training scenes, adds its false detections to the negatives
# and trains again. After each training it prints precision, recall and average
# precision on the held-out scenes and draws the 10-scene sets with their
# detections.
#   scripts/mining_loop.sh [WORK_DIR]          (default work/mining)
# Environment: BUILD_DIR (default build), ROUNDS (1000), MINING_ROUNDS (2),
# THREADS (the CPUs), TRAIN_SCENES (200), TRAIN_WIDTH x TRAIN_HEIGHT (640 x 480),
# TRAIN_PEOPLE (8 a scene), JITTER (0), NEGATIVES (4000 random), NEGATIVE_SIZES
# (0.7,1.5), NEAR (2 negatives near each true box), MINED (6000 a round),
# MINE_THRESHOLD (-1: near misses count), MINE_NMS (1: every false window, not
# only the strongest of its neighbours), MINE_STEP (8), MINE_SCALES (1.25,1,0.8:
# the scales mined), EMPTY_SCENES (0 people-free 1280 x 720 scenes also mined
# each round) and EMPTY_MINED (3000 of them a round), ROUND_CHOICE (rates: each
# model's round count from its training rates; validation: from
# VALIDATION_SCENES, 20, scenes of its own), STEP (4, of the held-out figures),
# MEANS (1: the held-out figures and the validation rank windows by
# detect --neighbour-means; 0: by their own scores), LOW_THRESHOLD (-3, of the
# figures over the whole ranking).
# Everything is written under WORK_DIR, which is emptied first.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${BUILD_DIR:-build}" && pwd)
work=${1:-work/mining}
rounds=${ROUNDS:-1000}
mining_rounds=${MINING_ROUNDS:-2}
threads=${THREADS:-$(nproc)}
train_scenes=${TRAIN_SCENES:-200}
train_width=${TRAIN_WIDTH:-640}
train_height=${TRAIN_HEIGHT:-480}
train_people=${TRAIN_PEOPLE:-8}
empty_scenes=${EMPTY_SCENES:-0}
empty_mined=${EMPTY_MINED:-3000}
negatives=${NEGATIVES:-4000}
jitter=${JITTER:-0}
mined=${MINED:-6000}
near=${NEAR:-2}
negative_sizes=${NEGATIVE_SIZES:-0.7,1.5}
mine_threshold=${MINE_THRESHOLD:--1}
mine_nms=${MINE_NMS:-1}
mine_step=${MINE_STEP:-8}
mine_scales=${MINE_SCALES:-1.25,1,0.8}
step=${STEP:-4}
low_threshold=${LOW_THRESHOLD:--3}
detect_means=()
((${MEANS:-1})) && detect_means=(--neighbour-means)
round_choice=${ROUND_CHOICE:-rates}
validation_scenes=${VALIDATION_SCENES:-20}
programs=$build/programs
scales=1.25,1,0.8
# best_round and unlocked_rounds, the rules for how many rounds a model is used.
source "$source_dir/scripts/round_choice.sh"

for program in make_samples cut_samples mine_negatives detect; do
  if [[ ! -x $programs/$program ]]; then
    echo "mining_loop: $programs/$program is missing; build it first" >&2
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Counts the files of a class directory in sequence from f_0000000.dat.
in_sequence() {
  local n=0
  while [[ -e $(printf '%s/f_%07d.dat' "$1" "$n") ]]; do n=$((n + 1)); done
  echo "$n"
}

# Trains on the whole set under $work/set into the working directory $1. The
# run-time trainer takes the sizes on its command line; without it, a trainer is
# built for these sizes in $work/trainer-build (only its main file is compiled
# again when they change).
train() {
  local model=$1 positives negatives_now
  positives=$(in_sequence "$work/set/BoostingData/posDat_64x128")
  negatives_now=$(in_sequence "$work/set/BoostingData/negDat_64x128")
  echo "mining_loop: training $rounds rounds on $positives positives and $negatives_now negatives"
  if [[ -x $programs/runtime_trainer ]]; then
    "$programs/runtime_trainer" --samples "$work/set/" --work "$model" --rounds "$rounds" \
      --threads "$threads" > "$work/$(basename "$model").log"
  else
    cmake -S "$source_dir" -B "$work/trainer-build" -DCMAKE_BUILD_TYPE=Release \
      -DPOSITIVE_COUNT="$positives" -DNEGATIVE_COUNT="$negatives_now" \
      -DROUND_COUNT="$rounds" -DSAMPLE_ROOT="$work/set/" > "$work/trainer-build.log"
    cmake --build "$work/trainer-build" -j 3 --target trainer >> "$work/trainer-build.log"
    mkdir -p "$model/OUTPUT" "$model/.OUTPUT/LUT"
    (cd "$model" && taskset -c "0-$((threads - 1))" "$work/trainer-build/programs/trainer" \
      < /dev/null > "$work/$(basename "$model").log")
  fi
  local unlocked chosen
  unlocked=$(unlocked_rounds "$model/OUTPUT/boost.dat")
  if [[ $round_choice == validation ]]; then
    chosen=$(validated_round "$model" "$unlocked")
  else
    chosen=$(best_round "$work/$(basename "$model").log")
    ((chosen <= unlocked)) || chosen=$unlocked
  fi
  echo "$chosen" > "$model/rounds-used"
  echo -n "mining_loop: $(basename "$model") is used up to round $chosen"
  ((unlocked == rounds)) && echo || echo " (after round $unlocked it locks onto one feature)"
}

# The round count for the model $1, of a few from 25 up to the limit $2, whose
# average precision on the validation scenes (people of size 1 at scale 1, step
# $step, threshold $low_threshold) is the highest, the fewer rounds on a tie.
validated_round() {
  local model=$1 limit=$2 r ap best=-1 chosen=$2
  for r in 25 50 100 150 200 250 300 400 500 600 800 1000 "$limit"; do
    ((r <= limit)) || continue
    ap=$("$programs/detect" --model "$model" --rounds "$r" --scales 1 --step "$step" \
      --threshold "$low_threshold" "${detect_means[@]}" --threads "$threads" \
      --truth "$work/validation/truth.csv" --detections /dev/null \
      "$work/validation"/scene_*.pgm | sed -n 's/^average precision: \([0-9.]*\).*/\1/p')
    if awk -v a="$ap" -v b="$best" 'BEGIN { exit !(a > b) }'; then
      best=$ap chosen=$r
    fi
  done
  echo "$chosen"
}

# The figures detect prints for the model $1 at scales $2 and threshold $3 on the
# held-out set $4, as "precision recall AP"; further arguments go to detect.
figures() {
  local model=$1 scale=$2 threshold=$3 set=$4
  shift 4
  "$programs/detect" --model "$model" --rounds "$(cat "$model/rounds-used")" \
    --scales "$scale" --step "$step" --threshold "$threshold" "${detect_means[@]}" \
    --threads "$threads" --truth "$work/heldout-$set/truth.csv" \
    --detections "$model/detections-$set.csv" "$@" "$work/heldout-$set"/scene_*.pgm |
    sed -n 's/^precision: //p; s/^recall: //p; s/^average precision: \([0-9.]*\).*/\1/p' |
    paste -sd' '
}

# Prints, for the model $1 on each held-out set, the figures at the low
# threshold (the whole ranking but its plainly negative tail: its average
# precision) and at the highest threshold whose recall is still at least 0.95
# (found by bisection over the scores of the detections at the low threshold,
# recall falling as the threshold rises), and draws the scenes at that threshold
# into $1/pictures-*.
evaluate() {
  local model=$1 set scale line scores count low high middle threshold
  for set in one three one-160 three-160; do
    [[ $set == one* ]] && scale=1 || scale=$scales
    line=$(figures "$model" "$scale" "$low_threshold" "$set")
    printf '%-8s %6s %-8s %-11s %24s %9s %9s %9s\n' "$(basename "$model")" \
      "$(cat "$model/rounds-used")" "$set" "$scale" "$low_threshold" $line
    mapfile -t scores < <(tail -n +2 "$model/detections-$set.csv" | awk -F, '{print $NF}' |
      sort -g -u)
    count=${#scores[@]}
    threshold=$low_threshold
    if awk -v r="$(cut -d' ' -f2 <<< "$line")" 'BEGIN { exit !(r >= 0.95) }' && ((count > 0)); then
      low=0 high=$((count - 1))
      while ((low < high)); do
        middle=$(((low + high + 1) / 2))
        line=$(figures "$model" "$scale" "${scores[middle]}" "$set")
        if awk -v r="$(cut -d' ' -f2 <<< "$line")" 'BEGIN { exit !(r >= 0.95) }'; then
          low=$middle
        else
          high=$((middle - 1))
        fi
      done
      threshold=${scores[low]}
    fi
    if [[ $set == *-160 ]]; then
      line=$(figures "$model" "$scale" "$threshold" "$set")
    else
      line=$(figures "$model" "$scale" "$threshold" "$set" --picture-dir "$model/pictures-$set")
    fi
    printf '%-8s %6s %-8s %-11s %24s %9s %9s %9s\n' "$(basename "$model")" \
      "$(cat "$model/rounds-used")" "$set" "$scale" "$threshold" $line
  done
}

echo "mining_loop: generating the scenes"
"$programs/make_samples" "$work/train" --scenes "$train_scenes" --scene-width "$train_width" \
  --scene-height "$train_height" --people "$train_people" --person-sizes 0.8,1,1.25 --seed 11 > /dev/null
if ((empty_scenes > 0)); then
  "$programs/make_samples" "$work/empty" --scenes "$empty_scenes" --scene-width 1280 \
    --scene-height 720 --people 0 --seed 13 > /dev/null
fi
# The scenes that choose each model's round count, of the held-out kind.
if [[ $round_choice == validation ]]; then
  "$programs/make_samples" "$work/validation" --scenes "$validation_scenes" --scene-width 1280 \
    --scene-height 720 --people 8 --seed 23 > /dev/null
fi
# Held out, as the detector's figures are measured: people of one size found at
# one scale, and people of three sizes found at three scales.
"$programs/make_samples" "$work/heldout-one" --scenes 10 --scene-width 1280 \
  --scene-height 720 --people 8 --seed 77 > /dev/null
"$programs/make_samples" "$work/heldout-three" --scenes 10 --scene-width 1280 \
  --scene-height 720 --people 8 --person-sizes 0.8,1,1.25 --seed 78 > /dev/null
# The same kinds, 160 scenes each (1280 people), whose figures move little with a
# few weak people.
"$programs/make_samples" "$work/heldout-one-160" --scenes 160 --scene-width 1280 \
  --scene-height 720 --people 8 --seed 571 > /dev/null
"$programs/make_samples" "$work/heldout-three-160" --scenes 160 --scene-width 1280 \
  --scene-height 720 --people 8 --person-sizes 0.8,1,1.25 --seed 572 > /dev/null

start=$(date +%s)
"$programs/cut_samples" "$work/set" --truth "$work/train/truth.csv" --mirror --jitter "$jitter" \
  --negatives "$negatives" --negative-sizes "$negative_sizes" --near-negatives "$near" --seed 1 "$work/train"/scene_*.pgm
train "$work/model-0"
trained=$(date +%s)
evaluations=$(evaluate "$work/model-0")
evaluated=$(($(date +%s) - trained))
for ((k = 1; k <= mining_rounds; k++)); do
  "$programs/mine_negatives" "$work/set" --model "$work/model-$((k - 1))" \
    --rounds "$(cat "$work/model-$((k - 1))/rounds-used")" \
    --truth "$work/train/truth.csv" --scales "$mine_scales" --max-count "$mined" \
    --threshold "$mine_threshold" --nms "$mine_nms" --step "$mine_step" \
    --threads "$threads" "$work/train"/scene_*.pgm | tail -n 2
  if ((empty_scenes > 0)); then
    "$programs/mine_negatives" "$work/set" --model "$work/model-$((k - 1))" \
      --rounds "$(cat "$work/model-$((k - 1))/rounds-used")" \
      --no-people --scales "$mine_scales" --max-count "$empty_mined" \
      --threshold "$mine_threshold" --nms "$mine_nms" --step "$mine_step" \
      --threads "$threads" "$work/empty"/scene_*.pgm | tail -n 2
  fi
  train "$work/model-$k"
  trained=$(date +%s)
  evaluations+=$'\n'$(evaluate "$work/model-$k")
  evaluated=$((evaluated + $(date +%s) - trained))
done
total=$(($(date +%s) - start))

echo
printf '%-8s %6s %-8s %-11s %24s %9s %9s %9s\n' model rounds held-out scales threshold precision \
  recall AP
echo "$evaluations"
echo
echo "mining_loop: from annotated scenes to the final model in $((total - evaluated)) s" \
  "($evaluated s more for the held-out figures); load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "mining_loop: pictures in $work/model-*/pictures-*"
