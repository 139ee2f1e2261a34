#include "report/feature_drawing.h"

#include <algorithm>
#include <cmath>

#include "features/feature_pair.h"
#include "report/html_text.h"
#include "report/svg_chart.h"

namespace trainer {

namespace {

constexpr double kScale = 1.5;  // window pixels to drawing units
constexpr double kWindowX = 8;
constexpr double kWindowY = 28;
constexpr double kBarsX = kWindowX + kImageWidth * kScale + 44;  // room for the scale
constexpr double kBarsWidth = 224;
constexpr double kBarsHeight = 150;
constexpr double kBarsBottom = kWindowY + kBarsHeight;
constexpr double kWidth = kBarsX + kBarsWidth + 8;
constexpr double kHeight = kWindowY + kImageHeight * kScale + 12;

std::string BlockRect(const Block& block, const char* cssClass) {
  return Format("<rect class=\"%s\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                cssClass, kWindowX + block.x0 * kScale, kWindowY + block.y0 * kScale,
                block.side * kScale, block.side * kScale);
}

}  // namespace

std::string FeatureDrawing(int round, std::int32_t feature, const LookupTable& table) {
  const BlockPair pair = FeatureBlocks(feature);
  const Block a = BlockAt(pair.a);
  const Block b = BlockAt(pair.b);
  std::string svg = Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" role=\"img\">\n",
      kWidth, kHeight, kWidth, kHeight);
  svg +=
      Format("<g class=\"feature\" data-round=\"%d\" data-feature=\"%d\">\n", round + 1, feature);
  svg += Format(
      "<title>round %d: feature %d, blocks %d (%d, %d, side %d) and %d (%d, %d, side %d)</title>\n",
      round + 1, feature, pair.a, a.x0, a.y0, a.side, pair.b, b.x0, b.y0, b.side);
  svg += Format("<text class=\"caption\" x=\"%.1f\" y=\"16\">round %d &#183; feature %d</text>\n",
                kWindowX, round + 1, feature);

  // The window with its 8-pixel grid, then the two blocks.
  svg += Format("<rect class=\"window\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                kWindowX, kWindowY, kImageWidth * kScale, kImageHeight * kScale);
  std::string grid;
  for (int x = 8; x < kImageWidth; x += 8) {
    grid += Format("M%.1f %.1fv%.1f", kWindowX + x * kScale, kWindowY, kImageHeight * kScale);
  }
  for (int y = 8; y < kImageHeight; y += 8) {
    grid += Format("M%.1f %.1fh%.1f", kWindowX, kWindowY + y * kScale, kImageWidth * kScale);
  }
  svg += "<path class=\"cells\" d=\"" + grid + "\"/>\n";
  svg += BlockRect(a, "block-a");
  svg += BlockRect(b, "block-b");

  // The look-up table: per bin, the positive bar left of the negative bar, on a
  // scale from 0 to the first round tick at or above the largest value.
  double largest = 0.0;
  for (const BinPair& bin : table.bins) largest = std::max({largest, bin.pos, bin.neg});
  const double step = NiceStep(largest > 0.0 ? largest : 1.0, 4);
  const double top = std::max(1.0, std::ceil(largest / step - 1e-9)) * step;
  const double slot = kBarsWidth / kFeatureBins;
  for (int t = 0; t * step <= top + step * 1e-9; ++t) {
    const double y = kBarsBottom - t * step / top * kBarsHeight;
    svg += Format(
        "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
        "<text class=\"tick bar-tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
        kBarsX, y, kBarsX + kBarsWidth, y, kBarsX - 4, y + 4, t * step);
  }
  svg += Format("<line class=\"baseline\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
                kBarsX, kBarsBottom, kBarsX + kBarsWidth, kBarsBottom);
  for (int k = 0; k < kFeatureBins; ++k) {
    const BinPair& bin = table.bins[k];
    const double x = kBarsX + k * slot + 1;
    const double posHeight = bin.pos / top * kBarsHeight;
    const double negHeight = bin.neg / top * kBarsHeight;
    svg += Format(
        "<rect class=\"pos\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\">"
        "<title>bin %d: pos %.6f</title></rect>"
        "<rect class=\"neg\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\">"
        "<title>bin %d: neg %.6f</title></rect>\n",
        x, kBarsBottom - posHeight, slot / 2 - 1, posHeight, k, bin.pos, x + slot / 2 - 1,
        kBarsBottom - negHeight, slot / 2 - 1, negHeight, k, bin.neg);
  }
  svg += Format(
      "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\">0</text>"
      "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">1</text>"
      "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">feature value</text>\n",
      kBarsX, kBarsBottom + 14, kBarsX + kBarsWidth, kBarsBottom + 14, kBarsX + kBarsWidth / 2,
      kBarsBottom + 14);
  svg += Format(
      "<text class=\"note\" x=\"%.1f\" y=\"%.1f\">blocks %d (%d,%d) s%d &#183; %d (%d,%d) "
      "s%d</text>\n",
      kBarsX, kBarsBottom + 34, pair.a, a.x0, a.y0, a.side, pair.b, b.x0, b.y0, b.side);
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace trainer
