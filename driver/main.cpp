// The trainer's entry point. Every size and path is fixed when the program is
// built; command-line arguments and the environment change nothing.
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "common/console.h"
#include "driver/training_run.h"

int main() {
  Console console(STDOUT_FILENO);
  const RunConfig config{TRAINER_SAMPLE_ROOT, TRAINER_POSITIVE_COUNT, TRAINER_NEGATIVE_COUNT,
                         TRAINER_ROUNDS};
  try {
    return RunTraining(config, console);
  } catch (const std::bad_alloc&) {
    // Not a result the run can report as a status of its own: end abnormally.
    console.Print("Out of memory\n");
    console.Flush();
    std::abort();
  }
}
