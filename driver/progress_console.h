// The console of a training run for a person. It says what the run trains on
// (the sample root, each class's count and whether it is all the files there,
// the rounds, threads and working directory), then the trainer's progress and
// one line per round with the training-set rates, and a closing line. On a
// terminal a progress line is updated in place below them (samples or rounds
// done, the rate, the time left), at most ten times a second; off a terminal
// there are only whole lines: a progress line at each tenth of the samples, one
// line per round. Text is UTF-8, or CP932 when asked; lines end in LF. It waits
// for no key, and a console that cannot be written never stops the run.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "driver/run_observer.h"

namespace trainer {

struct ProgressSettings {
  int fd;            // where it writes
  bool interactive;  // a terminal
  bool cp932;        // convert the text (precondition: Cp932Available())
  // For the lines before the run.
  std::string sampleRoot;
  std::string workDir;
  bool positivesGiven;  // false: all the files in sequence
  bool negativesGiven;
  int threads;
};

class ProgressConsole : public RunObserver {
 public:
  explicit ProgressConsole(ProgressSettings settings);

  void Starting(const TrainingSizes& sizes) override;
  void PreparingSample(int sample, int samples) override;
  void StoreReady() override;
  void ExtractingSample(int sample, int samples) override;
  void ExtractionEnded(bool complete) override;
  void RoundStarting(int round) override;
  bool RoundDone(int round, double truePositiveRate, double falsePositiveRate) override;

  // Clears the progress line, if one shows, so that what is written next (an
  // error on standard error, say) starts a line of its own.
  void EndProgress();

  // The error number of the first write that failed, 0 when every byte went out.
  int writeError() const { return writeError_; }

 private:
  using Clock = std::chrono::steady_clock;

  // A whole line (ending in '\n'), above the progress line on a terminal.
  void Line(const std::string& utf8);
  // The progress line, replaced in place; only on a terminal, and when the
  // last was shown long enough ago unless `now`.
  void Progress(const std::string& utf8, bool now);
  void Write(const std::string& utf8);

  ProgressSettings settings_;
  TrainingSizes sizes_{};
  int writeError_ = 0;
  bool progressShown_ = false;
  Clock::time_point lastProgress_{};
  Clock::time_point stepStart_{};  // when the current step (extraction, rounds) began
  Clock::time_point runStart_{};
};

}  // namespace trainer
