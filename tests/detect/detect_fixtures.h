// Models and scenes for the detector's tests and benchmark: random models whose
// tables mix empty, equal and lopsided bins, and label scenes of rectangles of
// one label over a background, with patches where every pixel has its own label.
#pragma once

#include <cstdint>
#include <random>

#include "tools/gray_image.h"
#include "tools/model_files.h"

// Every seventh round repeats the feature of three rounds before, as trained models do.
Model RandomDetectModel(std::mt19937_64& random, int rounds);

// rectangles of 4 .. maxSide pixels a side; noisePatches squares of 40 pixels of random labels.
GrayImage RectangleScene(std::mt19937_64& random, int width, int height, int rectangles,
                         int maxSide, int noisePatches);
