#include "scoring/set_scoring.h"

#include <span>
#include <string>

#include "features/ordered_extraction.h"

namespace trainer {

Status ScoreSampleSet(const SampleSet& set, const WindowScorer& scorer, bool staged, int threads,
                      SetScores& result) {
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

  const SampleFileSource files([&](int window) { return paths[window]->string(); });
  return ExtractInFileOrder({
      .sampleCount = windowCount,
      .source = files,
      .features = {0, kFeatureCount},
      .threads = threads,
      .take =
          [&](int window, const Status& read) {
            if (read.ok()) return read;
            // The scorer words a sample file it cannot open as it words any other
            // file it cannot open: "cannot open <path>: ...".
            const std::string opening = paths[window]->string() + ": " + std::string(kOpenFailed);
            if (read.message().starts_with(opening)) {
              return Status::Failure("cannot open " + read.message(), read.systemError());
            }
            return read;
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
}

}  // namespace trainer
