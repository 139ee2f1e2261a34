#include "driver/extraction.h"

#include <omp.h>

#include <algorithm>
#include <vector>

#include "common/cpu_count.h"
#include "common/messages.h"
#include "features/feature_extractor.h"
#include "samples/sample_reader.h"

namespace {

// One sample in flight: its file's pixels, then the label image it sees.
struct Slot {
  SampleUpdate update;
  ReadOutcome outcome;
  LabelImage image;
};

// What one thread needs to read a file or to turn an image into stored features.
struct Worker {
  SampleReader reader;
  FeatureExtractor extractor;
  std::vector<double> features;
};

}  // namespace

void PrepareBinStore(BinStore& store, Console& console) {
  const int samples = store.sampleCount();
  for (int i = 0; i < samples; ++i) {
    console.Printf(kPreparingMemory, i, samples);
    store.PrepareSample(i);
  }
  console.Print(kMemoryReady);
}

bool ExtractTrainingSet(const ExtractionConfig& config, Console& console, BinStore& store) {
  // Each step reads one batch while the previous batch's features are computed;
  // several jobs per thread keep the dynamic schedule balanced.
  const int batch = 8 * config.threads;
  const int sampleCount = config.sizes.sampleCount();
  const int positiveCount = config.sizes.positiveCount;
  std::vector<Slot> slots(2 * batch);
  std::vector<Worker> workers(config.threads);
  for (Worker& worker : workers) {
    worker.extractor.PrepareBlocks();
    worker.features.resize(config.features.count);
  }
  // Pixels that no file has listed yet start at label 0.
  LabelImage image{};

  for (int start = 0; start - batch < sampleCount; start += batch) {
    const int readCount = std::clamp(sampleCount - start, 0, batch);
    const int extractStart = start - batch;
    const int extractCount = extractStart < 0 ? 0 : std::min(batch, sampleCount - extractStart);
    Slot* const reading = &slots[(start / batch) % 2 * batch];
    Slot* const extracting = &slots[(start / batch + 1) % 2 * batch];

#pragma omp parallel for num_threads(config.threads) schedule(dynamic, 1)
    for (int job = 0; job < extractCount + readCount; ++job) {
      PlaceThisThread();  // a comparison once the thread is placed
      Worker& worker = workers[omp_get_thread_num()];
      if (job < extractCount) {
        Slot& slot = extracting[job];
        worker.extractor.ComputeBlockHistograms(slot.image);
        worker.extractor.ComputePairFeatures(worker.features, config.features.first);
        store.StoreSample(worker.features, extractStart + job);
      } else {
        const int sample = start + job - extractCount;
        Slot& slot = reading[job - extractCount];
        slot.outcome =
            worker.reader.Read(SamplePath(config.sampleRoot, sample, positiveCount), slot.update);
      }
    }

    for (int j = 0; j < readCount; ++j) {
      const int sample = start + j;
      Slot& slot = reading[j];
      console.Printf(kExtractingFeatures, sample, sampleCount);
      if (slot.outcome.status != ReadStatus::kOk) {
        console.Print(kImageUnreadable);
        // The fixed message names no file; the second line says which file and
        // what is wrong with it.
        console.Print(SamplePath(config.sampleRoot, sample, positiveCount) + ": " +
                      slot.outcome.detail + "\n");
        return false;
      }
      slot.update.ApplyTo(image);
      slot.image = image;
    }
    // The next step computes for a while; its progress lines so far go out now.
    console.Flush();
  }
  return true;
}
