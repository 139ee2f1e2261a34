// How this process takes part in the training: alone, or as one process of an
// MPI job. Each build links one implementation (driver/single_process_job.cpp or
// driver/mpi/rank_layer.cpp), so the entry point is the same for both.
#pragma once

#include "boost/round_exchange.h"

namespace trainer {

struct TrainingJob {
  RoundExchange exchange;
  // Where this process's console writes: standard output for the process that
  // talks to the user, nowhere for the others.
  int consoleFd;
};

// Joins the job. Precondition: called once, first thing in main, with main's arguments.
TrainingJob JoinTrainingJob(int& argc, char**& argv);

// Leaves the job. Precondition: called once, right before main returns.
void LeaveTrainingJob();

}  // namespace trainer
