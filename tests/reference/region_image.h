// Label images like segmentation output, for tests and benchmarks: each pixel
// takes the label of the nearest of a few random seeds, so many blocks are
// uniform or hold two or three labels.
#pragma once

#include <random>

#include "common/types.h"

namespace trainer {

LabelImage RegionImage(std::mt19937_64& random, int seedCount);

}  // namespace trainer
