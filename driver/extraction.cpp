#include "driver/extraction.h"

#include <span>

#include "features/ordered_extraction.h"
#include "samples/sample_layout.h"

namespace trainer {

void PrepareBinStore(BinStore& store, RunObserver& observer) {
  const int samples = store.sampleCount();
  for (int i = 0; i < samples; ++i) {
    observer.PreparingSample(i, samples);
    store.PrepareSample(i);
  }
  observer.StoreReady();
}

Status ExtractTrainingSet(const ExtractionConfig& config, RunObserver& observer, BinStore& store) {
  const int sampleCount = config.sizes.sampleCount();
  const int positiveCount = config.sizes.positiveCount;
  const auto path = [&](int sample) {
    return SamplePath(config.sampleRoot, sample, positiveCount);
  };
  const SampleFileSource files(path);
  return ExtractInFileOrder({
      .sampleCount = sampleCount,
      .source = config.samples != nullptr ? *config.samples : files,
      .features = config.features,
      .threads = config.threads,
      .take =
          [&](int sample, const Status& read) {
            observer.ExtractingSample(sample, sampleCount);
            return read;
          },
      .consume = [&](int sample,
                     std::span<const double> features) { store.StoreSample(features, sample); },
      .afterBatch = [&] { observer.BatchExtracted(); },
  });
}

}  // namespace trainer
