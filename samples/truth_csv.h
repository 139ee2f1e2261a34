// The true boxes of scenes, as a CSV file:
//   scene,x,y,width,height
//   scene_0000.pgm,96,40,64,128
// one box per record after the header (lines end in LF or CR LF; the last line
// may lack its line end; a UTF-8 byte order mark before the header is skipped).
// scene is the scene's path as the detector is given it, or its bare file name
// (which scene a box belongs to: samples/truth_scenes.h); x, y >= 0 and
// width, height > 0 are decimal numbers in scene pixels. A field may be quoted
// as the programs quote their CSV fields (common/csv_fields.h), so the scene
// column of a detections CSV reads back as the same path.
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

// As above, and lines[i] is the line of the file boxes[i] starts on.
Status ReadTruthCsv(const std::filesystem::path& path, std::vector<TruthBox>& boxes,
                    std::vector<int>& lines);

// The file's text for these boxes, each number written exactly as it reads back
// and each scene quoted where it must be.
std::string FormatTruthCsv(const std::vector<TruthBox>& boxes);

}  // namespace trainer
