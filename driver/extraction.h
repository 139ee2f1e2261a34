// Feature extraction for the whole training set. Files are read and parsed
// ahead by worker threads, but each file's pixels are laid over the label image
// strictly in file order (pixels a file does not list keep the labels earlier
// files gave them), and the observer is told exactly the sequence of a
// one-by-one run: each sample before it is taken, and nothing of the samples
// after a bad file.
#pragma once

#include <string>

#include "bins/bin_store.h"
#include "common/status.h"
#include "driver/run_observer.h"
#include "driver/training_sizes.h"
#include "features/feature_range.h"
#include "features/ordered_extraction.h"

namespace trainer {

struct ExtractionConfig {
  std::string sampleRoot;
  TrainingSizes sizes;
  // The features this process computes and stores (all of them unless the
  // training is split over several processes).
  FeatureRange features;
  int threads;
  // The samples, positives first, when they are not sampleRoot's files.
  const SampleSource* samples = nullptr;
};

// Makes every sample's share of the store ready, telling the observer before
// each sample and after the last.
void PrepareBinStore(BinStore& store, RunObserver& observer);

// Stores every sample's features in store, telling the observer before each
// sample and after each batch. Fails for the first sample file that cannot be read or
// is malformed, with the reader's message (the path, then what is wrong),
// telling nothing of it: the caller reports it straight after that file's
// ExtractingSample.
// Precondition: store has config.sizes.sampleCount() samples and config.features.count
// features.
Status ExtractTrainingSet(const ExtractionConfig& config, RunObserver& observer, BinStore& store);

}  // namespace trainer
