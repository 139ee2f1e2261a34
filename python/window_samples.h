// Label windows held in numpy arrays as the samples of a training run: each
// window sets every pixel, as a sample file listing every pixel does, so a run
// on the arrays extracts the same features as a run on the same windows written
// as sample files.
#pragma once

#include <string>

#include "common/status.h"
#include "features/ordered_extraction.h"
#include "python/label_arrays.h"

namespace trainer::python {

// Throws TypeError or ValueError, naming the argument `what`, for an array
// that is not of integers or not of the shape (N, 128, 64). Needs the GIL.
LabelArray PrepareWindows(py::handle windows, const char* what);

// The first window in order with a label outside kLowestBinnedLabel ...
// kHighestBinnedLabel, named as the window scorer names it, after "what: ".
// Needs no GIL.
Status CheckWindowLabels(const LabelArray& windows, const std::string& what);

// Samples 0 ... P - 1 are the positives' windows, then the negatives'.
// Precondition: both arrays from PrepareWindows, their labels checked, and
// kept alive (with the arrays) while the source is read; reading needs no GIL.
class WindowSamples : public SampleSource {
 public:
  WindowSamples(const LabelArray& positives, const LabelArray& negatives)
      : positives_(positives), negatives_(negatives) {}
  Status Read(int sample, SampleReader& reader, SampleUpdate& update) const override;

 private:
  const LabelArray& positives_;
  const LabelArray& negatives_;
};

}  // namespace trainer::python
