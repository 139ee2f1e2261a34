// Which way should every process of an MPI job get the label images: each one
// reading and parsing every sample file from a shared file system, or process 0
// reading them and broadcasting each finished image? Times both on the full set
// at the build's sample root and prints the slower process's time for each.
//   mpirun -np 3 --map-by slot:PE=5 --bind-to core sample_distribution_bench
#include <mpi.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cpu_count.h"
#include "samples/sample_reader.h"

namespace trainer {

namespace {

constexpr int kPositives = 1346;
constexpr int kSamples = 1346 + 10000;

// Reads the set in batches as the trainer does (parallel reads, images laid over
// in file order); with `broadcast`, process 0 reads and the others receive.
double Distribute(bool broadcast, int rank) {
  const int threads = AvailableCpuCount();
  const int batch = 8 * threads;
  std::vector<SampleReader> readers(threads);
  std::vector<SampleUpdate> updates(batch);
  std::vector<LabelImage> images(batch);
  LabelImage image{};
  MPI_Barrier(MPI_COMM_WORLD);
  const double start = MPI_Wtime();
  for (int first = 0; first < kSamples; first += batch) {
    const int count = std::min(batch, kSamples - first);
    if (!broadcast || rank == 0) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
      for (int j = 0; j < count; ++j) {
        readers[omp_get_thread_num()].Read(SamplePath(SAMPLE_ROOT, first + j, kPositives),
                                           updates[j]);
      }
      for (int j = 0; j < count; ++j) {
        updates[j].ApplyTo(image);
        images[j] = image;
      }
    }
    if (broadcast) MPI_Bcast(images.data(), count * kPixelCount, MPI_INT32_T, 0, MPI_COMM_WORLD);
  }
  const double elapsed = MPI_Wtime() - start;
  double slowest = 0.0;
  MPI_Reduce(&elapsed, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
  return slowest;
}

}  // namespace

}  // namespace trainer

int main(int argc, char** argv) {
  using namespace trainer;
  MPI_Init(&argc, &argv);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  Distribute(false, rank);  // warms the page cache
  for (int repetition = 0; repetition < 3; ++repetition) {
    const double reading = Distribute(false, rank);
    const double broadcasting = Distribute(true, rank);
    if (rank == 0) {
      std::printf(
          "%d processes, %d threads each: every process reads %.3f s, "
          "process 0 reads and broadcasts %.3f s\n",
          size, AvailableCpuCount(), reading, broadcasting);
    }
  }
  MPI_Finalize();
  return 0;
}
