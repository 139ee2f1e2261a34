// A measuring shim for the trainer's MPI job, preloaded into every process
// (mpirun -x LD_PRELOAD=libcomm_timer.so): times each round's collectives and
// reports per process, on standard error, what they cost against the rest of
// the round. Before the winner's all-reduce it waits at a barrier, so that the
// all-reduce is timed alone and the time spent waiting for slower processes
// (their longer search) is reported apart.
#include <mpi.h>

#include <cstdio>

namespace {

double Now() {
  return PMPI_Wtime();
}

struct Totals {
  int rounds = 0;
  double firstRoundStart = 0.0;
  double lastRoundStart = 0.0;
  double barrier = 0.0;
  double winner = 0.0;
  double column = 0.0;
  double status = 0.0;
};

Totals totals;

int Rank() {
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

}  // namespace

extern "C" int MPI_Allreduce(const void* send, void* receive, int count, MPI_Datatype type,
                             MPI_Op op, MPI_Comm comm) {
  if (type != MPI_DOUBLE_INT) return PMPI_Allreduce(send, receive, count, type, op, comm);
  const double start = Now();
  if (totals.rounds == 0) totals.firstRoundStart = start;
  totals.lastRoundStart = start;
  ++totals.rounds;
  PMPI_Barrier(comm);
  const double released = Now();
  const int result = PMPI_Allreduce(send, receive, count, type, op, comm);
  totals.barrier += released - start;
  totals.winner += Now() - released;
  return result;
}

extern "C" int MPI_Bcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm) {
  const double start = Now();
  const int result = PMPI_Bcast(buffer, count, type, root, comm);
  (type == MPI_BYTE ? totals.column : totals.status) += Now() - start;
  return result;
}

extern "C" int MPI_Finalize() {
  const int rounds = totals.rounds;
  if (rounds > 1) {
    const double perRound = (totals.lastRoundStart - totals.firstRoundStart) / (rounds - 1);
    std::fprintf(stderr,
                 "rank %d: %d rounds, %.3f ms per round; per round: waiting for other ranks "
                 "%.3f ms, winner all-reduce %.1f us, column broadcast %.1f us, status "
                 "broadcasts %.1f us\n",
                 Rank(), rounds, 1e3 * perRound, 1e3 * totals.barrier / rounds,
                 1e6 * totals.winner / rounds, 1e6 * totals.column / rounds,
                 1e6 * totals.status / rounds);
  }
  return PMPI_Finalize();
}
