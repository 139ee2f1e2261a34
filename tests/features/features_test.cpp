#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "features/block_histograms.h"
#include "features/block_layout.h"
#include "features/feature_extractor.h"
#include "features/histogram_set.h"
#include "features/label_bin.h"
#include "features/pair_features.h"
#include "reference/feature_reference.h"
#include "reference/region_image.h"

namespace trainer {

using Features = std::vector<double>;
using PairPath = void (*)(const HistogramSet&, std::span<double>);

namespace {

struct NamedPath {
  const char* name;
  PairPath run;
};

// The kernels this CPU runs and the build's own choice among them; the kernels
// it cannot run are named by the skipped cases of PairFeatureKernelTest.
std::vector<NamedPath> PairPaths() {
  std::vector<NamedPath> paths = {{"dispatch", PairFeatures}};
  for (const PairFeatureKernel& kernel : PairFeatureKernels()) {
    if (kernel.runsHere) paths.push_back({kernel.name, kernel.run});
  }
  return paths;
}

bool SameBits(const Features& x, const Features& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

std::unique_ptr<HistogramSet> SetOf(const std::vector<BlockHistogram>& histograms) {
  auto set = std::make_unique<HistogramSet>();
  for (int b = 0; b < kBlockCount; ++b) set->blocks[b] = histograms[b];
  UpdateBinMajor(*set);
  return set;
}

// Runs a pair path into a vector with guard values on either side, so that a
// write outside the features or a feature left unwritten shows.
Features RunGuarded(PairPath path, const HistogramSet& set) {
  constexpr int kGuard = 16;
  Features padded(kFeatureCount + 2 * kGuard, -1.0);
  path(set, std::span<double>(padded.data() + kGuard, kFeatureCount));
  for (int i = 0; i < kGuard; ++i) {
    EXPECT_EQ(padded[i], -1.0) << "before the features";
    EXPECT_EQ(padded[kGuard + kFeatureCount + i], -1.0) << "after the features";
  }
  return Features(padded.begin() + kGuard, padded.end() - kGuard);
}

Features LiteralFeaturesOf(const std::vector<BlockHistogram>& histograms) {
  Features features(kFeatureCount);
  LiteralPairFeatures(histograms, features);
  return features;
}

// The block histograms and the features of one image.
struct Extraction {
  std::vector<BlockHistogram> histograms;
  Features features;
};

// Both stages as the product runs them, each keeping its scratch from image to
// image: the histograms from BuildHistogramSet, the features from a FeatureExtractor.
class Extractions {
 public:
  Extraction Of(const LabelImage& image) {
    BuildHistogramSet(image, scratch_->cells, scratch_->set);
    Extraction result{{scratch_->set.blocks.begin(), scratch_->set.blocks.end()},
                      Features(kFeatureCount)};
    extractor_.Extract(image, 0, result.features);
    return result;
  }

 private:
  struct Scratch {
    CellIntegral cells;
    HistogramSet set;
  };
  std::unique_ptr<Scratch> scratch_ = std::make_unique<Scratch>();
  FeatureExtractor extractor_;
};

bool SameBits(const std::vector<BlockHistogram>& x, const std::vector<BlockHistogram>& y) {
  return x.size() == y.size() &&
         std::memcmp(x.data(), y.data(), x.size() * sizeof(BlockHistogram)) == 0;
}

}  // namespace

TEST(BlockLayout, IndicesFollowSideThenTopThenLeft) {
  const std::vector<Block> enumerated = LiteralBlockLayout();
  ASSERT_EQ(enumerated.size(), static_cast<size_t>(kBlockCount));
  for (int b = 0; b < kBlockCount; ++b) {
    const Block block = BlockAt(b);
    EXPECT_EQ(block.x0, enumerated[b].x0) << b;
    EXPECT_EQ(block.y0, enumerated[b].y0) << b;
    EXPECT_EQ(block.side, enumerated[b].side) << b;
  }
  struct Case {
    int index, x0, y0, side;
  };
  for (const Case& c :
       {Case{0, 0, 0, 8}, Case{7, 56, 0, 8}, Case{8, 0, 8, 8}, Case{127, 56, 120, 8},
        Case{128, 0, 0, 16}, Case{131, 24, 0, 16}, Case{232, 48, 112, 16}, Case{233, 0, 0, 24},
        Case{483, 0, 0, 64}, Case{491, 0, 64, 64}}) {
    const Block block = BlockAt(c.index);
    EXPECT_EQ(block.x0, c.x0) << c.index;
    EXPECT_EQ(block.y0, c.y0) << c.index;
    EXPECT_EQ(block.side, c.side) << c.index;
  }
}

TEST(BlockLayout, PairIndicesCountUpInPairOrder) {
  int expected = 0;
  for (int a = 0; a + 1 < kBlockCount; ++a) {
    for (int b = a + 1; b < kBlockCount; ++b) ASSERT_EQ(PairFeatureIndex(a, b), expected++);
  }
  EXPECT_EQ(expected, kFeatureCount);
  struct Case {
    int a, b, index;
  };
  for (const Case& c : {Case{0, 1, 0}, Case{0, 491, 490}, Case{1, 2, 491}, Case{1, 491, 980},
                        Case{2, 3, 981}, Case{490, 491, 120785}, Case{0, 128, 127}}) {
    EXPECT_EQ(PairFeatureIndex(c.a, c.b), c.index) << c.a << "," << c.b;
  }
}

TEST(LabelBin, MatchesTheRuleAndItsBinEdges) {
  for (std::int32_t v = -10; v <= 260; ++v) {
    EXPECT_EQ(LabelBin(v), LiteralLabelBin(v)) << v;
    EXPECT_GE(LabelBin(v), 0) << v;
    EXPECT_LT(LabelBin(v), kLabelBins) << v;
  }
  EXPECT_EQ(LabelBin(-10), 0);
  EXPECT_EQ(LabelBin(260), 24);
  const int firstLabels[kLabelBins] = {0,   6,   16,  27,  38,  48,  59,  70,  80,
                                       91,  101, 112, 123, 133, 144, 155, 165, 176,
                                       186, 197, 208, 218, 229, 240, 250};
  for (int k = 0; k < kLabelBins; ++k) {
    EXPECT_EQ(LabelBin(firstLabels[k]), k) << firstLabels[k];
    if (k > 0) {
      EXPECT_EQ(LabelBin(firstLabels[k] - 1), k - 1) << firstLabels[k];
    }
  }
  EXPECT_EQ(LabelBin(127), 12);
  EXPECT_EQ(LabelBin(128), 12);
  EXPECT_EQ(LabelBin(255), 24);
}

namespace {

LabelImage Filled(std::int32_t label) {
  LabelImage image;
  image.fill(label);
  return image;
}

LabelImage HalfZeroHalf255() {
  LabelImage image;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) image[y * kImageWidth + x] = x < 32 ? 0 : 255;
  }
  return image;
}

}  // namespace

