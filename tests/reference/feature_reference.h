// The feature stages written plainly and slowly from their definitions: the
// label bin rule, the block layout by enumeration, the per-pixel integral
// histogram and the pair loop. The product code must match these bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/types.h"
#include "features/block_layout.h"

namespace trainer {

// Precondition: -10 <= label <= 260.
int LiteralLabelBin(std::int32_t label);

// Every block, enumerated side by side, top by top, left by left.
std::vector<Block> LiteralBlockLayout();

// Precondition: every label lies in -10 .. 260.
std::vector<BlockHistogram> LiteralBlockHistograms(const LabelImage& image);

// Precondition: histograms.size() == kBlockCount, out.size() == kFeatureCount.
void LiteralPairFeatures(const std::vector<BlockHistogram>& histograms, std::span<double> out);

}  // namespace trainer
