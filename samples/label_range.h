// The labels a sample's pixel may hold: 0 .. 255 as images give them, and a
// margin on either side that still falls into the outermost label bins. A file
// with any other label is malformed. (features/label_bin.h checks that this is
// exactly the range its bin rule maps into its bins.)
#pragma once

#include <cstdint>

namespace trainer {

inline constexpr std::int32_t kLowestBinnedLabel = -10;
inline constexpr std::int32_t kHighestBinnedLabel = 260;

}  // namespace trainer
