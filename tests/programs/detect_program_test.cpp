// The detector program end to end: its score map against import_images and
// score_model on the same windows, its refusals of bad input, repeated scales,
// and the picture of a generated scene checked at its boxes' pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "detect/resample.h"
#include "detect/scene_picture.h"
#include "detect_fixtures.h"
#include "reference/test_files.h"
#include "samples/scene_generator.h"
#include "samples/truth_csv.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// The log goes to the top of the scratch directory, outside the subdirectories whose files the
// tests compare.
CommandOutcome RunIn(const std::string& command, const fs::path& scratch) {
  return RunCapturing(command, scratch / "run.log");
}

// Splits at every comma and knows nothing of quotes, so it suits only lines whose scene name has
// no comma. An empty last field is dropped: "a,b," gives two fields, not three.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

// Each test gets a fresh directory holding a model of 120 rounds in "work". The tests build a
// command with Detect, run it with RunIn and then read the files it wrote.
class DetectProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("detect_program_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::mt19937_64 random(21);
    // The trace written by the neighbour-means test lists 120 rounds to match this model, so the
    // two numbers change together.
    WriteModelFiles(dir_ / "work", RandomStoredModel(random, 120));
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Only builds the command line, so a caller can put a cd or a ulimit before it. Paths are not
  // quoted, so the temporary directory's path must hold no spaces.
  std::string Detect(const std::string& arguments, const std::string& model = "work") const {
    return std::string(DETECT) + " --model " + (dir_ / model).string() + " --threads 3 " +
           arguments;
  }
  fs::path dir_;
};

