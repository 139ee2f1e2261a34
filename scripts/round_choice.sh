# The rules by which scripts/mining_loop.sh chooses how many of a model's rounds
# it uses; sourced, it defines two functions and runs nothing.

# The last round whose training rates are the best of the run (true-positive
# rate less false-positive rate), read from the console in $1, in either
# trainer's words. On sets it separates completely the trainer's rounds can
# degenerate later (the rates fall and stay low), so the model is used up to
# that round.
best_round() {
  LC_ALL=C awk '
    / \/ [0-9]+: / { round = $2; tpr = $6 + 0; fpr = $8 + 0; seen = 1 }
    /^Round : / { round = $3 }
    /^Ture positive : pr/ { tpr = substr($4, 3) + 0 }
    /^False positive fpr/ { fpr = substr($3, 4) + 0; seen = 1 }
    seen { seen = 0; if (tpr - fpr >= best) { best = tpr - fpr; chosen = round } }
    END { print chosen }' < <(tr '\r' '\n' < "$1")
}

# The rounds of a model before the trainer locks onto one feature, from its
# boost.dat in $1: one less than the first round whose feature is chosen again
# in the next two rounds (at least 1), or all of them. From such a round on the
# same table is added round after round and the model degrades, also where the
# training rates stay perfect (a set separated early).
unlocked_rounds() {
  tr -d '\r' < "$1" | awk '
    { feature[NR] = $1 }
    END {
      for (r = 1; r + 2 <= NR; ++r) {
        if (feature[r] == feature[r + 1] && feature[r] == feature[r + 2]) {
          print (r > 1 ? r - 1 : 1)
          exit
        }
      }
      print NR
    }'
}