TEST(FeatureExtractor, WorkedExamples) {
  Extractions extract;
  const Extraction halves = extract.Of(HalfZeroHalf255());
  for (int k = 0; k < kLabelBins; ++k) {
    const double expected = (k == 0 || k == 24) ? 0.5 : 0.0;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(halves.histograms[131][k]),
              std::bit_cast<std::uint64_t>(expected))
        << k;
  }
  EXPECT_EQ(halves.histograms[0][0], 1.0);
  EXPECT_EQ(halves.histograms[7][24], 1.0);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(halves.features[130]),
            std::bit_cast<std::uint64_t>(0.7071067811865476));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(halves.features[130]),
            std::bit_cast<std::uint64_t>(std::sqrt(0.5)));

  LabelImage oneBright = Filled(0);
  oneBright[17 * kImageWidth + 9] = 255;  // inside block 233, (0, 0, 24)
  const Extraction bright = extract.Of(oneBright);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(bright.histograms[233][24]),
            std::bit_cast<std::uint64_t>(1.0 / 576.0));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(bright.histograms[233][0]),
            std::bit_cast<std::uint64_t>(575.0 / 576.0));

  for (const std::int32_t label : {0, 255}) {
    const Extraction uniform = extract.Of(Filled(label));
    const int bin = LabelBin(label);
    for (int b = 0; b < kBlockCount; ++b) {
      for (int k = 0; k < kLabelBins; ++k) {
        ASSERT_EQ(uniform.histograms[b][k], k == bin ? 1.0 : 0.0) << b << " " << k;
      }
    }
    EXPECT_TRUE(SameBits(uniform.features, Features(kFeatureCount, 1.0)));
  }
}

