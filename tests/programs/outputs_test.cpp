// What every program other than the trainer does with what it writes: a
// standard output that fails is exit status 1 with one line saying so, an
// output that would replace one of the run's inputs is refused before anything
// is written, and a link planted beside an output is never followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "detect_fixtures.h"
#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status;  // 128 + the signal for a program a signal ended
  std::string err;
};

int ExitStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937_64 random(5);
    WriteModelFiles(dir_ / "work", RandomStoredModel(random, 12));
    const GrayImage scene = RectangleScene(random, 80, 140, 5, 30, 0);
    const std::string pgm =
        "P5\n80 140\n255\n" + std::string(scene.pixels.begin(), scene.pixels.end());
    fs::create_directories(dir_ / "scenes");
    WriteFile(dir_ / "scenes" / "a.pgm", pgm);
    // The decoder goes by the content, so this is a scene too.
    WriteFile(dir_ / "scenes" / "a.png", pgm);
    WriteFile(dir_ / "truth.csv", "scene,x,y,width,height\na.pgm,1,2,64,128\n");
    WriteFile(dir_ / "window.pgm", "P5\n64 128\n255\n" + std::string(64 * 128, '\3'));
    WriteFile(dir_ / "console.log", "Round : 1\r\n");
    WriteFile(dir_ / "held.csv", "round,true_positive_rate,false_positive_rate,auc\n");
    ASSERT_EQ(
        Run(std::string(MAKE_SAMPLES) + " set --positives 2 --negatives 2 > /dev/null").status, 0);
  }

  // Runs the command in the test's directory, its standard error captured.
  Outcome Run(const std::string& command) const {
    const std::string line = "cd '" + dir_.string() + "' && (" + command + ") 2> run.err";
    return {ExitStatus(std::system(line.c_str())), ReadFile(dir_ / "run.err")};
  }

  // The same with standard output on a pipe whose reader has gone.
  Outcome RunIntoClosedPipe(const std::string& command) const {
    int ends[2];
    if (pipe(ends) != 0) return {-1, "pipe failed"};
    close(ends[0]);
    const std::string line = "cd '" + dir_.string() + "' && (" + command + ") 2> run.err";
    const pid_t child = fork();
    if (child == 0) {
      dup2(ends[1], STDOUT_FILENO);
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    int raw = 0;
    waitpid(child, &raw, 0);
    return {ExitStatus(raw), ReadFile(dir_ / "run.err")};
  }

  const TemporaryDirectory temp_{"outputs_test"};
  const fs::path dir_ = temp_.path();
};

const std::string kDetect = std::string(DETECT) + " --model work --threads 2 ";
const std::string kScore = std::string(SCORE_MODEL) + " --model work --threads 2 --set set ";
const std::string kReport = std::string(TRAINING_REPORT) + " --model work ";
const std::string kImport = std::string(IMPORT_IMAGES) + " imported ";
const std::string kMakeSamples = std::string(MAKE_SAMPLES) + " made --positives 1 --negatives 1";

struct Printer {
  const char* program;
  std::string command;
};

// Each program's writes to standard output: its report, detections as CSV, help.
const Printer kPrinters[] = {
    {"detect", kDetect + "scenes/a.pgm"},
    {"detect", kDetect + "--detections d.csv --truth truth.csv scenes/a.pgm"},
    {"detect", std::string(DETECT) + " --help"},
    {"score_model", kScore},
    {"score_model", std::string(SCORE_MODEL) + " --help"},
    {"training_report", kReport + "--output report.html"},
    {"import_images", kImport + "window.pgm"},
    {"make_samples", kMakeSamples},
    {"make_samples", std::string(MAKE_SAMPLES) + " made --scenes 1 --scene-width 64 "
                                                 "--scene-height 128 --people 0"},
};

TEST_F(Outputs, AStandardOutputThatCannotBeWrittenIsStatusOneWithOneLine) {
  for (const Printer& printer : kPrinters) {
    SCOPED_TRACE(printer.command);
    const Outcome full = Run(printer.command + " > /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, std::string(printer.program) +
                            ": cannot write standard output: No space left on device\n");
    const Outcome closed = RunIntoClosedPipe(printer.command);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err,
              std::string(printer.program) + ": cannot write standard output: Broken pipe\n");
    const Outcome shut = Run(printer.command + " >&-");
    EXPECT_EQ(shut.status, 1);
    EXPECT_EQ(shut.err, std::string(printer.program) +
                            ": cannot write standard output: Bad file descriptor\n");
    EXPECT_EQ(Run(printer.command + " > /dev/null").status, 0);
  }
  // The outputs it wrote to files are there, as they are when only the report is lost.
  EXPECT_TRUE(fs::exists(dir_ / "d.csv"));
}

