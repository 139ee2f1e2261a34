#include "python/label_arrays.h"

#include <algorithm>
#include <utility>

#include "features/label_bin.h"
#include "samples/label_range.h"

namespace trainer::python {

namespace {

LabelType TypeOf(const py::dtype& dtype, const char* what) {
  const char kind = dtype.kind();
  const auto size = dtype.itemsize();
  if (kind == 'u' || kind == 'i') {
    const bool isSigned = kind == 'i';
    switch (size) {
      case 1:
        return isSigned ? LabelType::kInt8 : LabelType::kUint8;
      case 2:
        return isSigned ? LabelType::kInt16 : LabelType::kUint16;
      case 4:
        return isSigned ? LabelType::kInt32 : LabelType::kUint32;
      case 8:
        return isSigned ? LabelType::kInt64 : LabelType::kUint64;
      default:
        break;
    }
  }
  throw py::type_error(std::string(what) + " must be an array of integer labels, not of " +
                       dtype.attr("name").cast<std::string>());
}

// Every label the sample reader accepts has the bin of the nearest 8-bit label.
constexpr bool SameBinWhenClamped() {
  for (std::int32_t label = kLowestBinnedLabel; label <= kHighestBinnedLabel; ++label) {
    if (LabelBin(label) != LabelBin(std::clamp(label, 0, 255))) return false;
  }
  return true;
}
static_assert(SameBinWhenClamped());

template <typename Label>
Status ReadScene(const Label* labels, int width, int height, GrayImage& image) {
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t(width) * height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const Label label = labels[i];
    if (std::cmp_less(label, kLowestBinnedLabel) || std::cmp_greater(label, kHighestBinnedLabel)) {
      return Status::Failure("scene pixel (" + std::to_string(i % width) + ", " +
                             std::to_string(i / width) + "): label " + std::to_string(label) +
                             " is outside " + std::to_string(kLowestBinnedLabel) + " ... " +
                             std::to_string(kHighestBinnedLabel));
    }
    image.pixels[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(label, 0, 255));
  }
  return {};
}

}  // namespace

LabelArray PrepareLabels(py::handle labels, const char* what, int dimensions) {
  py::array array = py::array::ensure(labels);
  if (!array) throw py::type_error(std::string(what) + " must be an array of integer labels");
  const LabelType type = TypeOf(array.dtype(), what);
  if (array.ndim() != dimensions) {
    throw py::value_error(std::string(what) + " must have " + std::to_string(dimensions) +
                          " dimensions, not " + std::to_string(array.ndim()));
  }
  const bool native = array.dtype().attr("isnative").cast<bool>();
  const bool contiguous = (array.flags() & py::array::c_style) != 0;
  if (!native || !contiguous) {
    const py::module_ numpy = py::module_::import("numpy");
    const py::object nativeType = array.dtype().attr("newbyteorder")("=");
    array = numpy.attr("ascontiguousarray")(array, nativeType);
  }
  return {std::move(array), type};
}

Status ReadSceneLabels(const LabelArray& labels, GrayImage& image) {
  const auto height = static_cast<int>(labels.array.shape(0));
  const auto width = static_cast<int>(labels.array.shape(1));
  return VisitLabels(labels,
                     [&](const auto* data) { return ReadScene(data, width, height, image); });
}

}  // namespace trainer::python
