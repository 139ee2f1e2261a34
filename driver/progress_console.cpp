#include "driver/progress_console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/whole_write.h"
#include "driver/console_encoding.h"
#include "driver/progress_texts.h"
#include "samples/sample_layout.h"

namespace trainer {

namespace {

// A terminal's progress line changes at most this often.
constexpr std::chrono::milliseconds kProgressInterval{100};
// Erases from the cursor to the end of the line (every VT100-like terminal).
constexpr char kEraseLine[] = "\r\x1b[K";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return {};
  return std::string(text, std::min<std::size_t>(length, sizeof text - 1));
}

// h:mm:ss, or m:ss under an hour.
std::string Duration(double seconds) {
  const long long whole = seconds > 0 ? static_cast<long long>(seconds + 0.5) : 0;
  if (whole >= 3600) {
    return Format("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  }
  return Format("%lld:%02lld", whole / 60, whole % 60);
}

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// done of total took `elapsed`: the rate per second and the time the rest takes at it.
struct Pace {
  double perSecond;
  std::string left;
};

Pace PaceOf(int done, int total, double elapsed) {
  if (done <= 0 || elapsed <= 0) return {0, "-:--"};
  const double perSecond = done / elapsed;
  return {perSecond, Duration((total - done) / perSecond)};
}

}  // namespace

ProgressConsole::ProgressConsole(ProgressSettings settings) : settings_(std::move(settings)) {}

void ProgressConsole::Starting(const TrainingSizes& sizes) {
  sizes_ = sizes;
  runStart_ = Clock::now();
  Line(Format(kSampleRootLine, settings_.sampleRoot.c_str()));
  const auto count = [&](bool positive, bool given, int value) {
    const std::string directory = std::string(kSampleDataDirectory) + "/" +
                                  (positive ? kPositiveDirectory : kNegativeDirectory);
    Line(Format(given ? kCountGiven : kCountOfAll, positive ? kPositiveClass : kNegativeClass,
                value, directory.c_str()));
  };
  count(true, settings_.positivesGiven, sizes.positiveCount);
  count(false, settings_.negativesGiven, sizes.negativeCount);
  Line(Format(kRoundsAndThreads, sizes.rounds, settings_.threads));
  Line(Format(kWorkDirLine, settings_.workDir.c_str()));
}

void ProgressConsole::PreparingSample(int sample, int samples) {
  Progress(Format(kPreparing, sample, samples), false);
}

void ProgressConsole::StoreReady() {
  Line(std::string(kPrepared) + "\n");
  stepStart_ = Clock::now();
}

void ProgressConsole::ExtractingSample(int sample, int samples) {
  if (!settings_.interactive) {
    // A line at each tenth of the set, from the first sample on.
    if (sample == 0 || sample * 10LL / samples != (sample - 1) * 10LL / samples) {
      Line(Format(kExtracting, sample, samples) + "\n");
    }
    return;
  }
  const Pace pace = PaceOf(sample, samples, Seconds(Clock::now() - stepStart_));
  Progress(Format(kExtracting, sample, samples) +
               Format(kSamplesPerSecond, pace.perSecond, pace.left.c_str()),
           false);
}

void ProgressConsole::ExtractionEnded(bool complete) {
  if (!complete) return;
  Line(std::string(kExtracted) + " (" + Duration(Seconds(Clock::now() - stepStart_)) + ")\n");
  stepStart_ = Clock::now();
}

void ProgressConsole::RoundStarting(int round) {
  // Later rounds show their progress line when the round before ends.
  if (round == 0) Progress(Format(kRoundsPerSecond, 0, sizes_.rounds, 0.0, "-:--"), true);
}

bool ProgressConsole::RoundDone(int round, double truePositiveRate, double falsePositiveRate) {
  const int done = round + 1;
  Line(Format(kRoundDone, done, sizes_.rounds, truePositiveRate, falsePositiveRate));
  if (done == sizes_.rounds) {
    EndProgress();
    Line(Format(kTrainingDone, done, Duration(Seconds(Clock::now() - runStart_)).c_str()));
    return true;
  }
  const Pace pace = PaceOf(done, sizes_.rounds, Seconds(Clock::now() - stepStart_));
  Progress(Format(kRoundsPerSecond, done, sizes_.rounds, pace.perSecond, pace.left.c_str()), true);
  return true;
}

void ProgressConsole::EndProgress() {
  if (!progressShown_) return;
  Write(kEraseLine);
  progressShown_ = false;
}

void ProgressConsole::Line(const std::string& utf8) {
  if (progressShown_) {
    // The line takes the progress line's place; the next progress line comes below it.
    Write(kEraseLine + utf8);
    progressShown_ = false;
    return;
  }
  Write(utf8);
}

void ProgressConsole::Progress(const std::string& utf8, bool now) {
  if (!settings_.interactive) return;
  const Clock::time_point time = Clock::now();
  if (!now && progressShown_ && time - lastProgress_ < kProgressInterval) return;
  Write(kEraseLine + utf8);
  progressShown_ = true;
  lastProgress_ = time;
}

void ProgressConsole::Write(const std::string& utf8) {
  const std::string bytes = settings_.cp932 ? ToCp932(utf8) : utf8;
  std::size_t written = 0;
  // A console that can no longer be written must not stop the training, whose
  // results are the files; the program reports it when the run is over.
  if (const int error = WriteWhole(settings_.fd, bytes, written); error != 0 && writeError_ == 0) {
    writeError_ = error;
  }
}

}  // namespace trainer