// score_model prints every score with 17 significant digits, which reads back
// to the same double, so equal text is equal bits.
TEST_F(DetectProgram, ScoreMapEqualsScoreModelOnTheImportedWindows) {
  std::mt19937_64 random(22);
  // The size leaves a remainder at both steps. Of the 151 - 64 = 87 columns of travel, step 8
  // leaves 7 and step 5 leaves 2; of the 262 - 128 = 134 rows, they leave 6 and 4. A window placed
  // past the last whole step would show as an extra line.
  const GrayImage scene = RectangleScene(random, 151, 262, 40, 70, 1);
  WritePgm(dir_ / "scene.pgm", scene);
  for (const int step : {8, 5}) {
    const CommandOutcome run =
        RunIn(Detect("--step " + std::to_string(step) + " --scales 1,0.75 --score-map " +
                     (dir_ / "map.csv").string() + " --detections " +
                     (dir_ / "found.csv").string() + " " + (dir_ / "scene.pgm").string()),
              dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> map = Lines(ReadFile(dir_ / "map.csv"));
    ASSERT_EQ(map.at(0), "scene,scale,x,y,score");
    // Starts after the header and runs on through both scales, so the map must list the windows of
    // scale 1 first, then those of 0.75, each in the order of score_model's lines.
    std::size_t line = 1;
    for (const double scale : {1.0, 0.75}) {
      const fs::path windows = dir_ / ("windows_" + std::to_string(step));
      // Both scales of a step use this directory, and windows left from scale 1 would be scored
      // again at 0.75.
      fs::remove_all(windows);
      // The scene is resampled before it is cut, so import_images needs to know nothing of scales
      // and its stride counts pixels of the resampled scene.
      WritePgm(dir_ / "resampled.pgm", ResampleNearest(scene, scale));
      ASSERT_EQ(RunIn(std::string(IMPORT_IMAGES) + " " + windows.string() + " --stride " +
                          std::to_string(step) + " " + (dir_ / "resampled.pgm").string(),
                      dir_)
                    .status,
                0);
      const CommandOutcome scored = RunIn(
          std::string(SCORE_MODEL) + " --model " + (dir_ / "work").string() + " --negatives " +
              windows.string() + " --scores " + (dir_ / "scores.csv").string(),
          dir_);
      ASSERT_EQ(scored.status, 0) << scored.output;
      const std::vector<std::string> scores = Lines(ReadFile(dir_ / "scores.csv"));
      // The first line is a header, so more than one line means that at least one window is
      // compared.
      ASSERT_GT(scores.size(), 1u);
      for (std::size_t w = 1; w < scores.size(); ++w, ++line) {
        ASSERT_LT(line, map.size());
        const std::vector<std::string> fields = Fields(map[line]);
        ASSERT_EQ(fields.size(), 5u);
        // The scale is written in its shortest form, "1" and not "1.0".
        EXPECT_EQ(fields[1], scale == 1.0 ? "1" : "0.75");
        // The score is the fifth column of the map and the last one of score_model's file. The
        // texts are compared, with no tolerance.
        ASSERT_EQ(fields[4], Fields(scores[w]).back())
            << "step " << step << " scale " << scale << " window " << w - 1;
      }
    }
    // Catches windows in the map beyond those that were imported.
    EXPECT_EQ(line, map.size());
  }
}

TEST_F(DetectProgram, RefusesBadInputNamingItAndWritesNothing) {
  std::mt19937_64 random(23);
  WritePgm(dir_ / "good.pgm", RectangleScene(random, 80, 140, 5, 30, 0));
  // Same stem as good.pgm, so the pictures of both scenes would be called good.png; a case below
  // expects that clash to be refused.
  fs::copy_file(dir_ / "good.pgm", dir_ / "good.png");
  // One pixel narrower than the window, though more than tall enough.
  WritePgm(dir_ / "small.pgm", RectangleScene(random, 63, 300, 5, 30, 0));
  // A largest value of 65535 means two bytes per pixel, and the data has the full length, so the
  // depth is the only thing to refuse.
  WriteFile(dir_ / "deep.pgm", "P5\n64 128\n65535\n" + std::string(64 * 128 * 2, '\1'));
  WriteFile(dir_ / "colour.ppm", "P6\n64 128\n255\n" + std::string(64 * 128 * 3, '\1'));
  // One row short: 127 rows of data where the header promises 128.
  WriteFile(dir_ / "truncated.pgm", "P5\n64 128\n255\n" + std::string(64 * 127, '\1'));
  WriteFile(dir_ / "truth.csv", "scene,x,y,width,height\ngood.pgm,1,2,x,4\n");
  fs::create_directory(dir_ / "sub");
  // 40000 x 40000 is 1.6 billion pixels, but only 100 bytes follow. The expected message speaks of
  // the header's size, so the limit has to be checked before the missing data is noticed.
  WriteFile(dir_ / "huge.pgm", "P5\n40000 40000\n255\n" + std::string(100, '\1'));
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);  // no writer: opening it must not wait
  const fs::path broken = dir_ / "broken";
  WriteModelFiles(broken, RandomStoredModel(random, 3));
  fs::remove(broken / ".OUTPUT/LUT/f_0000002.dat");
  const std::string good = (dir_ / "good.pgm").string();
  // Status 1 is for input that cannot be used and 2 for a mistake on the command line. The message
  // is a part of the output, not all of it. The model comes last with a default, so that most
  // cases can leave it out.
  struct Case {
    std::string arguments;
    int status;
    std::string message;
    std::string model = "work";
  };
  // The sizes in the messages are cut to whole pixels: 63 x 0.5 = 31.5 is reported as 31.
  const Case cases[] = {
      {(dir_ / "small.pgm").string() + " --scales 1,0.5", 1,
       "small.pgm: the scene is 63 x 300 pixels, smaller than a 64 x 128 window at every scale "
       "(at scale 1 63 x 300, at scale 0.5 31 x 150)"},
      {good + " --scales 0.5", 1, "smaller than a 64 x 128 window at every scale"},
      {(dir_ / "deep.pgm").string(), 1, "deep.pgm"},
      {(dir_ / "colour.ppm").string(), 1, "colour.ppm: a Netpbm P6 file"},
      {(dir_ / "truncated.pgm").string(), 1, "truncated.pgm"},
      {(dir_ / "missing.pgm").string(), 1, "missing.pgm"},
      {(dir_ / "sub").string(), 1, "sub: is a directory, not a regular file"},
      {(dir_ / "huge.pgm").string(), 1,
       "huge.pgm: the PGM header gives 40000 x 40000 pixels, more than the 268435456"},
      {good + " --truth " + (dir_ / "fifo").string(), 1, "fifo: is a FIFO, not a regular file"},
      {good + " " + (dir_ / "good.png").string(), 1, "would have the same picture in"},
      {good + " --step 0", 2, "option --step needs a whole number from 1 to 1048576, not '0'"},
      {good + " --step -8", 2, "option --step needs a whole number from 1 to 1048576, not '-8'"},
      {good + " --step eight", 2, "not 'eight'"},
      {good + " --scales 0", 2, "option --scales needs factors above 0 and at most 16, not '0'"},
      {good + " --scales 1,-0.5", 2,
       "option --scales needs factors above 0 and at most 16, not '-0.5'"},
      {good + " --scales nan", 2, "not 'nan'"},
      {good + " --scales 1,x", 2, "not 'x'"},
      {good + " --scales 1,17", 2, "not '17'"},
      {good + " --nms 1.5", 2, "option --nms needs a number from 0 to 1, not '1.5'"},
      {good + " --truth " + (dir_ / "truth.csv").string(), 1, "truth.csv line 2"},
      {good, 1, "broken/OUTPUT/EvaluatedValue.dat", "broken"},
  };
  for (const Case& c : cases) {
    // Every run asks for all three kinds of output, so that finding none of them afterwards means
    // something. The case's own arguments follow these.
    const CommandOutcome run =
        RunIn(Detect("--detections " + (dir_ / "out.csv").string() + " --score-map " +
                         (dir_ / "map.csv").string() + " --picture-dir " +
                         (dir_ / "pictures").string() + " " + c.arguments,
                     c.model),
              dir_);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    // Nothing is cleaned up between cases, so an output written by one would also fail those after
    // it.
    EXPECT_FALSE(fs::exists(dir_ / "out.csv")) << c.arguments;
    EXPECT_FALSE(fs::exists(dir_ / "map.csv")) << c.arguments;
    EXPECT_FALSE(fs::exists(dir_ / "pictures")) << c.arguments;
  }
}

