#include "boost/boost_trainer.h"

#include <cstdio>
#include <string>

#include "boost/class_histograms.h"
#include "boost/weak_search.h"
#include "boost/weight_update.h"
#include "common/messages.h"
#include "model/output_file.h"

namespace trainer {

BoostTrainer::BoostTrainer(TrainingSizes sizes, const BinStore& store, Console& console,
                           int threads, const RoundExchange& exchange)
    : sizes_(sizes),
      console_(console),
      threads_(threads),
      exchange_(exchange),
      store_(store),
      weights_(sizes.sampleCount()),
      lookupTables_(sizes.rounds),
      selectedFeatures_(sizes.rounds),
      scores_(sizes.sampleCount()),
      column_(sizes.sampleCount()) {}

std::span<const std::uint8_t> BoostTrainer::Column(int feature) {
  // A round reads the chosen feature's bins three times: rebuild, update, scores.
  if (feature != columnFeature_) {
    if (exchange_.Holds(feature)) store_.ReadColumn(exchange_.LocalFeature(feature), column_);
    exchange_.shareColumn(feature, column_);
    columnFeature_ = feature;
  }
  return column_;
}

void BoostTrainer::BuildClassHistograms(int feature, ClassHistogram& histogram) {
  trainer::BuildClassHistograms(Column(feature), weights_, sizes_.positiveCount, histogram);
}

BoostTrainer::RoundFinding BoostTrainer::SelectWeakClassifier() {
  WeakChoice choice = SearchWeakClassifier(store_, weights_, sizes_.positiveCount, threads_);
  // A search without a candidate answers feature 0 of its own range.
  if (choice.criterion < kStartCriterion) choice.feature = exchange_.GlobalFeature(choice.feature);
  choice = exchange_.pickWinner(choice);
  // The winner's histograms are rebuilt rather than kept by the search: the
  // weights have not changed, so they are the very values the search scored.
  RoundFinding found{.feature = choice.feature, .histogram = {}, .overlap = 0.0};
  BuildClassHistograms(found.feature, found.histogram);
  found.overlap = Overlap(found.histogram);
  return found;
}

void BoostTrainer::UpdateWeights(const RoundFinding& found) {
  trainer::UpdateWeights(Column(found.feature), found.histogram, sizes_.positiveCount, weights_,
                         threads_);
}

bool BoostTrainer::WriteLookupTable(const ClassHistogram& histogram, int round) {
  if (!exchange_.writesFiles) return true;
  char name[32];
  std::snprintf(name, sizeof name, kLutFileName, round);
  const std::string path = std::string(kLutDirectory) + name;
  std::string text;
  for (int b = 0; b < kFeatureBins; ++b) {
    char line[96];
    std::snprintf(line, sizeof line, kLutLine, b, histogram.bins[b].pos, histogram.bins[b].neg);
    text += line;
  }
  return Succeeded(ReplaceFile(path, text), path, kLutOpenFailed);
}

bool BoostTrainer::AppendModelLine(const char* path, const char* line) {
  if (!exchange_.writesFiles) return true;
  return Succeeded(AppendToFile(path, line), path, kModelOpenFailed);
}

bool BoostTrainer::Succeeded(const FileOutcome& outcome, const std::string& path,
                             const char* message) {
  if (outcome.ok()) return true;
  console_.Print(message);
  // The fixed message names no file; the second line says which file failed, at
  // which step and why.
  console_.Print(DescribeFailure(path, outcome) + "\n");
  return false;
}

bool BoostTrainer::RecordRound(const RoundFinding& found, int round) {
  char featureLine[32];
  char valueLine[64];
  std::snprintf(featureLine, sizeof featureLine, kFeatureLine, found.feature);
  std::snprintf(valueLine, sizeof valueLine, kOverlapLine, found.overlap);
  if (!AppendModelLine(kBoostFile, featureLine)) return false;
  if (!AppendModelLine(kEvaluatedValueFile, valueLine)) return false;
  selectedFeatures_[round] = found.feature;
  lookupTables_[round] = found.histogram;
  return true;
}

bool BoostTrainer::Continues(bool ok) const {
  // Only the process that writes files can fail; the others learn its outcome
  // so that all of them stop after the same round.
  return exchange_.firstSucceeded(ok);
}

void BoostTrainer::EvaluateTrainingSet(int round) {
  scores_.AddRound(Column(selectedFeatures_[round]), lookupTables_[round], threads_);
  const DetectionCounts counts = scores_.Count(sizes_.positiveCount, threads_);
  console_.Printf(kRatesReport, counts.truePositives / static_cast<double>(sizes_.positiveCount),
                  counts.falsePositives / static_cast<double>(sizes_.negativeCount));
}

int BoostTrainer::Train() {
  const double positiveWeight = 0.5 / sizes_.positiveCount;
  const double negativeWeight = 0.5 / sizes_.negativeCount;
  for (int i = 0; i < sizes_.sampleCount(); ++i) {
    weights_[i] = i < sizes_.positiveCount ? positiveWeight : negativeWeight;
  }
  for (int round = 0; round < sizes_.rounds; ++round) {
    console_.Printf(kRoundLine, round + 1);
    // A console on a pipe shows each round as it starts and as it ends, never
    // holding output back while a search runs.
    console_.Flush();
    const RoundFinding found = SelectWeakClassifier();
    if (!Continues(WriteLookupTable(found.histogram, round))) return 1;
    UpdateWeights(found);
    if (!Continues(RecordRound(found, round))) return 1;
    EvaluateTrainingSet(round);
    console_.Flush();
  }
  return 0;
}

}  // namespace trainer
