// The record of the windows mining has written into a set, so that a later run
// on the same scenes writes none of them again: a text file of lines
//   scale,x,y,file,scene
// after the header line, scale the shortest decimal that reads back as the same
// double, x and y the window's origin in the resampled scene, file the sample
// file's name and scene the rest of the line (the scene's path, commas and all).
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "common/status.h"
#include "detect/hard_negatives.h"

namespace trainer {

// Where mine_negatives keeps it: ROOT/BoostingData/mined_negatives.csv.
std::filesystem::path MinedRecordPath(const std::filesystem::path& root);

// Fills keys from the record and text with its contents, to be added to; a
// missing file is an empty record. A failure names the file and the line.
Status ReadMinedRecord(const std::filesystem::path& path, std::set<WindowKey>& keys,
                       std::string& text);

// Adds one window's line to the record's text.
void AddMinedRecordLine(const WindowKey& key, const std::string& file, std::string& text);

}  // namespace trainer
