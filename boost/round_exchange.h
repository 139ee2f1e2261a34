// What the rounds need from the other processes when the features are split over
// several of them, each holding a contiguous range of whole tiles. Every process
// runs the same rounds in lock step and keeps identical weights; only the first
// writes files. A process that trains alone has an exchange too, one that shares
// nothing (SingleProcessExchange).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "boost/weak_choice.h"
#include "features/feature_range.h"

namespace trainer {

// Share `part` (0 .. parts - 1) of featureCount features when whole tiles of
// tileFeatures are dealt out contiguously, as evenly as their number allows.
// Precondition: 0 <= part < parts; featureCount, tileFeatures >= 1.
FeatureRange TileShare(int part, int parts, int featureCount, int tileFeatures);

// Every call is collective: all processes make the same calls in the same order.
struct RoundExchange {
  // This process's features.
  FeatureRange features;
  // Whether this process writes the LUT and model files (and says so on its console).
  bool writesFiles;
  // From each process's best candidate (a global feature index, or {0, 1000.0}
  // when it has none), the one with the least criterion and among equal criteria
  // the lowest index.
  std::function<WeakChoice(WeakChoice candidate)> pickWinner;
  // column holds the bins of `feature` on the process that owns it; on return it
  // holds them everywhere.
  std::function<void(int feature, std::span<std::uint8_t> column)> shareColumn;
  // The first process's `ok`, for all of them.
  std::function<bool(bool ok)> firstSucceeded;
  // Whether `ok` held on every process.
  std::function<bool(bool ok)> allSucceeded;

  // The global index of this process's feature `local` (0 .. features.count - 1).
  int GlobalFeature(int local) const { return features.first + local; }
  // Whether this process holds the global feature.
  bool Holds(int global) const {
    return global >= features.first && global < features.first + features.count;
  }
  // The index within this process's features. Precondition: Holds(global).
  int LocalFeature(int global) const { return global - features.first; }
};

// The exchange of a process that trains alone: it holds every feature, writes
// the files, and every collective answers with its own value.
RoundExchange SingleProcessExchange();

}  // namespace trainer
