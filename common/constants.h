// Sizes fixed by the window geometry and the model's shape. These never change
// between builds; the training-set sizes do, and are set at configure time
// (POSITIVE_COUNT, NEGATIVE_COUNT, ROUND_COUNT in the top CMakeLists.txt).
#pragma once

namespace trainer {

inline constexpr int kImageWidth = 64;
inline constexpr int kImageHeight = 128;
inline constexpr int kPixelCount = kImageWidth * kImageHeight;
inline constexpr int kLabelBins = 25;
inline constexpr int kBlockCount = 492;
inline constexpr int kFeatureCount = kBlockCount * (kBlockCount - 1) / 2;  // 120786
inline constexpr int kFeatureBins = 16;

}  // namespace trainer
