// The literal features of a sample set too large to hold as doubles (10 GiB
// for the product's set): every request makes one pass over the sample files
// in order, computing each sample's features literally and dropping them once
// used. A selection accumulates every feature's class histograms sample by
// sample, in sample order, exactly as LiteralBuildClassHistograms does; the
// results are bit for bit those of the rows held in memory.
#pragma once

#include <string>
#include <vector>

#include "reference/literal_trainer.h"

namespace trainer {

class StreamedLiteralFeatures : public LiteralFeatures {
 public:
  // Precondition: the set under sampleRoot is complete and well formed.
  StreamedLiteralFeatures(std::string sampleRoot, int positiveCount, int negativeCount);

  LiteralSelection Select(const std::vector<double>& weights) override;
  std::vector<double> Column(int feature) override;

 private:
  // Reads the files in order and hands each batch of consecutive samples,
  // starting at `first`, to use; the labels carry over from file to file.
  template <class Use>
  void ForEachBatch(Use use);

  std::string sampleRoot_;
  int positiveCount_;
  int sampleCount_;
};

}  // namespace trainer
