// The booster: reads the training set as feature bins, holds the sample weights
// and the model built so far, and runs the boosting rounds with their console
// report, LUT files and model files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bins/bin_store.h"
#include "boost/class_histograms.h"
#include "boost/round_exchange.h"
#include "boost/training_scores.h"
#include "common/console.h"
#include "common/types.h"
#include "model/model_layout.h"
#include "model/output_file.h"

namespace trainer {

class BoostTrainer {
 public:
  // threads >= 1 bounds every parallel stage. The store holds the exchange's
  // features of every sample, and the trainer runs its rounds together with the
  // exchange's other processes (if any). Preconditions: store and exchange
  // outlive the trainer; store has sizes.sampleCount() samples and
  // exchange.features.count features, all stored before Train.
  BoostTrainer(TrainingSizes sizes, const BinStore& store, Console& console, int threads,
               const RoundExchange& exchange);

  // Runs every round. Returns the exit status: 0 after the last round, 1 when an
  // output file could not be written (the reason is already on the console).
  int Train();

 private:
  // What a round's selection found.
  struct RoundFinding {
    int feature;  // global index
    // The chosen feature's class histograms and their overlap (half the criterion).
    ClassHistogram histogram;
    double overlap;
  };

  // The stages of a round, in the order Train calls them.
  RoundFinding SelectWeakClassifier();
  [[nodiscard]] bool WriteLookupTable(const ClassHistogram& histogram, int round);
  void UpdateWeights(const RoundFinding& found);
  [[nodiscard]] bool RecordRound(const RoundFinding& found, int round);
  void EvaluateTrainingSet(int round);

  void BuildClassHistograms(int feature, ClassHistogram& histogram);
  [[nodiscard]] bool AppendModelLine(const char* path, const char* line);
  // Reports a failed output file on the console under the given message.
  [[nodiscard]] bool Succeeded(const FileOutcome& outcome, const std::string& path,
                               const char* message);
  std::span<const std::uint8_t> Column(int feature);
  // Whether every process may go on after a step that wrote files.
  [[nodiscard]] bool Continues(bool ok) const;

  TrainingSizes sizes_;
  Console& console_;
  int threads_;
  const RoundExchange& exchange_;
  const BinStore& store_;
  std::vector<double> weights_;
  std::vector<LookupTable> lookupTables_;
  std::vector<std::int32_t> selectedFeatures_;
  TrainingScores scores_;
  std::vector<std::uint8_t> column_;  // the bins of feature columnFeature_
  int columnFeature_ = -1;
};

}  // namespace trainer
