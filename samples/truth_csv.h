// The true boxes of scenes, as a CSV file:
//   scene,x,y,width,height
//   scene_0000.pgm,96,40,64,128
// one box per line after the header (lines end in LF or CR LF; the last line may
// lack its line end). scene is the bare file name of the scene image, matched
// against the name of the image file whatever its directory; x, y >= 0 and
// width, height > 0 are decimal numbers in scene pixels. Fields are not quoted.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/status.h"
#include "imaging/box.h"

namespace trainer {

struct TruthBox {
  std::string scene;
  Box box;
};

// Fills boxes in the order of the file. A failure names the file, the line and
// what is wrong with it (boxes is then left empty).
Status ReadTruthCsv(const std::filesystem::path& path, std::vector<TruthBox>& boxes);

// The file's text for these boxes, each number written exactly as it reads back.
std::string FormatTruthCsv(const std::vector<TruthBox>& boxes);

}  // namespace trainer
