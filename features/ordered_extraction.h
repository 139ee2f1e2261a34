// Features of a sequence of samples, read one batch ahead. Worker threads
// read the samples of one batch (parsing sample files, or taking windows held in
// memory) while they compute the features of the batch before it; in between,
// the calling thread takes the read results strictly in sample order and lays
// each sample's pixels over one label image carried through the whole sequence
// (a pixel a sample does not set keeps the label earlier samples gave it,
// starting at 0). So everything the caller does in order -- with each result,
// and after each batch -- is what a one-by-one run would do, and the features
// do not depend on the number of threads nor on where the labels came from.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <utility>

#include "common/status.h"
#include "features/feature_range.h"
#include "samples/sample_reader.h"

namespace trainer {

// Where the samples' labels come from.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills update with the pixels sample `sample` sets; a failure leaves it
  // setting none. Called on worker threads, several at a time, each with a
  // reader of its own for a source that reads files.
  virtual Status Read(int sample, SampleReader& reader, SampleUpdate& update) const = 0;
};

// Sample i is the file path(i).
class SampleFileSource : public SampleSource {
 public:
  // path is called on worker threads, several at a time.
  explicit SampleFileSource(std::function<std::string(int sample)> path) : path_(std::move(path)) {}
  Status Read(int sample, SampleReader& reader, SampleUpdate& update) const override;

 private:
  std::function<std::string(int sample)> path_;
};

struct OrderedExtraction {
  int sampleCount;
  const SampleSource& source;
  // The features computed for every sample.
  FeatureRange features;
  int threads;

  // Called on the calling thread for samples 0, 1, ... in turn with the result
  // of reading the sample, before its pixels are laid over the image.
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
