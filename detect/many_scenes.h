// Detection in many scenes at once, with the threads spread to suit them: a
// small scene (at most 2^20 pixels over all its scales) leaves too little work
// to share among many threads, whose waits for one another would outlast it, so
// when there are at least as many small scenes as threads each of them goes to
// one thread; every other scene is shared among all threads in turn. The
// results are those of DetectInScene with any thread count.
#pragma once

#include <span>
#include <vector>

#include "detect/detector.h"

namespace trainer {

// Whether the scene, resampled by each of the scales, has at most 2^20 pixels.
bool IsSmallScene(GrayView scene, std::span<const double> scales);

// results[i] becomes the detections in scenes[i].
// Precondition: as DetectInScene's; results.size() == scenes.size().
void DetectInScenes(const ModelPlan& plan, std::span<const GrayView> scenes,
                    const DetectorOptions& options, std::span<SceneResult> results);

}  // namespace trainer
