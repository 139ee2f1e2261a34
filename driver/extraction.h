// Feature extraction for the whole training set. Files are read and parsed
// ahead by worker threads, but each file's pixels are laid over the label image
// strictly in file order (pixels a file does not list keep the labels earlier
// files gave them), and the console shows exactly the sequence of a one-by-one
// run: a progress line before each sample, and nothing of the samples after a
// bad file.
#pragma once

#include <string>

#include "bins/bin_store.h"
#include "common/console.h"
#include "common/status.h"
#include "driver/training_sizes.h"
#include "features/feature_range.h"

namespace trainer {

struct ExtractionConfig {
  std::string sampleRoot;
  TrainingSizes sizes;
  // The features this process computes and stores (all of them unless the
  // training is split over several processes).
  FeatureRange features;
  int threads;
};

// Makes every sample's share of the store ready, printing a progress line before
// each sample and a closing line after the last.
void PrepareBinStore(BinStore& store, Console& console);

// Stores every sample's features in store, printing a progress line before each
// sample. Fails for the first file that cannot be read or is malformed, with the
// reader's message (the path, then what is wrong), printing nothing of it: the
// caller reports it straight after the file's progress line, pauses and exits.
// Precondition: store has config.sizes.sampleCount() samples and config.features.count
// features.
Status ExtractTrainingSet(const ExtractionConfig& config, Console& console, BinStore& store);

}  // namespace trainer
