// The booster: holds the sample weights and the training-set scores of the
// classifier built so far, and runs the boosting rounds over the bin store one
// at a time. It writes and prints nothing: each round's finding goes back to the
// caller, which records it in the model and reports it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bins/bin_store.h"
#include "boost/class_histograms.h"
#include "boost/round_exchange.h"
#include "boost/training_scores.h"

namespace trainer {

// What a round found and what the classifier with it does on the training set.
struct RoundFinding {
  std::int32_t feature;  // global index
  // The feature's class histograms under the round's weights, which are the
  // round's look-up table, and their overlap (half the search's criterion).
  ClassHistogram histogram;
  double overlap;
  // The training samples of each class that the rounds so far, this one
  // included, detect.
  DetectionCounts detected;
};

class BoostTrainer {
 public:
  // threads >= 1 bounds every parallel stage. The store holds the exchange's
  // features of every sample, positives first, and the trainer runs its rounds
  // together with the exchange's other processes (if any). Preconditions: store
  // and exchange outlive the trainer; 0 < positiveCount < store.sampleCount();
  // store has exchange.features.count features, all stored before the first round.
  BoostTrainer(int positiveCount, const BinStore& store, int threads,
               const RoundExchange& exchange);

  // Runs the next round: the search, the weight update and the training-set
  // scores. Collective: every process of the exchange calls it as often.
  RoundFinding RunRound();

 private:
  std::span<const std::uint8_t> Column(int feature);

  int positiveCount_;
  int threads_;
  const RoundExchange& exchange_;
  const BinStore& store_;
  std::vector<double> weights_;
  TrainingScores scores_;
  std::vector<std::uint8_t> column_;  // the bins of feature columnFeature_
  int columnFeature_ = -1;
};

}  // namespace trainer
