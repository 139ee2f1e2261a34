// How a sample set lies on disk, the one place its names are defined: under a
// root, BoostingData/posDat_64x128/ holds the positives and
// BoostingData/negDat_64x128/ the negatives, each class's files numbered
// f_0000000.dat, f_0000001.dat, ... in the order they are read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trainer {

inline constexpr char kSampleDataDirectory[] = "BoostingData";
inline constexpr char kPositiveDirectory[] = "posDat_64x128";
inline constexpr char kNegativeDirectory[] = "negDat_64x128";

// The class directory under root.
std::filesystem::path ClassDirectory(const std::filesystem::path& root, bool positive);

// The file of sample `number` in a class directory. Precondition: 0 <= number < 10^7.
std::filesystem::path NumberedSamplePath(const std::filesystem::path& directory, int number);

// The training set's sample `sampleIndex`, the positives first: "<root>BoostingData/
// posDat_64x128/f_%07d.dat" for indices below positiveCount, ".../negDat_64x128/
// f_%07d.dat" with the index less positiveCount otherwise.
// Precondition: root ends in '/', 0 <= sampleIndex.
std::string SamplePath(std::string_view root, int sampleIndex, int positiveCount);

}  // namespace trainer
