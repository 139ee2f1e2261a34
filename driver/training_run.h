// The whole training job: prepare the store, extract every sample's features,
// pause for a key, train. Returns the process exit status.
#pragma once

#include <string>

#include "common/console.h"

struct RunConfig {
  std::string sampleRoot;  // absolute, ending in '/'
  int positiveCount;
  int negativeCount;
  int rounds;
};

int RunTraining(const RunConfig& config, Console& console);
