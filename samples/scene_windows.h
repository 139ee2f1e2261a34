// Training windows cut out of annotated scenes: a true box grown to the window's
// 1:2 shape about its centre, and background windows drawn at random away from
// every true box, each resampled to 64 x 128 by nearest neighbour.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/status.h"
#include "imaging/box.h"
#include "imaging/gray_image.h"
#include "samples/scene_random.h"

namespace trainer {

// The box of the window's shape (width : height = 64 : 128) with the box's centre
// that holds it: height max(h, 2w), width half of that. Precondition: w, h > 0.
Box WindowShapedBox(const Box& box);

// Whether any part of the box lies outside the scene's pixels.
bool LeavesScene(const Box& box, int width, int height);

// Whether the box and the scene's pixels share any area.
bool MeetsScene(const Box& box, int width, int height);

// The 64 x 128 window of the box: pixel (x, y) is the scene pixel under its
// centre, (floor(box.x + (x + 0.5) * box.width / 64), floor(box.y + (y + 0.5) *
// box.height / 128)) in double precision, the detector's nearest-neighbour rule
// for a window whose corner is the box's; a pixel outside the scene takes the
// nearest pixel of the scene's edge. Mirrored, pixel (x, y) is the unmirrored
// pixel (63 - x, y). Precondition: the scene is not empty; box width and height
// > 0.
GrayImage CutWindow(const GrayImage& scene, const Box& box, bool mirrored = false);

// `copies` boxes near the window, as the detector's grid of windows meets a
// person: each moved across by up to a tenth of the window's width and up or
// down by up to a twentieth of its height, and scaled about its centre by a
// factor from 0.9 to 1.1, all uniform. The same (seed, stream) gives the same
// boxes. Precondition: copies >= 0.
std::vector<Box> JitteredWindows(const Box& window, int copies, std::uint64_t seed,
                                 std::uint64_t stream);

// A window near a person, as the detector's windows that miss it meet it: the
// box's window shape (WindowShapedBox) scaled by a factor s uniform in
// minSize ... maxSize, its centre moved across by up to the box's window width and
// up or down by up to half its height, both uniform, and its corner rounded down
// to whole pixels, as the random negatives lie. `random` gives the three draws.
Box NearWindow(const Box& truth, double minSize, double maxSize, SceneRandom& random);

// The true boxes of one scene, and its size.
struct AnnotatedScene {
  int width = 0;
  int height = 0;
  std::vector<Box> truth;
};

struct NegativeDraw {
  int count = 0;
  int nearEachBox = 0;      // windows drawn near each true box, after the `count` ones
  double maxOverlap = 0.3;  // each window's IoU with every true box is below this
  double minSize = 0.7;     // window factors of 64 x 128, uniform in minSize ... maxSize
  double maxSize = 1.5;
  std::uint64_t seed = 1;
};

struct DrawnWindow {
  int scene = 0;  // index into the scenes drawn from
  Box box;
};

// Draws options.count windows, each from a scene chosen uniformly, of a size
// factor s uniform in minSize ... maxSize (the box 64 s x 128 s) at a whole-pixel
// corner uniform over the places where it lies inside the scene; a window whose
// IoU with a true box of its scene reaches maxOverlap, or that does not fit its
// scene, is drawn again. The windows of one seed are the same on every run. Fails
// when 1000 draws per window on average find too few.
// Then, for each true box in scene order, nearEachBox windows near it (see
// NearWindow), kept by the same rule and drawn again likewise.
// Preconditions: scenes not empty, 0 < minSize <= maxSize, count >= 0,
// nearEachBox >= 0.
Status DrawNegativeWindows(std::span<const AnnotatedScene> scenes, const NegativeDraw& options,
                           std::vector<DrawnWindow>& windows);

}  // namespace trainer