// An output naming an input, whichever way the path is spelt, is refused before
// anything is written: the input keeps its bytes and no other output appears.
TEST_F(Outputs, AnOutputThatIsAnInputIsRefusedNamingBoth) {
  fs::create_directory_symlink("scenes", dir_ / "linked");
  fs::create_hard_link(dir_ / "set/BoostingData/negDat_64x128/f_0000001.dat", dir_ / "sample_link");
  fs::create_directories(dir_ / "imported");
  fs::copy_file(dir_ / "window.pgm", dir_ / "imported" / "f_0000003.dat");
  const struct {
    const char* program;
    std::string arguments;
    std::string output;
    std::string input;
  } cases[] = {
      {"detect", kDetect + "--picture-dir scenes scenes/a.png", "scenes/a.png", "scenes/a.png"},
      {"detect", kDetect + "--picture-dir linked --detections d.csv scenes/a.png", "linked/a.png",
       "scenes/a.png"},
      {"detect", kDetect + "--detections ./scenes/a.pgm scenes/a.pgm", "./scenes/a.pgm",
       "scenes/a.pgm"},
      {"detect", kDetect + "--score-map linked/../work/OUTPUT/boost.dat scenes/a.pgm",
       "linked/../work/OUTPUT/boost.dat", "work/OUTPUT/boost.dat"},
      {"detect", kDetect + "--detections work/.OUTPUT/LUT/f_0000011.dat scenes/a.pgm",
       "work/.OUTPUT/LUT/f_0000011.dat", "work/.OUTPUT/LUT/f_0000011.dat"},
      {"detect",
       kDetect + "--truth truth.csv --score-map m.csv --detections truth.csv scenes/a.pgm",
       "truth.csv", "truth.csv"},
      {"score_model", kScore + "--scores work/OUTPUT/EvaluatedValue.dat",
       "work/OUTPUT/EvaluatedValue.dat", "work/OUTPUT/EvaluatedValue.dat"},
      {"score_model", kScore + "--scores s.csv --per-round sample_link", "sample_link",
       "set/BoostingData/negDat_64x128/f_0000001.dat"},
      {"training_report", kReport + "--log console.log --output console.log", "console.log",
       "console.log"},
      {"training_report", kReport + "--held-out held.csv --output ./held.csv", "./held.csv",
       "held.csv"},
      {"training_report", kReport + "--output work/OUTPUT/boost.dat", "work/OUTPUT/boost.dat",
       "work/OUTPUT/boost.dat"},
      {"import_images", kImport + "--first 2 window.pgm imported/f_0000003.dat",
       "imported/f_0000003.dat", "imported/f_0000003.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string before = ReadFile(dir_ / c.input);
    const Outcome refused = Run(c.arguments + " > /dev/null");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, std::string(c.program) + ": cannot write " + c.output +
                               ": it is the input " + c.input + "\n");
    EXPECT_EQ(ReadFile(dir_ / c.input), before);
    for (const char* other : {"d.csv", "m.csv", "s.csv", "imported/f_0000002.dat"}) {
      EXPECT_FALSE(fs::exists(dir_ / other)) << other;
    }
  }
  // The same outputs elsewhere are written.
  EXPECT_EQ(Run(kImport + "--first 2 window.pgm window.pgm > /dev/null").status, 0);
  EXPECT_EQ(Run(kDetect + "--picture-dir pictures scenes/a.pgm > /dev/null").status, 0);
}

// Another user planting "<output>.tmp" (the temporary name of earlier versions)
// as a link, or as a directory, changes nothing; a temporary file that cannot be
// written is named, and the earlier output stays.
TEST_F(Outputs, TemporaryFilesAreNewAndNamedWhenTheyFail) {
  WriteFile(dir_ / "victim", "precious\n");
  fs::create_symlink("victim", dir_ / "dets.csv.tmp");
  fs::create_directories(dir_ / "imported" / "f_0000000.dat.tmp");
  EXPECT_EQ(Run(kDetect + "--detections dets.csv scenes/a.pgm").status, 0);
  EXPECT_EQ(Run(kImport + "window.pgm > /dev/null").status, 0);
  EXPECT_EQ(ReadFile(dir_ / "victim"), "precious\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dets.csv.tmp"));
  EXPECT_TRUE(ReadFile(dir_ / "dets.csv").starts_with("scene,x,y,width,height,scale,score\n"));
  const std::string sample = ReadFile(dir_ / "imported" / "f_0000000.dat");
  EXPECT_TRUE(sample.starts_with("0 0 3\n")) << sample.substr(0, 20);

  // SIGXFSZ ignored, so the write past the limit fails with EFBIG; the limit
  // would stop the message too if it went to a file, so it goes through cat.
  const Outcome limited = Run("(trap '' XFSZ; ulimit -f 0; " + kImport +
                              "window.pgm 2>&1 > /dev/null; echo \"status $?\") | cat >&2");
  EXPECT_EQ(MaskTemporaryNames(limited.err),
            "import_images: cannot write imported/f_0000000.dat.XXXXXXXX.tmp: File too large\n"
            "status 1\n");
  EXPECT_EQ(ReadFile(dir_ / "imported" / "f_0000000.dat"), sample);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "imported"), fs::directory_iterator()), 2);
}

}  // namespace

}  // namespace trainer
