// The round exchange of a trainer split over the processes of an MPI job: each
// process holds an equal share of the feature tiles, process 0 writes the files
// and the console. Precondition: the job has no more processes than there are
// feature tiles.
#pragma once

#include "boost/round_exchange.h"
#include "driver/training_job.h"

namespace trainer {

// The exchange for this process of MPI_COMM_WORLD. Precondition: MPI is initialised.
RoundExchange MakeRankExchange();

// JoinTrainingJob initialises MPI; LeaveTrainingJob finalises it.

}  // namespace trainer
