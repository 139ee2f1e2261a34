#include "reference/literal_trainer.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/messages.h"
#include "reference/boost_reference.h"
#include "reference/feature_reference.h"
#include "reference/test_files.h"

namespace {

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void ReadSample(const std::string& root, int sample, int positiveCount, LabelImage& image) {
  char path[200];
  if (sample < positiveCount) {
    std::snprintf(path, sizeof path, "%sf_%07d.dat", (root + "BoostingData/posDat_64x128/").c_str(),
                  sample);
  } else {
    std::snprintf(path, sizeof path, "%sf_%07d.dat", (root + "BoostingData/negDat_64x128/").c_str(),
                  sample - positiveCount);
  }
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) throw std::runtime_error(std::string("cannot open ") + path);
  int x, y, label;
  while (std::fscanf(file, "%d %d %d\n", &x, &y, &label) == 3) image[y * 64 + x] = label;
  std::fclose(file);
}

}  // namespace

LiteralRun RunLiteralTraining(const std::string& sampleRoot, int positiveCount, int negativeCount,
                              int rounds) {
  const int samples = positiveCount + negativeCount;
  std::string console;
  FeatureRows rows(samples);
  for (int i = 0; i < samples; ++i) console += Format(kPreparingMemory, i, samples);
  console += kMemoryReady;
  console += kSeparator;

  LabelImage image{};
  for (int i = 0; i < samples; ++i) {
    console += Format(kExtractingFeatures, i, samples);
    ReadSample(sampleRoot, i, positiveCount, image);
    rows[i].resize(kFeatureCount);
    LiteralPairFeatures(LiteralBlockHistograms(image), rows[i]);
  }
  console += kExtractionDone;

  LiteralRun run;
  std::vector<double> weights(samples);
  for (int i = 0; i < samples; ++i)
    weights[i] = i < positiveCount ? 0.5 / positiveCount : 0.5 / negativeCount;
  std::vector<std::int32_t> selected;
  std::vector<LookupTable> tables;
  std::string boost, evaluated;
  for (int j = 0; j < rounds; ++j) {
    console += Format("Round : %d\n", j + 1);
    const LiteralSelection selection = LiteralSelect(rows, weights, positiveCount);
    std::string lut;
    for (int b = 0; b < kFeatureBins; ++b) {
      lut +=
          Format("%d %f %f\n", b, selection.histogram.bins[b].pos, selection.histogram.bins[b].neg);
    }
    run.files[Format(".OUTPUT/LUT/f_%07d.dat", j)] = TextMode(lut);
    LiteralUpdateWeights(rows, selection.choice.feature, selection.histogram, positiveCount,
                         weights);
    boost += Format("%4d\n", selection.choice.feature);
    evaluated += Format("%lf\n", selection.overlap);
    selected.push_back(selection.choice.feature);
    tables.push_back(selection.histogram);
    const DetectionCounts counts = LiteralEvaluate(rows, selected, tables, j, positiveCount);
    console += Format("Ture positive : pr%f\nFalse positive fpr%f\n",
                      counts.truePositives / static_cast<double>(positiveCount),
                      counts.falsePositives / static_cast<double>(negativeCount));
  }
  run.files["OUTPUT/boost.dat"] = TextMode(boost);
  run.files["OUTPUT/EvaluatedValue.dat"] = TextMode(evaluated);
  run.console = TextMode(console);
  return run;
}
