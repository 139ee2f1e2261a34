#include "common/outputs_over_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <tuple>

namespace trainer {

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  std::size_t input;  // its index in the inputs

  bool operator<(const FileId& other) const {
    return std::tie(device, inode) < std::tie(other.device, other.inode);
  }
};

bool RegularFileId(const std::filesystem::path& path, FileId& id) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  id.device = status.st_dev;
  id.inode = status.st_ino;
  return true;
}

}  // namespace

Status RefuseOutputsOverInputs(const std::vector<std::filesystem::path>& inputs,
                               const std::vector<std::filesystem::path>& outputs) {
  // Sorted, as a scorer's inputs are thousands of sample files.
  std::vector<FileId> ids;
  ids.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    FileId id{.device = 0, .inode = 0, .input = i};
    if (RegularFileId(inputs[i], id)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (const std::filesystem::path& output : outputs) {
    FileId id{};
    if (!RegularFileId(output, id)) continue;
    const auto found = std::lower_bound(ids.begin(), ids.end(), id);
    if (found == ids.end() || id < *found) continue;
    return Status::Failure("cannot write " + output.string() + ": it is the input " +
                           inputs[found->input].string());
  }
  return {};
}

}  // namespace trainer
