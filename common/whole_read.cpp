#include "common/whole_read.h"

#include <cerrno>
#include <fstream>
#include <iterator>

namespace trainer {

Status ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    return Status::Failure("cannot open " + path.string() + ": " + SystemErrorText(error), error);
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    const int error = errno;
    return Status::Failure("cannot read " + path.string() + ": " + SystemErrorText(error), error);
  }
  return {};
}

}  // namespace trainer