// Threads the runtime cannot create (no worker's stack fits the address space)
// and memory that runs out end the run abnormally, as the trainer's do, with a
// line saying what ran out, never with the bad-input status 1.
TEST_F(DetectProgram, NoThreadsOrMemoryIsAnAbnormalEndNotABadInput) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves far more address space than the limits below allow. The skip returns
  // from the test before anything is run.
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  std::mt19937_64 random(23);
  WritePgm(dir_ / "scene.pgm", RectangleScene(random, 100, 200, 10, 50, 0));
  // 16 million pixels, for the case that is to run out of memory rather than threads.
  WritePgm(dir_ / "large.pgm", RectangleScene(random, 4000, 4000, 10, 50, 0));
  fs::create_directories(dir_ / "set");
  WriteFile(dir_ / "set" / "f_0000000.dat", "0 0 1\n");
  // ulimit -v counts KiB, so the address space is 1 GiB, while each worker thread asks for a stack
  // of 2 GiB. The variable is set for the one command that follows, so the tool must come directly
  // after this text. The limit ends with the shell that runs the command.
  const std::string noThreads = "ulimit -v 1048576 && OMP_STACKSIZE=2G ";
  const std::string threadsLine =
      ": out of threads or memory: the thread runtime could not go on\n";
  // The last case spells out its command because Detect fixes three threads. With one thread no
  // worker stack is needed, so the limit of 200000 KiB, about 195 MiB, is met by the large scene's
  // memory instead.
  const struct {
    const char* tool;
    std::string command;
    std::string line;  // after the tool's name
  } cases[] = {
      {"detect", noThreads + Detect((dir_ / "scene.pgm").string()), threadsLine},
      {"score_model",
       noThreads + SCORE_MODEL + " --model " + (dir_ / "work").string() +
           " --threads 3 --negatives " + (dir_ / "set").string(),
       threadsLine},
      {"detect",
       "ulimit -v 200000 && " + std::string(DETECT) + " --model " + (dir_ / "work").string() +
           " --threads 1 " + (dir_ / "large.pgm").string(),
       ": out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandOutcome run = RunIn(c.command, dir_);
    // The shell reports a child killed by a signal as 128 plus the signal's number, which for
    // SIGABRT, 6 on Linux, gives 134.
    EXPECT_EQ(run.status, 128 + SIGABRT) << run.output;
    EXPECT_NE(run.output.find(std::string(c.tool) + c.line), std::string::npos) << run.output;
  }
}

