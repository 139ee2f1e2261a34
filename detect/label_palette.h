// Colours for the labels of a scene's picture: a fixed sequence of muted colours
// (no channel above 191), each as far as it can be from the ones before it and
// from black and the outline colours, handed to the labels a scene holds by how
// many pixels they cover. However far apart two labels' values are (20 and
// 240, say), the labels of a scene get clearly different colours, the more
// common labels the more different ones.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/gray_image.h"
#include "imaging/rgb_picture.h"

namespace trainer {

// The squared "redmean" distance of two colours: red, green and blue
// differences weighted by how the eye tells them apart, from plain arithmetic.
double ColourDistanceSquared(Rgb a, Rgb b);

// The colour of a rank in the sequence: rank 0 a middle grey, for the label that
// covers most of a scene (its background, as a rule), each later one the muted
// colour farthest from those before it (the first such on a tie).
// Precondition: 0 <= rank < 256.
Rgb DistinctColour(int rank);

// The colour of each label in the scene's picture: the label covering the most
// pixels gets DistinctColour(0), the next DistinctColour(1) and so on, a tie
// going to the smaller label; labels the scene lacks get the ranks after, in
// label order.
std::array<Rgb, 256> ScenePalette(const GrayImage& scene);

}  // namespace trainer
