// Runs one search round the way the trainer does (its thread count, its parallel
// region) and then prints, for every thread of the process, the CPUs it may run
// on: "threads N" then one "task CPULIST" line per thread, as /proc lists them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bins/bin_store.h"
#include "boost/weak_search.h"
#include "common/cpu_count.h"

int main() {
  using namespace trainer;
  const int threads = AvailableCpuCount();
  constexpr int kSamples = 64;
  // At least one tile per thread, so that every thread has a tile to search.
  BinStore store(kSamples, 2 * threads * BinStore::kTileFeatures);
  const std::vector<double> features(store.featureCount(), 0.5);
  for (int i = 0; i < kSamples; ++i) store.StoreSample(features, i);
  const std::vector<double> weights(kSamples, 1.0 / kSamples);
  SearchWeakClassifier(store, weights, kSamples / 2, threads);

  std::printf("threads %d\n", threads);
  // The runtime's threads stay alive, waiting for the next region.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      constexpr std::string_view kKey = "Cpus_allowed_list:";
      if (line.starts_with(kKey)) {
        std::printf("task %s\n", line.substr(line.find_first_not_of(" \t", kKey.size())).c_str());
      }
    }
  }
  return 0;
}
