// The one reader of files that come from outside (sample files, images and
// scenes, the truth CSV, model files, saved consoles, rates and scores CSVs,
// rejection traces): the whole file into memory, byte for byte, with no
// line-end or other conversion.
//
// Only a regular file is read. The path is opened non-blocking, so that a FIFO
// without a writer never holds the reader up, and without becoming the
// controlling terminal; what the open descriptor names is then checked, and
// anything else is refused unread with "<path>: is a directory, not a regular
// file" (a FIFO, a character device, a block device, or a socket, which cannot
// even be opened). A file larger than its kind's cap (common/input_caps.h) is
// refused with "<path>: larger than 64 MiB, the most a sample file may hold",
// judged from its size before any buffer is made for it and again while
// reading, in case it grows. The trainer's sample reader and every program's
// reader of a whole file are this one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/input_caps.h"
#include "common/status.h"

namespace trainer {

// Which step a failed read stopped at: kOpen and kRead carry the system's error
// number; kRefused is a path that names no regular file or a file above its cap.
enum class ReadStep { kOpen, kRefused, kRead };

// Reads the file into buffer[0, length), growing buffer when it is too small and
// never shrinking it, so that a reader of many files allocates only while the
// buffer grows to the largest. A failure's message is "<path>: " and what is
// wrong ("open failed: <reason>", "read failed: <reason>", the refusal), and
// step says which step it was.
Status ReadRegularFile(const std::string& path, const FileCap& cap, std::string& buffer,
                       std::size_t& length, ReadStep& step);

// Replaces bytes with the file's contents. A file that cannot be opened or read
// fails with "cannot open <path>: <reason>" or "cannot read <path>: <reason>"
// and the errno as system error; a refusal is worded as ReadRegularFile's.
// bytes is valid only when the result is ok().
Status ReadWholeFile(const std::filesystem::path& path, const FileCap& cap, std::string& bytes);

}  // namespace trainer
