#include "boost/boost_trainer.h"

#include "boost/weak_search.h"
#include "boost/weight_update.h"

namespace trainer {

BoostTrainer::BoostTrainer(int positiveCount, const BinStore& store, int threads,
                           const RoundExchange& exchange)
    : positiveCount_(positiveCount),
      threads_(threads),
      exchange_(exchange),
      store_(store),
      weights_(store.sampleCount()),
      scores_(store.sampleCount()),
      column_(store.sampleCount()) {
  const int sampleCount = store.sampleCount();
  const double positiveWeight = 0.5 / positiveCount;
  const double negativeWeight = 0.5 / (sampleCount - positiveCount);
  for (int i = 0; i < sampleCount; ++i) {
    weights_[i] = i < positiveCount ? positiveWeight : negativeWeight;
  }
}

std::span<const std::uint8_t> BoostTrainer::Column(int feature) {
  // The column of the last round stays: a feature chosen again is neither read
  // nor shared again.
  if (feature != columnFeature_) {
    if (exchange_.Holds(feature)) store_.ReadColumn(exchange_.LocalFeature(feature), column_);
    exchange_.shareColumn(feature, column_);
    columnFeature_ = feature;
  }
  return column_;
}

RoundFinding BoostTrainer::RunRound() {
  WeakChoice choice = SearchWeakClassifier(store_, weights_, positiveCount_, threads_);
  // A search without a candidate answers feature 0 of its own range.
  if (choice.criterion < kStartCriterion) choice.feature = exchange_.GlobalFeature(choice.feature);
  choice = exchange_.pickWinner(choice);
  RoundFinding found{.feature = choice.feature, .histogram = {}, .overlap = 0.0, .detected = {}};
  // The winner's histograms are rebuilt rather than kept by the search: the
  // weights have not changed, so they are the very values the search scored.
  const std::span<const std::uint8_t> bins = Column(found.feature);
  BuildClassHistograms(bins, weights_, positiveCount_, found.histogram);
  found.overlap = Overlap(found.histogram);
  UpdateWeights(bins, found.histogram, positiveCount_, weights_, threads_);
  scores_.AddRound(bins, found.histogram, threads_);
  found.detected = scores_.Count(positiveCount_, threads_);
  return found;
}

}  // namespace trainer
