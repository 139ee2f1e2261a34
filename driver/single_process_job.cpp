// A trainer that runs alone: it shares nothing and talks to the user.
#include <unistd.h>

#include "driver/training_job.h"

namespace trainer {

TrainingJob JoinTrainingJob(int&, char**&) {
  return {SingleProcessExchange(), STDOUT_FILENO};
}

void LeaveTrainingJob() {}

}  // namespace trainer