// Unusable scenes are reported and left out; the others' outputs are those of a
// run on them alone, and the exit status says that something was left out.
TEST_F(DetectProgram, GoesOnPastUnusableScenesAndEndsWithStatusOne) {
  std::mt19937_64 random(24);
  WritePgm(dir_ / "a.pgm", GenerateScene(4, 200, 180, 2).image);
  WritePgm(dir_ / "b.pgm", GenerateScene(5, 150, 140, 1).image);
  WritePgm(dir_ / "small.pgm", RectangleScene(random, 63, 140, 5, 30, 0));
  WriteFile(dir_ / "truncated.pgm", "P5\n64 128\n255\n" + std::string(64 * 127, '\1'));
  const std::string a = (dir_ / "a.pgm").string(), b = (dir_ / "b.pgm").string();
  // Runs the detector on the given scenes with all outputs in a directory of its own, so that two
  // runs can be compared file by file. The threshold of -1e300 lets every score through.
  const auto run = [&](const std::string& name, const std::string& scenes) {
    const fs::path out = dir_ / name;
    fs::create_directories(out);
    const CommandOutcome outcome =
        RunIn(Detect("--scales 1,0.9 --threshold -1e300 --detections " +
                     (out / "found.csv").string() + " --score-map " + (out / "map.csv").string() +
                     " --picture-dir " + (out / "pictures").string() + " " + scenes),
              dir_);
    return outcome;
  };
  const CommandOutcome good = run("good", a + " " + b);
  ASSERT_EQ(good.status, 0) << good.output;
  // The bad scenes stand before, between and after the good ones, so going on is tested from each
  // position; a still comes before b, as in the good run.
  const CommandOutcome mixed = run("mixed", (dir_ / "truncated.pgm").string() + " " + a + " " +
                                                (dir_ / "small.pgm").string() + " " +
                                                (dir_ / "missing.pgm").string() + " " + b);
  EXPECT_EQ(mixed.status, 1) << mixed.output;
  // At scale 0.9 the small scene is 56.7 x 126, reported as 56 x 126. Three of the five scenes are
  // bad.
  for (const std::string expected :
       {"truncated.pgm",
        "small.pgm: the scene is 63 x 140 pixels, smaller than a 64 x 128 window "
        "at every scale (at scale 1 63 x 140, at scale 0.9 56 x 126)",
        "missing.pgm", "detect: 3 of 5 scenes could not be used"}) {
    EXPECT_NE(mixed.output.find(expected), std::string::npos) << expected << "\n" << mixed.output;
  }
  EXPECT_EQ(FilesUnder(dir_ / "mixed"), FilesUnder(dir_ / "good"));
  // Two CSV files and one picture for each of the two scenes. Without this count, two empty
  // directories would also compare equal.
  EXPECT_EQ(FilesUnder(dir_ / "good").size(), 4u);
}

