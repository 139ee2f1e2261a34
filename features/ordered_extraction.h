// Features of a sequence of sample files, read one batch ahead. Worker threads
// read and parse the files of one batch while they compute the features of the
// batch before it; in between, the calling thread takes the read outcomes
// strictly in file order and lays each file's pixels over one label image carried
// through the whole sequence (a pixel a file does not list keeps the label earlier
// files gave it, starting at 0). So everything the caller does in order -- with
// each outcome, and after each batch -- is what a one-by-one run would do, and
// the features do not depend on the number of threads.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "features/feature_range.h"
#include "samples/sample_reader.h"

namespace trainer {

struct OrderedExtraction {
  int sampleCount;
  // Sample i's file. Called on worker threads, several at a time.
  std::function<std::string(int sample)> path;
  // The features computed for every sample.
  FeatureRange features;
  int threads;

  // Called on the calling thread for samples 0, 1, ... in turn, before the
  // sample's pixels are laid over the image. Returning false stops the run: the
  // sample and every later one are never consumed, and no later outcome is taken.
  std::function<bool(int sample, const ReadOutcome& outcome)> take;
  // Called on worker threads, several at a time and in any order, once for each
  // sample with its features (valid during the call only).
  std::function<void(int sample, std::span<const double> features)> consume;
  // Called on the calling thread after each step (one batch read and its outcomes
  // taken while the batch before it is consumed), before the next step begins,
  // and once more when the last batch has been consumed; may be empty.
  std::function<void()> afterBatch = {};
};

// Returns false when take stopped the run, true once every sample is consumed.
// Precondition: sampleCount >= 0; threads >= 1; features lies within 0 .. kFeatureCount.
[[nodiscard]] bool ExtractInFileOrder(const OrderedExtraction& run);

}  // namespace trainer
