// The trainer's entry point, alone or as one process of an MPI job (mpirun -np P
// trainer), as the build chose. Every size and path is fixed when the program is
// built; command-line arguments and the environment change nothing. In a job,
// every process extracts and searches its own share of the features; process 0
// alone talks to the user and writes the files, so console, files and exit
// status are those of a single-process run.
#include "common/console.h"
#include "common/passive_waiting.h"
#include "driver/run_guard.h"
#include "driver/training_job.h"
#include "driver/training_run.h"

int main(int argc, char** argv) {
  using namespace trainer;
  // Threads that spin while they wait take the CPUs a busy machine's other
  // work and the trainer's own working threads need.
  AlwaysWaitPassively(argv);
  const TrainingJob job = JoinTrainingJob(argc, argv);
  Console console(job.consoleFd);
  // In a job, a process that ends abnormally takes the job with it: mpirun ends the others.
  GuardTheRun(console);
  const RunConfig config{.sampleRoot = TRAINER_SAMPLE_ROOT,
                         .sizes = {.positiveCount = TRAINER_POSITIVE_COUNT,
                                   .negativeCount = TRAINER_NEGATIVE_COUNT,
                                   .rounds = TRAINER_ROUNDS}};
  const int status = RunTraining(config, console, job.exchange);
  console.Flush();
  ChooseExit();
  LeaveTrainingJob();
  return status;
}