// A scale at which a scene holds no window is named with the scene's size there.
TEST_F(DetectProgram, NamesTheScaleAtWhichASceneIsTooSmall) {
  // At 0.6 the scene is 120 x 108: wide enough, but lower than the window's 128 rows. Scale 1
  // still has windows, so the run succeeds with a warning.
  WritePgm(dir_ / "scene.pgm", GenerateScene(3, 200, 180, 1).image);
  const CommandOutcome run = RunIn(Detect("--scales 1,0.6 " + (dir_ / "scene.pgm").string()), dir_);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("detect: warning: " + (dir_ / "scene.pgm").string() +
                            ": at scale 0.6 the scene is 120 x 108 pixels, smaller than a 64 x "
                            "128 window; no windows at that scale"),
            std::string::npos)
      << run.output;
}

// True boxes belong to the scene their path names, or the one scene with their
// file name; the detections CSV's scene column, quoted where it must be, reads
// back as truth for the same scenes.
TEST_F(DetectProgram, MatchesTruthByPathOrUnambiguousName) {
  fs::create_directories(dir_ / "s1");
  // The comma in the directory's name forces the scene column to be quoted, both in the truth read
  // and in the detections written.
  fs::create_directories(dir_ / "s,2");
  const GeneratedScene scene = GenerateScene(8, 220, 200, 1);
  ASSERT_EQ(scene.truth.size(), 1u);
  // Both scenes have the same file name and the same pixels, so only the path can tell their boxes
  // apart.
  WritePgm(dir_ / "s1/a.pgm", scene.image);
  WritePgm(dir_ / "s,2/a.pgm", scene.image);
  // The single quotes are for the shell. The program receives ./s1/../s,2/a.pgm, a roundabout
  // spelling of s,2/a.pgm.
  const std::string scenes = "s1/a.pgm ./s1/../'s,2'/a.pgm";
  // Writes the truth, then runs from the scratch directory, so that scenes and files are named by
  // relative paths and the messages show them that way.
  const auto detect = [&](const std::string& truth) {
    WriteFile(dir_ / "truth.csv", truth);
    return RunIn(
        "cd " + dir_.string() + " && " + Detect("--detections out.csv --truth truth.csv " + scenes),
        dir_);
  };
  const std::string box =
      "," + std::to_string(scene.truth[0].x) + "," + std::to_string(scene.truth[0].y) + ",64,128\n";
  const std::string header = "scene,x,y,width,height\n";
  const CommandOutcome ambiguous = detect(header + "s1/a.pgm" + box + "a.pgm" + box);
  EXPECT_EQ(ambiguous.status, 1) << ambiguous.output;
  EXPECT_NE(ambiguous.output.find("truth.csv line 3: the scene a.pgm could be s1/a.pgm or "
                                  "./s1/../s,2/a.pgm"),
            std::string::npos)
      << ambiguous.output;
  // The ambiguity ends the run before any detections are written.
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));

  // Each box once, by path in any spelling; a box of a scene not in the run is
  // named and not counted.
  const CommandOutcome byPath =
      detect("\xEF\xBB\xBF" + header + "s1/a.pgm" + box + "\"s,2/a.pgm\"" + box + "s3/a.pgm" + box);
  EXPECT_EQ(byPath.status, 0) << byPath.output;
  EXPECT_NE(byPath.output.find("true boxes: 2, "), std::string::npos) << byPath.output;
  EXPECT_NE(byPath.output.find("detect: warning: truth.csv: 1 true box of scenes not given to "
                               "this run, not counted: line 4 (s3/a.pgm)"),
            std::string::npos)
      << byPath.output;

  // The detections as truth: every detection a true positive.
  ASSERT_EQ(RunIn("cd " + dir_.string() + " && " +
                      Detect("--threshold -1e300 --nms 0 --detections found.csv " + scenes),
                  dir_)
                .status,
            0);
  const std::string found = ReadFile(dir_ / "found.csv");
  // The scene is written as it was given on the command line, not in a shortened form, and in
  // quotes because of its comma.
  ASSERT_NE(found.find("\"./s1/../s,2/a.pgm\","), std::string::npos) << found;
  std::string truth = header;
  int count = 0;
  for (const std::string& line : Lines(found)) {
    if (line.starts_with("scene,")) continue;
    std::size_t end = line.size();
    // Drops the last two columns, keeping scene, x, y, width and height. Commas are counted from
    // the end because the quoted scene may hold one too. Starting each search at end - 1 steps
    // over the comma found before: "a.pgm,1,2,64,128,5,6" is cut first before the 6 and then
    // before the 5.
    for (int i = 0; i < 2; ++i) end = line.rfind(',', end - 1);
    truth += line.substr(0, end) + "\n";
    ++count;
  }
  WriteFile(dir_ / "truth.csv", truth);
  // The same threshold and suppression as the run that made the truth, so the same boxes are
  // found. With --nms 0 no two detections in a scene overlap, so each can match only its own box.
  const CommandOutcome asTruth = RunIn(
      "cd " + dir_.string() + " && " +
          Detect("--threshold -1e300 --nms 0 --detections again.csv --truth truth.csv " + scenes),
      dir_);
  EXPECT_EQ(asTruth.status, 0) << asTruth.output;
  EXPECT_NE(asTruth.output.find("true boxes: " + std::to_string(count) +
                                ", detections: " + std::to_string(count) +
                                ", true positives: " + std::to_string(count) + ","),
            std::string::npos)
      << asTruth.output;
}

