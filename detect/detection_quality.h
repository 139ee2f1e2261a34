// How well the detections of a scene (or of several scenes, pooled) find its
// true boxes: the usual detection benchmark figures.
#pragma once

#include <span>

#include "detect/detection.h"

namespace trainer {

struct DetectionQuality {
  int truthCount = 0;
  int detectionCount = 0;
  int truePositives = 0;
  int falsePositives = 0;
  double precision = 0;         // truePositives / detectionCount; 0 without detections
  double recall = 0;            // truePositives / truthCount; 0 without truth boxes
  double averagePrecision = 0;  // 0 without truth boxes
};

// Matching: the detections are taken by descending score (equal scores in their
// given order); each one is matched to the not yet matched truth box with which
// its intersection over union is greatest (the earlier box on a tie), provided
// that is at least minOverlap, and is then a true positive; otherwise it is a
// false positive. Each truth box is matched at most once.
//
// Average precision: the area under the precision-recall curve of that ranking
// with all-point interpolation, i.e. the sum over every detection that raises the
// recall of the recall step times the greatest precision reached at that recall
// or beyond.
//
// Precondition: no score is NaN; minOverlap > 0.
DetectionQuality EvaluateDetections(std::span<const Detection> detections,
                                    std::span<const Box> truth, double minOverlap);

// The detections and truth boxes of one scene of several.
struct SceneDetections {
  std::span<const Detection> detections;
  std::span<const Box> truth;
};

// The same over several scenes together: all detections ranked as one list
// (equal scores by scene, then in their given order), each matched only to its
// own scene's truth boxes; the counts are the sums over the scenes.
DetectionQuality EvaluateDetections(std::span<const SceneDetections> scenes, double minOverlap);

}  // namespace trainer
