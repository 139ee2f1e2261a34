// A contiguous range of feature indices: the features a process computes,
// stores and searches when the training is split over several processes (then
// it starts on a tile boundary of the bin store, see TileShare).
#pragma once

namespace trainer {

struct FeatureRange {
  int first;
  int count;
};

}  // namespace trainer
