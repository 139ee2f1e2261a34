// Hard negatives: the detector's false detections, taken as negative windows for
// the next training. A detection is false when it overlaps every true box of its
// scene by less than a bound, or when its scene is known to hold no person.
#pragma once

#include <compare>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "detect/detection.h"

namespace trainer {

// The detections and true boxes of one scene. Scenes of the same identity (the
// same file given twice) are one scene.
struct MiningScene {
  std::string identity;
  std::span<const Detection> detections;  // as the detector gives them
  std::span<const Box> truth;             // empty for a scene known to hold no person
};

// A window to write: its scene, the scale the scene was resampled by, the
// window's origin in the resampled scene, and its score.
struct MinedWindow {
  int scene = 0;
  double scale = 1.0;
  int x = 0;
  int y = 0;
  double score = 0;
};

// What makes two windows the same: scene identity, scale and origin.
struct WindowKey {
  std::string scene;
  double scale = 1.0;
  int x = 0;
  int y = 0;
  auto operator<=>(const WindowKey&) const = default;
};

struct MiningCounts {
  int candidates = 0;  // false detections, each window once
  int duplicates = 0;  // false detections dropped as repeats of a window taken before
  int earlier = 0;     // false detections dropped as windows written by an earlier run
};

// Takes every detection whose intersection over union with every true box of its
// scene is below maxOverlap, in scene order and each scene's order; a window of
// the same scene identity, scale and origin as one taken before, or as one in
// `written` (by an earlier run), is dropped. When
// more than cap remain, keeps the cap of highest score (an earlier one on a tie),
// still in that order. A detection's origin is its box's corner times its scale,
// rounded to whole pixels (the detector's windows lie on whole pixels of the
// resampled scene). Precondition: cap >= 0; no score is NaN.
std::vector<MinedWindow> SelectHardNegatives(std::span<const MiningScene> scenes, double maxOverlap,
                                             int cap, const std::set<WindowKey>& written,
                                             MiningCounts& counts);

}  // namespace trainer
