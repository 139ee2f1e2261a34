// The whole training job: lock the working directory, prepare the store, extract
// every sample's features, pause for a key, train. Returns the process exit
// status (1 at once, having said so, when another trainer uses the directory).
#pragma once

#include <string>

#include "boost/round_exchange.h"
#include "common/console.h"
#include "driver/training_sizes.h"

namespace trainer {

struct RunConfig {
  std::string sampleRoot;  // absolute, ending in '/'
  TrainingSizes sizes;
};

// The exchange says whether this process trains alone or is one of several that
// split the features between them; console is where this process reports.
int RunTraining(const RunConfig& config, Console& console, const RoundExchange& exchange);

}  // namespace trainer
