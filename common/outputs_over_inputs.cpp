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
  std::size_t index;  // its index in the list it came from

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
  // Only an output that exists can be an input: the inputs, thousands of sample
  // or look-up table files, are looked up only when one does.
  std::vector<FileId> existing;
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    FileId id{.device = 0, .inode = 0, .index = o};
    if (RegularFileId(outputs[o], id)) existing.push_back(id);
  }
  if (existing.empty()) return {};
  std::sort(existing.begin(), existing.end());
  std::size_t first = outputs.size();  // the first output found to be an input
  std::size_t input = 0;               // the first input that output is
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    FileId id{};
    if (!RegularFileId(inputs[i], id)) continue;
    const auto [begin, end] = std::equal_range(existing.begin(), existing.end(), id);
    for (auto match = begin; match != end; ++match) {
      if (match->index < first) {
        first = match->index;
        input = i;
      }
    }
  }
  if (first == outputs.size()) return {};
  return Status::Failure("cannot write " + outputs[first].string() + ": it is the input " +
                         inputs[input].string());
}

}  // namespace trainer
