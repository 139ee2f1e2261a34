#include "features/ordered_extraction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference/feature_reference.h"
#include "reference/region_image.h"
#include "reference/test_files.h"

namespace trainer {

namespace {

// A range cut inside rows at both ends, so the extraction's first feature counts.
constexpr FeatureRange kRange{1000, 700};
constexpr int kSamples = 41;
constexpr int kMissing = 17;
constexpr int kMalformed = 30;

// Sample files whose pixels overlap: the first lists every pixel, later ones
// some regions or nothing, two cannot be read (one missing, one malformed). Each
// sample's expected features are those of the image the files up to it leave.
struct SampleFiles {
  SampleFiles() : dir("ordered_extraction") {
    std::mt19937_64 random(5);
    LabelImage image{};
    std::vector<double> all(kFeatureCount);
    for (int i = 0; i < kSamples; ++i) {
      const LabelImage drawn = RegionImage(random, 2 + i % 5);
      std::string text = i == kMalformed ? "1 2 3\n4 5\n" : "";
      for (int p = 0; p < kPixelCount && i != kMalformed && i != kMissing; ++p) {
        if (i != 0 && (i % 4 == 3 || drawn[p] % 3 != 0)) continue;
        image[p] = drawn[p];
        text += std::to_string(p % kImageWidth) + " " + std::to_string(p / kImageWidth) + " " +
                std::to_string(drawn[p]) + "\n";
      }
      if (i != kMissing) WriteFile(Path(i), text);
      LiteralPairFeatures(LiteralBlockHistograms(image), all);
      expected.emplace_back(all.begin() + kRange.first, all.begin() + kRange.first + kRange.count);
    }
  }
  std::string Path(int sample) const {
    return (dir.path() / ("f_" + std::to_string(sample) + ".dat")).string();
  }

  TemporaryDirectory dir;
  std::vector<std::vector<double>> expected;
};

const SampleFiles& Files() {
  static const SampleFiles files;
  return files;
}

bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// What one run did: the calling thread's events in order, the features consumed.
struct Record {
  static constexpr int kBatchEnd = -1;
  std::vector<int> events;         // each sample taken, kBatchEnd after each batch
  std::vector<std::string> reads;  // the message of each sample's read, empty when it read
  bool awayFromCaller = false;     // take or afterBatch ran on another thread
  std::mutex mutex;
  std::vector<std::vector<double>> consumed;
  std::vector<int> consumeCalls;

  std::vector<int> Taken() const {
    std::vector<int> taken;
    for (int event : events) {
      if (event != kBatchEnd) taken.push_back(event);
    }
    return taken;
  }
};

// Runs the extraction over the first `samples` files; take stops at stopAt.
Status Extract(int samples, int threads, int stopAt, Record& record) {
  record.consumed.assign(samples, {});
  record.consumeCalls.assign(samples, 0);
  const std::thread::id caller = std::this_thread::get_id();
  const SampleFileSource files([](int sample) { return Files().Path(sample); });
  return ExtractInFileOrder({
      .sampleCount = samples,
      .source = files,
      .features = kRange,
      .threads = threads,
      .take =
          [&record, caller, stopAt](int sample, const Status& read) {
            record.awayFromCaller |= std::this_thread::get_id() != caller;
            record.events.push_back(sample);
            record.reads.push_back(read.message());
            return sample != stopAt ? Status()
                                    : Status::Failure("stopped at " + std::to_string(sample));
          },
      .consume =
          [&record](int sample, std::span<const double> features) {
            const std::lock_guard lock(record.mutex);
            record.consumed[sample].assign(features.begin(), features.end());
            ++record.consumeCalls[sample];
          },
      .afterBatch =
          [&record, caller] {
            record.awayFromCaller |= std::this_thread::get_id() != caller;
            record.events.push_back(Record::kBatchEnd);
          },
  });
}

std::vector<int> Sequence(int count) {
  std::vector<int> numbers(count);
  for (int i = 0; i < count; ++i) numbers[i] = i;
  return numbers;
}

// Sample counts on both sides of batch ends (a batch is 8 samples per thread)
// and reads that fail while take lets the run go on: such a file changes no pixel.
TEST(OrderedExtraction, EverySampleSeesTheImageOfTheFilesBeforeItWhateverTheThreads) {
  struct Case {
    int samples;
    int threads;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{41, 1}, Case{16, 2}, Case{17, 2}, Case{41, 2},
                       Case{41, 3}, Case{41, 6}}) {
    SCOPED_TRACE(testing::Message() << c.samples << " samples, " << c.threads << " threads");
    Record record;
    ASSERT_TRUE(Extract(c.samples, c.threads, -1, record).ok());
    EXPECT_FALSE(record.awayFromCaller);
    EXPECT_EQ(record.Taken(), Sequence(c.samples));
    // The last batch's outcomes are followed by a batch end, so what take did
    // with them reaches the caller's output before the run returns.
    ASSERT_FALSE(record.events.empty());
    EXPECT_EQ(record.events.back(), Record::kBatchEnd);
    for (int i = 0; i < c.samples; ++i) {
      const std::string expected =
          i == kMissing     ? Files().Path(i) + ": open failed: No such file or directory"
          : i == kMalformed ? Files().Path(i) + ": line 2: the file ends inside a triple"
                            : "";
      EXPECT_EQ(record.reads[i], expected) << "sample " << i;
      EXPECT_EQ(record.consumeCalls[i], 1) << "sample " << i;
      EXPECT_TRUE(SameBits(record.consumed[i], Files().expected[i])) << "sample " << i;
    }
  }
}

// Whether the stop falls at the start, inside or at the end of a batch, the run
// returns take's failure, take sees nothing after it, no later sample is
// consumed, and no batch end follows it.
TEST(OrderedExtraction, StoppingTakesNothingLaterAndConsumesNothingFromTheStopOn) {
  for (const int stopAt : {0, 5, 15, 16, 17, 40}) {
    SCOPED_TRACE(testing::Message() << "stop at " << stopAt);
    Record record;
    EXPECT_EQ(Extract(kSamples, 2, stopAt, record).message(),
              "stopped at " + std::to_string(stopAt));
    EXPECT_EQ(record.events.back(), stopAt);
    EXPECT_EQ(record.Taken(), Sequence(stopAt + 1));
    for (int i = 0; i < kSamples; ++i) {
      EXPECT_LE(record.consumeCalls[i], i < stopAt ? 1 : 0) << "sample " << i;
      if (record.consumeCalls[i] == 1) {
        EXPECT_TRUE(SameBits(record.consumed[i], Files().expected[i])) << "sample " << i;
      }
    }
  }
}

}  // namespace

}  // namespace trainer
