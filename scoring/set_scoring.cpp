#include "scoring/set_scoring.h"

#include <omp.h>

#include <algorithm>

#include "features/feature_extractor.h"
#include "samples/sample_reader.h"

// One window in flight: its file's pixels, then the label image it sees.
struct ScoringSlot {
  SampleUpdate update;
  ReadOutcome outcome;
  LabelImage image;
};

struct ScoringWorker {
  SampleReader reader;
  FeatureExtractor extractor;
  std::vector<double> features;
};

std::string ScoreSampleSet(const SampleSet& set, const WindowScorer& scorer, bool staged,
                           int threads, SetScores& result) {
  std::vector<const std::filesystem::path*> paths;
  for (const auto* files : {&set.positives, &set.negatives}) {
    for (const auto& path : *files) paths.push_back(&path);
  }
  const int windowCount = static_cast<int>(paths.size());
  const int rounds = scorer.rounds();
  result.positiveCount = static_cast<int>(set.positives.size());
  result.windowCount = windowCount;
  result.scores.assign(windowCount, 0.0);
  result.staged.assign(staged ? static_cast<std::size_t>(windowCount) * rounds : 0, 0.0);

  // Several windows per thread keep the dynamic schedule balanced.
  const int batch = 8 * threads;
  std::vector<ScoringSlot> slots(std::min(batch, windowCount));
  std::vector<ScoringWorker> workers(threads);
  for (ScoringWorker& worker : workers) {
    worker.extractor.PrepareBlocks();
    worker.features.resize(kFeatureCount);
  }
  LabelImage image{};
  for (int start = 0; start < windowCount; start += batch) {
    const int count = std::min(batch, windowCount - start);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int j = 0; j < count; ++j) {
      ScoringWorker& worker = workers[omp_get_thread_num()];
      slots[j].outcome = worker.reader.Read(paths[start + j]->string(), slots[j].update);
    }
    // Laying each file over the image strictly in order is what makes a window
    // see the labels that earlier files left.
    for (int j = 0; j < count; ++j) {
      const ReadOutcome& outcome = slots[j].outcome;
      const std::string path = paths[start + j]->string();
      if (outcome.status == ReadStatus::kCannotOpen) {
        return "cannot open " + path + ": " + outcome.detail;
      }
      if (outcome.status != ReadStatus::kOk) return path + ": " + outcome.detail;
      slots[j].update.ApplyTo(image);
      slots[j].image = image;
    }
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int j = 0; j < count; ++j) {
      ScoringWorker& worker = workers[omp_get_thread_num()];
      worker.extractor.ComputeBlockHistograms(slots[j].image);
      worker.extractor.ComputePairFeatures(worker.features);
      const int window = start + j;
      if (staged) {
        const std::span<double> row(result.staged.data() + std::size_t(window) * rounds, rounds);
        scorer.StagedScores(worker.features, row);
        result.scores[window] = row[rounds - 1];
      } else {
        result.scores[window] = scorer.Score(worker.features);
      }
    }
  }
  return {};
}
