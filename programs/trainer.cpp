// The trainer's entry point. Every size and path is fixed when the program is
// built; command-line arguments and the environment change nothing.
#include <unistd.h>

#include "common/console.h"
#include "driver/run_guard.h"
#include "driver/training_run.h"

int main() {
  Console console(STDOUT_FILENO);
  GuardTheRun(console);
  const RunConfig config{TRAINER_SAMPLE_ROOT, TRAINER_POSITIVE_COUNT, TRAINER_NEGATIVE_COUNT,
                         TRAINER_ROUNDS};
  const int status = RunTraining(config, console);
  console.Flush();
  ChooseExit();
  return status;
}
