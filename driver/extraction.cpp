#include "driver/extraction.h"

#include <span>

#include "driver/console_texts.h"
#include "features/ordered_extraction.h"
#include "samples/sample_layout.h"

namespace trainer {

void PrepareBinStore(BinStore& store, Console& console) {
  const int samples = store.sampleCount();
  for (int i = 0; i < samples; ++i) {
    console.Printf(kPreparingMemory, i, samples);
    store.PrepareSample(i);
  }
  console.Print(kMemoryReady);
}

Status ExtractTrainingSet(const ExtractionConfig& config, Console& console, BinStore& store) {
  const int sampleCount = config.sizes.sampleCount();
  const int positiveCount = config.sizes.positiveCount;
  const auto path = [&](int sample) {
    return SamplePath(config.sampleRoot, sample, positiveCount);
  };
  return ExtractInFileOrder({
      .sampleCount = sampleCount,
      .path = path,
      .features = config.features,
      .threads = config.threads,
      .take =
          [&](int sample, const Status& read) {
            console.Printf(kExtractingFeatures, sample, sampleCount);
            return read;
          },
      .consume = [&](int sample,
                     std::span<const double> features) { store.StoreSample(features, sample); },
      // The next step computes for a while; its progress lines so far go out now.
      .afterBatch = [&] { console.Flush(); },
  });
}

}  // namespace trainer
