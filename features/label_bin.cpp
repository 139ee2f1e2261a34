#include "features/label_bin.h"

#include "features/feature_extractor.h"

namespace trainer {

int LabelBin(std::int32_t label) {
  return kLabelBinTable[label - kLowestBinnedLabel];
}

}  // namespace trainer
