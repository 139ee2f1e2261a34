#include "driver/mpi/rank_layer.h"

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "bins/bin_store.h"
#include "common/constants.h"

namespace trainer {

namespace {

// The layout MPI_DOUBLE_INT describes.
struct CriterionIndex {
  double criterion;
  int feature;
};

bool BroadcastFromFirst(bool ok) {
  int value = ok ? 1 : 0;
  MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return value != 0;
}

bool AllTrue(bool ok) {
  int value = ok ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  return value != 0;
}

WeakChoice GlobalWinner(WeakChoice candidate) {
  // MINLOC keeps the least value and, among equal values, the lowest index: the
  // same rule as one scan over all features with a strict '<'.
  CriterionIndex mine{candidate.criterion, candidate.feature};
  CriterionIndex best{};
  MPI_Allreduce(&mine, &best, 1, MPI_DOUBLE_INT, MPI_MINLOC, MPI_COMM_WORLD);
  return {best.feature, best.criterion};
}

// The other processes keep silent and never wait for a key: their console goes
// nowhere and their standard input is at its end, whatever the launcher gave them.
int SilenceThisProcess() {
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) return STDOUT_FILENO;
  dup2(null, STDIN_FILENO);
  return null;
}

}  // namespace

RoundExchange MakeRankExchange() {
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  std::vector<FeatureRange> shares;
  for (int r = 0; r < ranks; ++r) {
    shares.push_back(TileShare(r, ranks, kFeatureCount, BinStore::kTileFeatures));
  }
  auto shareColumn = [shares](int feature, std::span<std::uint8_t> column) {
    int owner = 0;
    while (feature >= shares[owner].first + shares[owner].count) ++owner;
    MPI_Bcast(column.data(), static_cast<int>(column.size()), MPI_BYTE, owner, MPI_COMM_WORLD);
  };
  return {shares[rank], rank == 0, GlobalWinner, shareColumn, BroadcastFromFirst, AllTrue};
}

TrainingJob JoinTrainingJob(int& argc, char**& argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  RoundExchange exchange = MakeRankExchange();
  return {std::move(exchange), rank == 0 ? STDOUT_FILENO : SilenceThisProcess()};
}

void LeaveTrainingJob() {
  MPI_Finalize();
}

}  // namespace trainer
