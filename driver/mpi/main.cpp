// The trainer as one process of an MPI job (mpirun -np P trainer). Every
// process extracts and searches its own share of the features; process 0 alone
// talks to the user and writes the files, so console, files and exit status are
// those of a single-process run.
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "common/console.h"
#include "driver/mpi/rank_layer.h"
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
  const RunConfig config{TRAINER_SAMPLE_ROOT, TRAINER_POSITIVE_COUNT, TRAINER_NEGATIVE_COUNT,
                         TRAINER_ROUNDS};
  int status = 0;
  try {
    status = RunTraining(config, console, &exchange);
  } catch (const std::bad_alloc&) {
    console.Print("Out of memory\n");
    console.Flush();
    // Ends every process of the job, abnormally.
    MPI_Abort(MPI_COMM_WORLD, 134);
  }
  console.Flush();
  MPI_Finalize();
  return status;
}
