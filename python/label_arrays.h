// Label arrays handed in from Python, checked and laid out as the libraries
// take them. Shapes and element types are checked with the GIL held (they
// throw TypeError or ValueError); the labels themselves are read by the
// functions that take the prepared array, which run with the GIL released.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>

#include "common/status.h"
#include "imaging/gray_image.h"

namespace trainer::python {

namespace py = pybind11;

// The integer element types a label array may have.
enum class LabelType { kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kInt64, kUint64 };

// A C-contiguous array of native-order integers: the given array itself when it
// already is one (no copy), otherwise a copy of it in that layout.
struct LabelArray {
  py::array array;
  LabelType type;
};

// Calls function with the array's elements as a pointer to their type.
template <typename Function>
decltype(auto) VisitLabels(const LabelArray& labels, Function&& function) {
  const void* data = labels.array.data();
  switch (labels.type) {
    case LabelType::kInt8:
      return function(static_cast<const std::int8_t*>(data));
    case LabelType::kUint8:
      return function(static_cast<const std::uint8_t*>(data));
    case LabelType::kInt16:
      return function(static_cast<const std::int16_t*>(data));
    case LabelType::kUint16:
      return function(static_cast<const std::uint16_t*>(data));
    case LabelType::kInt32:
      return function(static_cast<const std::int32_t*>(data));
    case LabelType::kUint32:
      return function(static_cast<const std::uint32_t*>(data));
    case LabelType::kInt64:
      return function(static_cast<const std::int64_t*>(data));
    case LabelType::kUint64:
      break;
  }
  return function(static_cast<const std::uint64_t*>(data));
}

// `what` names the argument in messages. Throws TypeError for an array that
// is not of integers (or cannot be one), ValueError for the wrong number of
// dimensions.
LabelArray PrepareLabels(py::handle labels, const char* what, int dimensions);

// The array's labels as one 8-bit label image of its rows and columns. A label
// the sample reader accepts (kLowestBinnedLabel ... kHighestBinnedLabel) is
// taken as the nearest of 0 ... 255, which has the same label bin (and so
// every window the same score); any other label fails, naming its pixel.
// Needs no GIL. Precondition: labels is two-dimensional.
Status ReadSceneLabels(const LabelArray& labels, GrayImage& image);

}  // namespace trainer::python
