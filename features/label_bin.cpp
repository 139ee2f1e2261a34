#include "features/label_bin.h"

#include "features/feature_extractor.h"

int LabelBin(std::int32_t label) {
  return kLabelBinTable[label - kLowestBinnedLabel];
}
