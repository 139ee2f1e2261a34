// The literal features of a sample set too large to hold as doubles (10 GiB
// for the product's set): the files are read once, in order, and each sample's
// label image (16-bit labels, 186 MB for the product's set) and the literal bin
// of each of its features (two to a byte, 685 MB) are kept, the features
// themselves dropped once binned. A selection accumulates every feature's class
// histograms from those bins sample by sample, in sample order, exactly as
// LiteralBuildClassHistograms does; a column is computed literally from the
// kept image. The results are bit for bit those of the rows held in memory, so
// every round after the first costs no pass over the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference/literal_trainer.h"

namespace trainer {

class PackedLiteralFeatures : public LiteralFeatures {
 public:
  // Reads the set. Precondition: the set under sampleRoot is complete and well formed.
  PackedLiteralFeatures(const std::string& sampleRoot, int positiveCount, int negativeCount);

  LiteralSelection Select(const std::vector<double>& weights) override;
  std::vector<double> Column(int feature) override;

 private:
  int Bin(int sample, int feature) const;
  LabelImage Image(int sample) const;

  int positiveCount_;
  int sampleCount_;
  std::vector<std::int16_t> labels_;  // kPixelCount per sample
  std::vector<std::uint8_t> bins_;    // kRowBytes per sample, feature f in byte f / 2
};

}  // namespace trainer
