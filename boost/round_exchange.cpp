#include "boost/round_exchange.h"

#include <algorithm>

#include "common/constants.h"

namespace trainer {

FeatureRange TileShare(int part, int parts, int featureCount, int tileFeatures) {
  const long long tiles = (featureCount + tileFeatures - 1) / tileFeatures;
  const int firstTile = static_cast<int>(tiles * part / parts);
  const int endTile = static_cast<int>(tiles * (part + 1) / parts);
  const int first = std::min(firstTile * tileFeatures, featureCount);
  const int end = std::min(endTile * tileFeatures, featureCount);
  return {first, end - first};
}

RoundExchange SingleProcessExchange() {
  const auto own = [](bool ok) { return ok; };
  return {.features = {0, kFeatureCount},
          .writesFiles = true,
          .pickWinner = [](WeakChoice candidate) { return candidate; },
          .shareColumn = [](int, std::span<std::uint8_t>) {},
          .firstSucceeded = own,
          .allSucceeded = own};
}

}  // namespace trainer
