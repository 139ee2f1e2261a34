#include "features/ordered_extraction.h"

#include <omp.h>

#include <algorithm>
#include <vector>

#include "common/cpu_count.h"
#include "features/feature_extractor.h"

namespace trainer {

namespace {

// One sample in flight: its pixels, then the label image it sees.
struct Slot {
  SampleUpdate update;
  Status read;
  LabelImage image;
};

// What one thread needs to read a file or to turn an image into features; made
// once, so that a sample allocates nothing once the reader's buffer has grown.
struct Worker {
  SampleReader reader;
  FeatureExtractor extractor;
  std::vector<double> features;
};

}  // namespace

Status SampleFileSource::Read(int sample, SampleReader& reader, SampleUpdate& update) const {
  return reader.Read(path_(sample), update);
}

Status ExtractInFileOrder(const OrderedExtraction& run) {
  // Each step reads one batch while the previous batch's features are computed;
  // several jobs per thread keep the dynamic schedule balanced.
  const int batch = 8 * run.threads;
  const int sampleCount = run.sampleCount;
  const int slotsPerBatch = std::min(batch, sampleCount);
  std::vector<Slot> slots(2 * slotsPerBatch);
  std::vector<Worker> workers(run.threads);
  for (Worker& worker : workers) worker.features.resize(run.features.count);
  LabelImage image{};

  for (int start = 0; start - batch < sampleCount; start += batch) {
    const int readCount = std::clamp(sampleCount - start, 0, batch);
    const int extractStart = start - batch;
    const int extractCount = extractStart < 0 ? 0 : std::min(batch, sampleCount - extractStart);
    Slot* const reading = slots.data() + (start / batch) % 2 * slotsPerBatch;
    Slot* const extracting = slots.data() + (start / batch + 1) % 2 * slotsPerBatch;

#pragma omp parallel for num_threads(run.threads) schedule(dynamic, 1)
    for (int job = 0; job < extractCount + readCount; ++job) {
      PlaceThisThread();  // a comparison once the thread is placed
      Worker& worker = workers[omp_get_thread_num()];
      if (job < extractCount) {
        worker.extractor.Extract(extracting[job].image, run.features.first, worker.features);
        run.consume(extractStart + job, worker.features);
      } else {
        const int sample = start + job - extractCount;
        Slot& slot = reading[job - extractCount];
        slot.read = run.source.Read(sample, worker.reader, slot.update);
      }
    }

    for (int j = 0; j < readCount; ++j) {
      Slot& slot = reading[j];
      if (Status taken = run.take(start + j, slot.read); !taken.ok()) return taken;
      // A failed read lists no pixel, so a caller that goes on sees the image unchanged.
      slot.update.ApplyTo(image);
      slot.image = image;
    }
    if (run.afterBatch) run.afterBatch();
  }
  return {};
}

}  // namespace trainer