// The means change what is detected and how it ranks, never a window's own
// score; they need every window's full score, so a trace is refused.
TEST_F(DetectProgram, NeighbourMeansAddAColumnAndRankTheDetections) {
  std::mt19937_64 random(23);
  WritePgm(dir_ / "scene.pgm", RectangleScene(random, 151, 262, 40, 70, 1));
  std::vector<std::string> maps[2];
  std::vector<std::string> found;
  // The first run is without the means and the second with them. The variable found is
  // overwritten, so after the loop it holds the detections ranked by means.
  for (int i = 0; i < 2; ++i) {
    const CommandOutcome run =
        RunIn(Detect(std::string(i == 0 ? "" : "--neighbour-means ") +
                     "--scales 1,0.75 --threshold -1e300 --nms 1 --score-map " +
                     (dir_ / "map.csv").string() + " --detections " +
                     (dir_ / "found.csv").string() + " " + (dir_ / "scene.pgm").string()),
              dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    maps[i] = Lines(ReadFile(dir_ / "map.csv"));
    found = Lines(ReadFile(dir_ / "found.csv"));
  }
  ASSERT_EQ(maps[1].at(0), "scene,scale,x,y,score,neighbour_mean");
  ASSERT_EQ(maps[1].size(), maps[0].size());
  // The detections come in another order than the map, and values may repeat, so both sides are
  // collected as multisets.
  std::multiset<std::string> means;
  for (std::size_t line = 1; line < maps[1].size(); ++line) {
    const std::vector<std::string> fields = Fields(maps[1][line]);
    ASSERT_EQ(fields.size(), 6u);
    // The line must be the plain run's line, character for character, followed by a comma and the
    // new column. The extra character in the length takes in that comma.
    EXPECT_EQ(maps[1][line].substr(0, maps[0][line].size() + 1), maps[0][line] + ",");
    means.insert(fields[5]);
  }
  // With --nms 1 every window is a detection, scored by its mean.
  std::multiset<std::string> scores;
  for (std::size_t line = 1; line < found.size(); ++line) scores.insert(Fields(found[line]).back());
  EXPECT_EQ(scores, means);

  // A trace that rejects every window at round 1, and one that rejects none.
  for (const bool all : {true, false}) {
    // Opening the file again empties it, so the second pass does not append to the first trace.
    std::ofstream trace(dir_ / "trace.txt");
    trace << "rejection_trace 1\nmodel m\ncalibration_set s\ntraining_positives no\n"
             "positives 1\nreaching 1\nkept 1\nthreshold 0\nkeep_fraction 1\nmargin 0\n"
             "rounds 120\n";
    // One threshold per round. No score here reaches 1e300, so every window falls at round 1; none
    // is below -1e300, so every window stays to the end.
    for (int t = 1; t <= 120; ++t) trace << t << (all ? " 1e300\n" : " -1e300\n");
    // Closing writes out what is buffered; the program started next reads the file from disk.
    trace.close();
    const CommandOutcome run =
        RunIn(Detect("--neighbour-means --scales 1,0.75 --threshold -1e300 --nms 1 --reject " +
                     (dir_ / "trace.txt").string() + " --score-map " + (dir_ / "map.csv").string() +
                     " --detections " + (dir_ / "found.csv").string() + " " +
                     (dir_ / "scene.pgm").string()),
              dir_);
    // The means and a rejection trace are given together here, and the run is expected to succeed.
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> map = Lines(ReadFile(dir_ / "map.csv"));
    ASSERT_EQ(map.at(0), "scene,scale,x,y,score,rejected_at,neighbour_mean");
    ASSERT_EQ(map.size(), maps[1].size());
    for (std::size_t line = 1; line < map.size(); ++line) {
      const std::string& text = map[line];
      if (all) {
        // Rejected: no mean.
        EXPECT_EQ(text.substr(text.size() - 3), ",1,") << text;
      } else {
        // A rejected_at of 0 stands for a window that was not rejected. Its score and its mean
        // equal those of the runs without a trace.
        EXPECT_EQ(text, maps[0][line] + ",0," + Fields(maps[1][line])[5]);
      }
    }
    // With every window rejected, the header is the one line left.
    EXPECT_EQ(Lines(ReadFile(dir_ / "found.csv")).size(), all ? 1u : found.size());
  }
}

// A repeated scale would list its windows twice in the score map and, with
// suppression keeping equal boxes (--nms 1), its detections twice.
TEST_F(DetectProgram, TakesARepeatedScaleOnce) {
  WritePgm(dir_ / "scene.pgm", GenerateScene(3, 200, 180, 2).image);
  std::string outputs[2];
  // The same score map path both times, since the output names it.
  for (int i = 0; i < 2; ++i) {
    const CommandOutcome run =
        RunIn(Detect(std::string(i == 0 ? "--scales 1,0.8" : "--scales 1,0.8,1,0.8") +
                     " --threshold -1e300 --nms 1 --score-map " + (dir_ / "map").string() + " " +
                     (dir_ / "scene.pgm").string()),
              dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    // The printed text is compared along with the map, so counts that took in a repeated scale
    // twice would differ too.
    outputs[i] = run.output + ReadFile(dir_ / "map");
  }
  // Makes sure that scale 0.8 gave windows at all. The scene is 160 x 144 there, which holds some;
  // otherwise repeating the scale would change nothing.
  EXPECT_NE(outputs[0].find("scene.pgm,0.8,"), std::string::npos) << outputs[0];
  EXPECT_EQ(outputs[1], outputs[0]);
}

// Three bytes per pixel, rows packed without padding. The width is that of the whole picture,
// legend included, and the pixel must lie inside it, since nothing is checked. In a picture 400
// wide, pixel (2, 1) starts at byte (400 + 2) * 3 = 1206.
Rgb PixelAt(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
  const std::size_t at = (std::size_t(y) * width + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// The left and top edges belong to the box, the right and bottom ones do not: a box at x 10 of
// width 64 holds the columns 10 to 73.
bool Inside(const Box& box, int x, int y) {
  return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

TEST_F(DetectProgram, DrawsTheDetectionsAndTruthOfAGeneratedScene) {
  const GeneratedScene scene = GenerateScene(7, 400, 300, 3, {1.0, 1.25});
  ASSERT_FALSE(scene.truth.empty());
  WritePgm(dir_ / "scene_0000.pgm", scene.image);
  std::vector<TruthBox> truth;
  // Truth names the scene by its file name alone, which is enough because the run has a single
  // scene.
  for (const Box& box : scene.truth) truth.push_back({"scene_0000.pgm", box});
  WriteFile(dir_ / "truth.csv", FormatTruthCsv(truth));
  // Every window detected and none overlapping another after suppression.
  const CommandOutcome run = RunIn(
      Detect("--scales 1,0.8 --threshold -1e300 --nms 0 --truth " + (dir_ / "truth.csv").string() +
             " --detections " + (dir_ / "found.csv").string() + " --picture-dir " +
             (dir_ / "pictures").string() + " " + (dir_ / "scene_0000.pgm").string()),
      dir_);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("true boxes: " + std::to_string(scene.truth.size()) + ", "),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("average precision: "), std::string::npos) << run.output;
  // Where the files went, last, by the paths given.
  EXPECT_NE(run.output.find("detect: wrote " + (dir_ / "found.csv").string() + ", 1 picture in " +
                            (dir_ / "pictures").string() + "\n"),
            std::string::npos)
      << run.output;

  std::vector<Box> found;
  for (const std::string& line : Lines(ReadFile(dir_ / "found.csv"))) {
    const std::vector<std::string> fields = Fields(line);
    if (fields[0] == "scene") continue;
    // Splitting at commas is fine here because this scene's path has none unless the temporary
    // directory's does. Columns 1 to 4 are the box in pixels of the original scene.
    ASSERT_EQ(fields.size(), 7u);
    found.push_back(
        {std::stod(fields[1]), std::stod(fields[2]), std::stod(fields[3]), std::stod(fields[4])});
  }
  ASSERT_FALSE(found.empty());

  png_image image{};
  // libpng's simplified reader needs a zeroed structure with the version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  const std::string picture = (dir_ / "pictures" / "scene_0000.png").string();
  ASSERT_TRUE(png_image_begin_read_from_file(&image, picture.c_str())) << image.message;
  // Set between the two calls, this makes libpng convert whatever the file holds to three bytes
  // per pixel. PNG_IMAGE_SIZE depends on it, so the buffer is sized afterwards.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without gaps, as PixelAt expects.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  // The distinct pixel values of the scene. Their number goes into the legend's size.
  const std::set<std::uint8_t> labels(scene.image.pixels.begin(), scene.image.pixels.end());
  // The legend adds to the width only; the height stays the scene's.
  ASSERT_EQ(int(image.width),
            scene.image.width + LegendSizeFor(int(labels.size()), scene.image.height).width);
  ASSERT_EQ(int(image.height), scene.image.height);
  // The middle of each box's bottom edge, which no score text reaches.
  const auto bottomMiddle = [](const Box& box) {
    // The bottom edge is exclusive, so the last row of the box is one above it. A box at (10, 20)
    // of 64 x 128 gives the pixel (42, 147).
    return std::pair{static_cast<int>(std::lround(box.x + box.width / 2)),
                     static_cast<int>(std::lround(box.y + box.height)) - 1};
  };
  for (const Box& box : found) {
    const auto [x, y] = bottomMiddle(box);
    // No detection overlaps another after --nms 0, so none can paint over this edge. The colour is
    // expected even where a true box runs through the pixel.
    EXPECT_EQ(PixelAt(rgb, image.width, x, y), kDetectionColour) << x << "," << y;
  }
  for (const Box& box : scene.truth) {
    const auto [x, y] = bottomMiddle(box);
    // A detection may have been drawn over the truth's edge, so the truth's colour is required
    // only at pixels that lie in no detection.
    bool covered = false;
    for (const Box& detection : found) covered = covered || Inside(detection, x, y);
    if (!covered) {
      EXPECT_EQ(PixelAt(rgb, image.width, x, y), kTruthColour) << x << "," << y;
    }
  }
}

}  // namespace

}  // namespace trainer
