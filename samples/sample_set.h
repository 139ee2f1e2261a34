// The files of a sample set, in the order they are read: the positives, then
// the negatives, each directory's f_0000000.dat, f_0000001.dat, ... up to the
// first number that has no directory entry (a link counts, wherever it leads),
// the names the training set uses.
#pragma once

#include <filesystem>
#include <vector>

#include "common/status.h"
#include "samples/sample_layout.h"

namespace trainer {

struct SampleSet {
  std::vector<std::filesystem::path> positives;
  std::vector<std::filesystem::path> negatives;
};

// Adds the numbered files of one directory to the given class. Fails, naming the
// directory, when it is not one, or naming the path whose entry cannot be looked at.
Status AddSampleDirectory(const std::filesystem::path& directory, bool positive, SampleSet& set);

// A root laid out like the training set: root/BoostingData/posDat_64x128/ and
// root/BoostingData/negDat_64x128/.
Status AddTrainingLayout(const std::filesystem::path& root, SampleSet& set);

// The numbers of every file in the directory named "f_%07d.dat", ascending;
// empty when the directory cannot be listed.
std::vector<int> SampleFileNumbers(const std::filesystem::path& directory);

}  // namespace trainer
