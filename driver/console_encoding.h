// The encodings of the console for a person: its texts are UTF-8, and a console
// asked for CP932 (Shift_JIS, as the trainer's own console writes) gets them
// converted by the C library's iconv.
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace trainer {

// Whether this system can convert to CP932; fails saying why not.
Status Cp932Available();

// utf8 in CP932. A character CP932 lacks, or bytes that are not UTF-8 (a path
// can hold any), become '?'. Precondition: Cp932Available() succeeded.
std::string ToCp932(std::string_view utf8);

}  // namespace trainer