// Image makers, each for one kind of input that stresses a different part of
// the fast paths.
using ImageMaker = std::function<LabelImage(std::mt19937_64&)>;

namespace {

LabelImage UniformLabels(std::mt19937_64& random) {
  std::uniform_int_distribution<std::int32_t> label(-10, 260);
  LabelImage image;
  for (auto& pixel : image) pixel = label(random);
  return image;
}

// Pixels drawn from a few labels at bin edges and the ends of the valid range,
// so most bins of most blocks are exactly 0.
LabelImage FewEdgeLabels(std::mt19937_64& random) {
  const std::int32_t labels[] = {-10, 5, 6, 249, 250, 260};
  std::uniform_int_distribution<int> pick(0, 5);
  LabelImage image;
  for (auto& pixel : image) pixel = labels[pick(random)];
  return image;
}

LabelImage Regions(std::mt19937_64& random) {
  return RegionImage(random, 7);
}

// One random 24x24 tile repeated over the window: every block of side 24 or 48
// then covers whole periods and has the same histogram, with shares n / 576
// whose sum rounds to either side of 1.0.
LabelImage RepeatedTile(std::mt19937_64& random) {
  constexpr int kPeriod = 24;
  std::uniform_int_distribution<std::int32_t> label(0, 255);
  std::array<std::int32_t, kPeriod * kPeriod> tile;
  for (auto& pixel : tile) pixel = label(random) / 32 * 32;  // eight labels
  LabelImage image;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      image[y * kImageWidth + x] = tile[(y % kPeriod) * kPeriod + x % kPeriod];
    }
  }
  return image;
}

struct ImageCase {
  const char* name;
  ImageMaker make;
  int count;
};

const ImageCase kImageCases[] = {
    {"uniform labels", UniformLabels, 3},
    {"few edge labels", FewEdgeLabels, 3},
    {"regions", Regions, 4},
    {"repeated tile", RepeatedTile, 3},
};

}  // namespace

TEST(FeatureExtractor, MatchesLiteralBitForBit) {
  Extractions extract;
  std::mt19937_64 random(20240611);
  bool sawAboveOne = false;
  for (const ImageCase& imageCase : kImageCases) {
    for (int i = 0; i < imageCase.count; ++i) {
      SCOPED_TRACE(std::string(imageCase.name) + " #" + std::to_string(i));
      const LabelImage image = imageCase.make(random);
      const std::vector<BlockHistogram> literal = LiteralBlockHistograms(image);
      const Features literalFeatures = LiteralFeaturesOf(literal);
      const Extraction fast = extract.Of(image);
      ASSERT_TRUE(SameBits(fast.histograms, literal));
      ASSERT_TRUE(SameBits(fast.features, literalFeatures));
      const auto set = SetOf(literal);
      for (const NamedPath& path : PairPaths()) {
        EXPECT_TRUE(SameBits(RunGuarded(path.run, *set), literalFeatures)) << path.name;
      }
      for (const double value : literalFeatures) sawAboveOne |= value > 1.0;
    }
  }
  EXPECT_TRUE(sawAboveOne) << "no input reached values above 1.0";
}

