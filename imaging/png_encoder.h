// PNG files of RGB pictures, for the detector's pictures of scenes.
#pragma once

#include <string>

#include "common/status.h"
#include "imaging/rgb_picture.h"

namespace trainer {

// Replaces bytes with the picture as an 8-bit RGB PNG, not interlaced, at
// libpng's fastest compression. Fails only when libpng does, with its message.
Status EncodePng(const RgbPicture& picture, std::string& bytes);

}  // namespace trainer
