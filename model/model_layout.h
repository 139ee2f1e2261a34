// Where a training run leaves its model and how each of its lines is written:
// the one definition that the trainer's writer and the programs' reader share.
// Paths are relative to the run's working directory; every line ends in CR LF.
#pragma once

#include <filesystem>

namespace trainer {

// The trainer's names for its files, as its messages print them.
inline constexpr char kLutDirectory[] = ".OUTPUT/LUT/";
inline constexpr char kBoostFile[] = "./OUTPUT/boost.dat";
inline constexpr char kEvaluatedValueFile[] = "./OUTPUT/EvaluatedValue.dat";

// Round r's look-up table is kLutDirectory followed by this name of r.
inline constexpr char kLutFileName[] = "f_%07d.dat";
// A LUT file has one line per bin: the bin, its positive and its negative share.
inline constexpr char kLutLine[] = "%d %f %f\r\n";
// boost.dat has one line per round: the round's feature index.
inline constexpr char kFeatureLine[] = "%4d\r\n";
// EvaluatedValue.dat has one line per round: the round's overlap.
inline constexpr char kOverlapLine[] = "%f\r\n";

// The same files under a working directory, as a program reading a model names
// them. Precondition for the table: 0 <= round < 10^7.
std::filesystem::path BoostFilePath(const std::filesystem::path& workDir);
std::filesystem::path EvaluatedValuePath(const std::filesystem::path& workDir);
std::filesystem::path LookupTablePath(const std::filesystem::path& workDir, int round);

}  // namespace trainer
