// The trainer as one process of an MPI job (mpirun -np P trainer). Every
// process extracts and searches its own share of the features; process 0 alone
// talks to the user and writes the files, so console, files and exit status are
// those of a single-process run.
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include "common/console.h"
#include "driver/mpi/rank_layer.h"
#include "driver/run_guard.h"
#include "driver/training_run.h"

namespace {

// The other processes keep silent and never wait for a key: their console goes
// nowhere and their standard input is at its end, whatever the launcher gave them.
int SilenceThisProcess() {
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) return STDOUT_FILENO;
  dup2(null, STDIN_FILENO);
  return null;
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  const RoundExchange exchange = MakeRankExchange();
  Console console(rank == 0 ? STDOUT_FILENO : SilenceThisProcess());
  // A process that ends abnormally takes the job with it: mpirun ends the others.
  GuardTheRun(console);
  const RunConfig config{TRAINER_SAMPLE_ROOT, TRAINER_POSITIVE_COUNT, TRAINER_NEGATIVE_COUNT,
                         TRAINER_ROUNDS};
  const int status = RunTraining(config, console, &exchange);
  console.Flush();
  ChooseExit();
  MPI_Finalize();
  return status;
}
