// Features of a sequence of sample files, read one batch ahead. Worker threads
// read and parse the files of one batch while they compute the features of the
// batch before it; in between, the calling thread takes the read results
// strictly in file order and lays each file's pixels over one label image carried
// through the whole sequence (a pixel a file does not list keeps the label earlier
// files gave it, starting at 0). So everything the caller does in order -- with
// each result, and after each batch -- is what a one-by-one run would do, and
// the features do not depend on the number of threads.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "common/status.h"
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

  // Called on the calling thread for samples 0, 1, ... in turn with the result
  // of reading the sample's file, before its pixels are laid over the image.
  // Returning a failure stops the run: the sample and every later one are never
  // consumed, and no later result is taken.
  std::function<Status(int sample, const Status& read)> take;
  // Called on worker threads, several at a time and in any order, once for each
  // sample with its features (valid during the call only).
  std::function<void(int sample, std::span<const double> features)> consume;
  // Called on the calling thread after each step (one batch read and its results
  // taken while the batch before it is consumed), before the next step begins,
  // and once more when the last batch has been consumed; may be empty.
  std::function<void()> afterBatch = {};
};

// Returns the failure with which take stopped the run, or success once every
// sample is consumed.
// Precondition: sampleCount >= 0; threads >= 1; features lies within 0 .. kFeatureCount.
Status ExtractInFileOrder(const OrderedExtraction& run);

}  // namespace trainer
