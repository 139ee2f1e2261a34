// Neighbour means: a window scored by the mean of its own score and those of
// the eight windows half a cell (4 pixels) from it across, down and
// diagonally. A person seen a few pixels off still scores high, while a
// background window that happens to line up scores high only at its own
// position, so the means tell the two apart better than single scores do.
#pragma once

#include "detect/scene_scores.h"

namespace trainer {

// How far a window's neighbours lie from it, in pixels of its scale.
constexpr int kNeighbourOffset = 4;

// The step at which a scene is scored so that every window of the `step` grid
// has its neighbours on it: gcd(step, kNeighbourOffset). Precondition: step >= 1.
int NeighbourGridStep(int step);

// How many windows of that grid lie between a window and its neighbour:
// kNeighbourOffset / NeighbourGridStep(step). Precondition: step >= 1.
int NeighbourReach(int step);

// The entry of the `step` grid from `fine`, the same scale scored at
// NeighbourGridStep(step): each window's score (and rejection round) as it is
// in `fine`, and in `means` the sum of its own and its neighbours' full
// scores, over those of them that lie wholly inside the image, in rows from
// the top and columns from the left, from 0.0, divided by how many they are.
// With a trace, a rejected window's mean is NaN (it is never a detection), and
// a survivor's is taken over `fine.full`, which then holds its neighbours'
// full scores (ScoreSceneRejecting with the neighbours' reach).
// Precondition: fine was scored at NeighbourGridStep(step) and has windows.
ScaleScores NeighbourMeans(const ScaleScores& fine, int step);

}  // namespace trainer
