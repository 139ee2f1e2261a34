// The round exchange of a trainer split over the processes of an MPI job: each
// process holds an equal share of the feature tiles, process 0 writes the files
// and the console. Precondition: MPI is initialised, and the job has no more
// processes than there are feature tiles.
#pragma once

#include "boost/round_exchange.h"

// The exchange for this process of MPI_COMM_WORLD.
RoundExchange MakeRankExchange();
