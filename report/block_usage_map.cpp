#include "report/block_usage_map.h"

#include <algorithm>
#include <cmath>

#include "features/block_layout.h"
#include "features/feature_pair.h"
#include "report/html_text.h"

namespace trainer {

namespace {

constexpr double kScale = 1.5;
constexpr double kPanelWidth = kImageWidth * kScale;
constexpr double kPanelGap = 18;
constexpr double kTop = 24;
constexpr double kSides = 8;

}  // namespace

std::array<int, kBlockCount> BlockUsage(const std::vector<std::int32_t>& features) {
  std::array<int, kBlockCount> usage{};
  for (std::int32_t feature : features) {
    const BlockPair pair = FeatureBlocks(feature);
    ++usage[pair.a];
    ++usage[pair.b];
  }
  return usage;
}

namespace {

// White for 0 to deep blue for the most used block.
std::string Shade(int count, int most) {
  const double t = most > 0 ? std::sqrt(static_cast<double>(count) / most) : 0.0;
  const auto channel = [t](double from, double to) {
    return static_cast<int>(std::lround(from + (to - from) * t));
  };
  return Format("rgb(%d,%d,%d)", channel(255, 8), channel(255, 48), channel(255, 107));
}

}  // namespace

std::string BlockUsageMap(const std::array<int, kBlockCount>& usage) {
  const int most = *std::max_element(usage.begin(), usage.end());
  const double width = kSides * (kPanelWidth + kPanelGap);
  const double height = kTop + kImageHeight * kScale + 28;
  std::string svg = Format(
      "<svg class=\"usage\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" role=\"img\">\n",
      width, height, width, height);
  for (int side = 8; side <= 64; side += 8) {
    const double left = (side / 8 - 1) * (kPanelWidth + kPanelGap);
    svg += Format("<text class=\"caption\" x=\"%.1f\" y=\"16\">side %d</text>\n", left, side);
    svg += Format("<rect class=\"window\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                  left, kTop, kPanelWidth, kImageHeight * kScale);
  }
  for (int index = 0; index < kBlockCount; ++index) {
    const Block block = BlockAt(index);
    const double left = (block.side / 8 - 1) * (kPanelWidth + kPanelGap);
    const double x = left + (block.x0 + block.side / 2.0 - 4) * kScale;
    const double y = kTop + (block.y0 + block.side / 2.0 - 4) * kScale;
    svg += Format(
        "<rect class=\"usage-cell\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
        "fill=\"%s\"><title>block %d (%d, %d, side %d): %d rounds</title></rect>\n",
        x, y, 8 * kScale, 8 * kScale, Shade(usage[index], most).c_str(), index, block.x0, block.y0,
        block.side, usage[index]);
  }
  svg += Format(
      "<text class=\"note\" x=\"0\" y=\"%.1f\">white: no round &#183; darkest: %d rounds</text>\n",
      height - 6, most);
  svg += "</svg>\n";
  return svg;
}

}  // namespace trainer
