#include "scoring/set_scoring.h"

#include <span>

#include "features/ordered_extraction.h"

namespace trainer {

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

  std::string error;
  const bool complete = ExtractInFileOrder({
      .sampleCount = windowCount,
      .path = [&](int window) { return paths[window]->string(); },
      .features = {0, kFeatureCount},
      .threads = threads,
      .take =
          [&](int window, const ReadOutcome& outcome) {
            if (outcome.status == ReadStatus::kOk) return true;
            const std::string path = paths[window]->string();
            error = outcome.status == ReadStatus::kCannotOpen
                        ? "cannot open " + path + ": " + outcome.detail
                        : path + ": " + outcome.detail;
            return false;
          },
      .consume =
          [&](int window, std::span<const double> features) {
            if (staged) {
              const std::span<double> row(result.staged.data() + std::size_t(window) * rounds,
                                          rounds);
              scorer.StagedScores(features, row);
              result.scores[window] = row[rounds - 1];
            } else {
              result.scores[window] = scorer.Score(features);
            }
          },
  });
  return complete ? std::string() : error;
}

}  // namespace trainer
