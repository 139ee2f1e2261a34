#include "python/window_samples.h"

#include <utility>

#include "common/constants.h"
#include "samples/label_range.h"

namespace trainer::python {

namespace {

std::size_t WindowCount(const LabelArray& windows) {
  return static_cast<std::size_t>(windows.array.shape(0));
}

}  // namespace

LabelArray PrepareWindows(py::handle windows, const char* what) {
  LabelArray labels = PrepareLabels(windows, what, 3);
  if (labels.array.shape(1) != kImageHeight || labels.array.shape(2) != kImageWidth) {
    throw py::value_error(std::string(what) + " must have the shape (N, 128, 64), not (" +
                          std::to_string(labels.array.shape(0)) + ", " +
                          std::to_string(labels.array.shape(1)) + ", " +
                          std::to_string(labels.array.shape(2)) + ")");
  }
  return labels;
}

Status CheckWindowLabels(const LabelArray& windows, const std::string& what) {
  const std::size_t count = WindowCount(windows);
  return VisitLabels(windows, [&](const auto* labels) -> Status {
    for (std::size_t i = 0; i < count * kPixelCount; ++i) {
      if (!std::cmp_less(labels[i], kLowestBinnedLabel) &&
          !std::cmp_greater(labels[i], kHighestBinnedLabel)) {
        continue;
      }
      const std::size_t pixel = i % kPixelCount;
      return Status::Failure(
          what + ": window " + std::to_string(i / kPixelCount) + ", pixel (" +
          std::to_string(pixel % kImageWidth) + ", " + std::to_string(pixel / kImageWidth) +
          "): label " + std::to_string(labels[i]) + " is outside " +
          std::to_string(kLowestBinnedLabel) + " ... " + std::to_string(kHighestBinnedLabel));
    }
    return Status();
  });
}

Status WindowSamples::Read(int sample, SampleReader&, SampleUpdate& update) const {
  const int positives = static_cast<int>(WindowCount(positives_));
  const bool positive = sample < positives;
  const LabelArray& windows = positive ? positives_ : negatives_;
  const std::size_t window = positive ? sample : sample - positives;
  VisitLabels(windows, [&](const auto* labels) {
    const auto* pixels = labels + window * kPixelCount;
    update.Clear();
    for (int i = 0; i < kPixelCount; ++i) update.Set(i, static_cast<std::int32_t>(pixels[i]));
  });
  return {};
}

}  // namespace trainer::python
