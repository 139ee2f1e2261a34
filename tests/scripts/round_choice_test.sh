#!/usr/bin/env bash
# The mining loop's round rules: where a model locks onto one feature, and the
# last round of the best training rates in both trainers' consoles.
#   round_choice_test.sh <path of scripts/round_choice.sh>
set -euo pipefail
source "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
expect() {  # what got expected
  if [[ $2 != "$3" ]]; then
    echo "$1: got '$2', expected '$3'"
    failures=$((failures + 1))
  fi
}

# boost.dat's feature column (CR LF lines, as the trainer writes them) -> rounds.
while read -r features expected; do
  tr ',' '\n' <<< "$features" | sed 's/$/\r/' > "$scratch/boost.dat"
  expect "unlocked_rounds $features" "$(unlocked_rounds "$scratch/boost.dat")" "$expected"
done << 'CASES'
5,9,5,9,5,9 6
4,8,8,1,8,8,8,2 4
3,3,3,3 1
1,2,7,7,7,7,7,7 2
6,6,2,2,9,9 6
CASES

# The run-time trainer's words: the rates are best in round 2 and again in 4.
printf '%s\n' 'ラウンド 1 / 5: 真陽性率 0.900000, 偽陽性率 0.100000' \
  'ラウンド 2 / 5: 真陽性率 0.950000, 偽陽性率 0.050000' \
  'ラウンド 3 / 5: 真陽性率 0.990000, 偽陽性率 0.200000' \
  'ラウンド 4 / 5: 真陽性率 0.950000, 偽陽性率 0.050000' \
  'ラウンド 5 / 5: 真陽性率 0.500000, 偽陽性率 0.400000' > "$scratch/runtime.log"
expect "best_round, run-time trainer" "$(best_round "$scratch/runtime.log")" 4
# The trainer's own words, CR LF lines: best in round 2.
printf 'Round : %d\r\nTure positive : pr%s\r\nFalse positive fpr%s\r\n' \
  1 0.900000 0.100000 2 0.990000 0.010000 3 0.980000 0.020000 > "$scratch/trainer.log"
expect "best_round, trainer" "$(best_round "$scratch/trainer.log")" 2
((failures == 0))
