// The whole training job written plainly from its definition, on doubles and
// with the C library's own text routines, for small training sets: what the
// trainer must print and write, byte for byte.
#pragma once

#include <map>
#include <string>

struct LiteralRun {
  std::string console;                       // everything after the pause's key press included
  std::map<std::string, std::string> files;  // relative path -> content
};

// Reads the sample set under sampleRoot (which must be complete and well formed)
// and runs every round.
LiteralRun RunLiteralTraining(const std::string& sampleRoot, int positiveCount, int negativeCount,
                              int rounds);
