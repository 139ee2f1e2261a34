// Models and scenes for the detector's tests and benchmark: random models whose
// tables mix empty, equal and lopsided bins, and label scenes of rectangles of
// one label over a background, with patches where every pixel has its own label.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>

#include "imaging/gray_image.h"
#include "model/model_files.h"

namespace trainer {

// Every seventh round repeats the feature of three rounds before, as trained models do.
Model RandomDetectModel(std::mt19937_64& random, int rounds);

// The index of block (x0, y0, side) in the layout's order (features/block_layout.h).
// Precondition: the block lies in the window on the cell grid.
int BlockIndex(int x0, int y0, int side);

// Random features in families of one shape: each family's pairs have the same
// two sides and the same offset between their blocks, at up to four places in
// the window, as the features a trained model picks often are.
Model ShiftedFamiliesModel(std::mt19937_64& random, int rounds);

// A model as the trainer stores it: every table column sums to 1 and every
// value has six decimals, as read back from its LUT file.
Model RandomStoredModel(std::mt19937_64& random, int rounds);

// Writes the model's files under workDir (OUTPUT/boost.dat, OUTPUT/EvaluatedValue.dat,
// .OUTPUT/LUT/f_%07d.dat) in the trainer's formats, creating the directories.
void WriteModelFiles(const std::filesystem::path& workDir, const Model& model);

// rectangles of 4 .. maxSide pixels a side; noisePatches squares of 40 pixels of random labels.
GrayImage RectangleScene(std::mt19937_64& random, int width, int height, int rectangles,
                         int maxSide, int noisePatches);

// Cells of one label, each holding a square of another of side 0 to 8 at a
// random place: block pairs whose shares are squares over a square, whose
// values lie exactly on the edges between bins (s / 8 is 2 s / 16).
GrayImage SquaresScene(std::mt19937_64& random, int width, int height);

// Writes image as a binary 8-bit PGM file.
void WritePgm(const std::filesystem::path& path, const GrayImage& image);

}  // namespace trainer
