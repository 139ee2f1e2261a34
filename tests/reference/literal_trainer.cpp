#include "reference/literal_trainer.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "driver/console_texts.h"
#include "reference/feature_reference.h"
#include "reference/test_files.h"

namespace trainer {

namespace {

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Every sample's row of the set, held in memory.
class RowFeatures : public LiteralFeatures {
 public:
  RowFeatures(FeatureRows rows, int positiveCount)
      : rows_(std::move(rows)), positiveCount_(positiveCount) {}

  LiteralSelection Select(const std::vector<double>& weights) override {
    return LiteralSelect(rows_, weights, positiveCount_);
  }

  std::vector<double> Column(int feature) override {
    std::vector<double> column;
    for (const FeatureRow& row : rows_) column.push_back(row[feature]);
    return column;
  }

 private:
  FeatureRows rows_;
  int positiveCount_;
};

}  // namespace

void ReadLiteralSample(const std::string& root, int sample, int positiveCount, LabelImage& image) {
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

LiteralRun RunLiteralRounds(LiteralFeatures& features, int positiveCount, int negativeCount,
                            int rounds) {
  const int samples = positiveCount + negativeCount;
  std::string console;
  for (int i = 0; i < samples; ++i) console += Format(kPreparingMemory, i, samples);
  console += kMemoryReady;
  console += kSeparator;
  for (int i = 0; i < samples; ++i) console += Format(kExtractingFeatures, i, samples);
  console += kExtractionDone;

  LiteralRun run;
  std::vector<double> weights(samples);
  for (int i = 0; i < samples; ++i)
    weights[i] = i < positiveCount ? 0.5 / positiveCount : 0.5 / negativeCount;
  // chosen[i][r] is sample i's value of the feature round r selected, so that
  // round r's feature is column r of these rows.
  FeatureRows chosen(samples);
  std::vector<std::int32_t> chosenColumns;
  std::vector<LookupTable> tables;
  std::string boost, evaluated;
  for (int j = 0; j < rounds; ++j) {
    console += Format("Round : %d\n", j + 1);
    const LiteralSelection selection = features.Select(weights);
    std::string lut;
    for (int b = 0; b < kFeatureBins; ++b) {
      lut +=
          Format("%d %f %f\n", b, selection.histogram.bins[b].pos, selection.histogram.bins[b].neg);
    }
    run.files[Format(".OUTPUT/LUT/f_%07d.dat", j)] = TextMode(lut);
    const std::vector<double> column = features.Column(selection.choice.feature);
    for (int i = 0; i < samples; ++i) chosen[i].push_back(column[i]);
    LiteralUpdateWeights(chosen, j, selection.histogram, positiveCount, weights);
    boost += Format("%4d\n", selection.choice.feature);
    evaluated += Format("%lf\n", selection.overlap);
    chosenColumns.push_back(j);
    tables.push_back(selection.histogram);
    const DetectionCounts counts = LiteralEvaluate(chosen, chosenColumns, tables, j, positiveCount);
    console += Format("Ture positive : pr%f\nFalse positive fpr%f\n",
                      counts.truePositives / static_cast<double>(positiveCount),
                      counts.falsePositives / static_cast<double>(negativeCount));
  }
  run.files["OUTPUT/boost.dat"] = TextMode(boost);
  run.files["OUTPUT/EvaluatedValue.dat"] = TextMode(evaluated);
  run.console = TextMode(console);
  return run;
}

LiteralRun RunLiteralTraining(const std::string& sampleRoot, int positiveCount, int negativeCount,
                              int rounds) {
  const int samples = positiveCount + negativeCount;
  FeatureRows rows(samples);
  LabelImage image{};
  for (int i = 0; i < samples; ++i) {
    ReadLiteralSample(sampleRoot, i, positiveCount, image);
    rows[i].resize(kFeatureCount);
    LiteralPairFeatures(LiteralBlockHistograms(image), rows[i]);
  }
  RowFeatures features(std::move(rows), positiveCount);
  return RunLiteralRounds(features, positiveCount, negativeCount, rounds);
}

}  // namespace trainer