namespace {

// Histograms that no image makes, aimed at the pair paths alone: shares over
// many orders of magnitude down to products that underflow, values at k/16,
// 1.0 and the next double above it, all weight in one bin, and empty bins.
std::vector<BlockHistogram> AdversarialHistograms(std::mt19937_64& random) {
  std::uniform_int_distribution<int> kind(0, 7);
  std::uniform_int_distribution<int> bin(0, kLabelBins - 1);
  std::uniform_int_distribution<int> exponent(-1074, 0);
  std::uniform_int_distribution<int> sixteenth(0, 16);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<BlockHistogram> histograms(kBlockCount);
  for (auto& histogram : histograms) {
    histogram.fill(0.0);
    switch (kind(random)) {
      case 0:
        histogram[bin(random)] = 1.0;
        break;
      case 1:
        histogram[bin(random)] = std::nextafter(1.0, 2.0);
        break;
      case 2:
        for (auto& share : histogram) share = sixteenth(random) / 16.0;
        break;
      case 3:
        for (auto& share : histogram) share = std::ldexp(unit(random), exponent(random));
        break;
      default:
        for (int i = 0; i < 3; ++i) histogram[bin(random)] = unit(random) / 3.0;
        break;
    }
  }
  return histograms;
}

class PairFeatureKernelTest : public ::testing::TestWithParam<PairFeatureKernel> {};

}  // namespace

// Kernels print as their names. Found by argument lookup, which looks in the
// kernel's namespace, so outside the unnamed namespace and file-local by static.
static void PrintTo(const PairFeatureKernel& kernel, std::ostream* os) {
  *os << kernel.name;
}

TEST_P(PairFeatureKernelTest, MatchesLiteralOnAdversarialHistograms) {
  const PairFeatureKernel& kernel = GetParam();
  if (!kernel.runsHere) GTEST_SKIP() << kernel.name << " cannot run in this build on this CPU";
  std::mt19937_64 random(77);
  for (int round = 0; round < 4; ++round) {
    const std::vector<BlockHistogram> histograms = AdversarialHistograms(random);
    const Features literal = LiteralFeaturesOf(histograms);
    const auto set = SetOf(histograms);
    EXPECT_TRUE(SameBits(RunGuarded(kernel.run, *set), literal)) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, PairFeatureKernelTest,
                         ::testing::ValuesIn(PairFeatureKernels().begin(),
                                             PairFeatureKernels().end()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PairFeatures, DispatchMatchesLiteralOnAdversarialHistograms) {
  std::mt19937_64 random(77);
  for (int round = 0; round < 4; ++round) {
    const std::vector<BlockHistogram> histograms = AdversarialHistograms(random);
    const Features literal = LiteralFeaturesOf(histograms);
    const auto set = SetOf(histograms);
    EXPECT_TRUE(SameBits(RunGuarded(PairFeatures, *set), literal)) << "round " << round;
  }
}

// Scratch left by earlier images, by another instance, or by another thread
// extracting at the same time changes nothing.
TEST(FeatureExtractor, ResultsDependOnTheImageAlone) {
  std::mt19937_64 random(5);
  const LabelImage first = RegionImage(random, 7);
  const LabelImage second = UniformLabels(random);
  Extractions extract;
  Extractions other;
  const Extraction before = extract.Of(first);
  const Extraction secondBefore = other.Of(second);
  extract.Of(second);
  other.Of(first);
  const Extraction again = extract.Of(first);
  EXPECT_TRUE(SameBits(again.histograms, before.histograms));
  EXPECT_TRUE(SameBits(again.features, before.features));

  const auto alternate = [](const LabelImage& a, const LabelImage& b, Features& last) {
    FeatureExtractor extractor;
    Features features(kFeatureCount);
    for (int i = 0; i < 3; ++i) {
      extractor.Extract(b, 0, features);
      extractor.Extract(a, 0, features);
    }
    last = features;
  };
  Features firstOnThread;
  Features secondOnThread;
  std::thread one(alternate, std::cref(first), std::cref(second), std::ref(firstOnThread));
  std::thread two(alternate, std::cref(second), std::cref(first), std::ref(secondOnThread));
  one.join();
  two.join();
  EXPECT_TRUE(SameBits(firstOnThread, before.features));
  EXPECT_TRUE(SameBits(secondOnThread, secondBefore.features));
}

}  // namespace trainer
