// Every file call a run makes, made to fail once. A clean run under the shim is
// logged to list the calls; then each call in turn fails (or moves only half its
// bytes) in a run of its own, and the run must either end as the clean run did
// or stop with status 1, the file's message, and model files that hold complete
// lines only: those of earlier runs and of the rounds that finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "driver/console_texts.h"
#include "fault/tiny_trainer_run.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr char kBoost[] = "./OUTPUT/boost.dat";
constexpr char kEvaluated[] = "./OUTPUT/EvaluatedValue.dat";
constexpr char kLutPrefix[] = ".OUTPUT/LUT/f_";

// One watched call of the clean run.
struct Call {
  std::string name;  // open, read, write, close, fstat
  std::size_t bytes;
  std::string path;
  int occurrence;  // 1 for the first such call on this path
};

struct Fault {
  Call call;
  std::string action;  // an errno name or "short"
};

std::string ShimRoot() {
  return TinySampleRoot().string() + "/";
}

std::vector<std::string> ShimEnvironment(const fs::path& log) {
  // A sanitized trainer wants its runtime loaded before any preloaded library;
  // here the shim comes first, and the runtime still sees every call it passes on.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions = inherited ? std::string(inherited) + ":" : std::string();
  return {"LD_PRELOAD=" FAULT_SHIM, "FAULT_SHIM_ROOT=" + ShimRoot(),
          "FAULT_SHIM_LOG=" + log.string(),
          "ASAN_OPTIONS=" + asanOptions + "verify_asan_link_order=0"};
}

std::vector<Call> ReadLog(const fs::path& log) {
  std::vector<Call> calls;
  std::map<std::pair<std::string, std::string>, int> occurrences;
  std::istringstream lines(ReadFile(log));
  Call call;
  while (lines >> call.name >> call.bytes >> call.path) {
    call.occurrence = ++occurrences[{call.name, call.path}];
    calls.push_back(call);
  }
  return calls;
}

// The failures each kind of call is given; "short" only where half is less.
std::vector<std::string> ActionsFor(const Call& call) {
  if (call.name == "open") return {"EACCES"};
  if (call.name == "close" || call.name == "fstat") return {"EIO"};
  std::vector<std::string> actions = {call.name == "write" ? "ENOSPC" : "EIO", "EINTR"};
  if (call.bytes >= 2) actions.push_back("short");
  return actions;
}

bool IsSampleFile(const std::string& path) {
  return path.rfind(ShimRoot(), 0) == 0;
}

int SampleIndex(const std::string& path) {
  const bool positive = path.find("/posDat_64x128/") != std::string::npos;
  const int number = std::stoi(path.substr(path.size() - std::strlen("0000000.dat"), 7));
  return positive ? number : kTinyPositives + number;
}

struct Expected {
  int status;
  std::string console;
  FileTree files;
};

FileTree CleanFiles() {
  FileTree files = TinyCleanRun().files;
  for (const auto& [path, previous] : PreviousRunFiles()) files[path] = previous + files[path];
  return files;
}

// What a run must leave when fault stops it in round `round`.
Expected StoppedInRound(const Fault& fault, int round) {
  const Call& call = fault.call;
  const bool lut = call.path.rfind(kLutPrefix, 0) == 0;
  std::string console =
      PrefixThrough(TinyCleanRun().console, "Round : " + std::to_string(round + 1) + "\r\n") +
      ConsoleText(lut ? kLutOpenFailed : kModelOpenFailed);
  if (call.name == "open") {
    console += call.path + ": open failed: " + std::strerror(EACCES) + "\r\n";
  } else {
    const int error = fault.action == "EIO" ? EIO : ENOSPC;
    console += call.path + ": write failed: " + std::strerror(error) + "\r\n";
  }
  FileTree files = PreviousRunFiles();
  const FileTree& clean = TinyCleanRun().files;
  for (int j = 0; j <= round; ++j) {
    char name[64];
    std::snprintf(name, sizeof name, ".OUTPUT/LUT/f_%07d.dat", j);
    files[name] = clean.at(name);
  }
  const std::string failingLut = lut ? call.path : std::string();
  if (lut && call.name == "open") files.erase(failingLut);
  // A lookup table is written with one call (checked on the clean run); when that
  // call fails, nothing of it reached the file.
  if (lut && call.name == "write") files[failingLut].clear();
  const int boostLines = round + (call.path == kEvaluated ? 1 : 0);
  files["OUTPUT/boost.dat"] += FirstLines(clean.at("OUTPUT/boost.dat"), boostLines);
  files["OUTPUT/EvaluatedValue.dat"] += FirstLines(clean.at("OUTPUT/EvaluatedValue.dat"), round);
  return {1, console, files};
}

Expected ExpectedOutcome(const Fault& fault) {
  const Call& call = fault.call;
  const bool sample = IsSampleFile(call.path);
  // The working directory, opened for its lock: a directory that cannot be locked
  // is run in unguarded.
  const bool lockDirectory = call.path == ".";
  // Retried, completed by a further call, or (for a sample file) of no consequence.
  const bool survives = fault.action == "EINTR" || fault.action == "short" || lockDirectory ||
                        (sample && (call.name == "fstat" || call.name == "close"));
  if (survives) return {0, TinyCleanRun().console, CleanFiles()};
  if (sample) {
    char progress[128];
    std::snprintf(progress, sizeof progress, kExtractingFeatures, SampleIndex(call.path),
                  kTinySamples);
    std::string console =
        PrefixThrough(TinyCleanRun().console, progress) + ConsoleText(kImageUnreadable);
    console += call.path +
               (call.name == "read" ? ": read failed: " + std::string(std::strerror(EIO))
                                    : ": open failed: " + std::string(std::strerror(EACCES))) +
               "\r\n";
    return {1, console, PreviousRunFiles()};
  }
  const bool lut = call.path.rfind(kLutPrefix, 0) == 0;
  const int round =
      lut ? std::stoi(call.path.substr(std::strlen(kLutPrefix), 7)) : call.occurrence - 1;
  return StoppedInRound(fault, round);
}

struct CaseResult {
  TrainerOutcome outcome;
  FileTree files;
  std::string injections;  // the shim's record of what it made fail
};

CaseResult RunWithFault(const Fault& fault, int index) {
  const fs::path work = FreshWorkDir("injection/" + std::to_string(index), PreviousRunFiles());
  const fs::path log = work.string() + ".log";
  fs::remove(log);
  std::vector<std::string> environment = ShimEnvironment(log);
  environment.push_back("FAULT_SHIM_FAIL=" + fault.call.name + " " +
                        std::to_string(fault.call.occurrence) + " " + fault.action + " " +
                        fault.call.path);
  CaseResult result{RunTinyTrainer(work, environment), FilesUnder(work), {}};
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("injected ", 0) == 0) result.injections += line + "\n";
  }
  fs::remove_all(work);
  fs::remove(log);
  return result;
}

class FaultInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureTinySampleSet(); }

  // The clean run's watched calls, logged once for the whole suite.
  static const std::vector<Call>& CleanCalls() {
    static const std::vector<Call> calls = [] {
      const fs::path work = FreshWorkDir("injection/clean", PreviousRunFiles());
      const fs::path log = work.string() + ".log";
      fs::remove(log);
      const TrainerOutcome run = RunTinyTrainer(work, ShimEnvironment(log));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.console, TinyCleanRun().console);
      EXPECT_EQ(FilesUnder(work), CleanFiles());
      return ReadLog(log);
    }();
    return calls;
  }
};

TEST_F(FaultInjection, CleanRunUnderTheShimIsUnchangedAndEveryFileCallIsSeen) {
  std::map<std::string, int> counts;  // "call path" -> calls
  for (const Call& call : CleanCalls()) ++counts[call.name + " " + call.path];
  auto count = [&](const std::string& name, const std::string& path) {
    return counts[name + " " + path];
  };
  for (int i = 0; i < kTinySamples; ++i) {
    const bool positive = i < kTinyPositives;
    char path[256];
    std::snprintf(path, sizeof path, "%sBoostingData/%s/f_%07d.dat", ShimRoot().c_str(),
                  positive ? "posDat_64x128" : "negDat_64x128", positive ? i : i - kTinyPositives);
    SCOPED_TRACE(path);
    EXPECT_EQ(count("open", path), 1);
    EXPECT_EQ(count("close", path), 1);
    EXPECT_GE(count("read", path), 2);  // the content, then the end of the file
  }
  for (int j = 0; j < kTinyRounds; ++j) {
    char path[64];
    std::snprintf(path, sizeof path, "%s%07d.dat", kLutPrefix, j);
    EXPECT_EQ(count("open", path), 1);
    EXPECT_EQ(count("write", path), 1);
    EXPECT_EQ(count("close", path), 1);
  }
  EXPECT_EQ(count("open", "."), 1);  // the working directory's lock, held to the end
  EXPECT_EQ(count("close", "."), 1);
  for (const char* model : {kBoost, kEvaluated}) {
    EXPECT_EQ(count("open", model), kTinyRounds);
    EXPECT_EQ(count("write", model), kTinyRounds);  // one write per line
    EXPECT_EQ(count("close", model), kTinyRounds);
  }
  for (const Call& call : CleanCalls()) {
    EXPECT_TRUE(call.name == "open" || call.name == "read" || call.name == "write" ||
                call.name == "close" || call.name == "fstat")
        << call.name << " " << call.path;
  }
}

TEST_F(FaultInjection, EveryFaultEndsCompleteOrStopsWithMessageAndWholeLines) {
  std::vector<Fault> faults;
  for (const Call& call : CleanCalls()) {
    for (const std::string& action : ActionsFor(call)) faults.push_back({call, action});
  }
  ASSERT_GT(faults.size(), 100u);

  // The runs are independent; a few at a time keep a two-core machine busy.
  std::vector<CaseResult> results(faults.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> runners;
  const unsigned parallel = std::clamp(std::thread::hardware_concurrency(), 2u, 6u);
  for (unsigned t = 0; t < parallel; ++t) {
    runners.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < faults.size();) {
        results[i] = RunWithFault(faults[i], static_cast<int>(i));
      }
    });
  }
  for (std::thread& runner : runners) runner.join();

  int survived = 0;
  int stopped = 0;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const Fault& fault = faults[i];
    SCOPED_TRACE(fault.call.name + " #" + std::to_string(fault.call.occurrence) + " " +
                 fault.action + " " + fault.call.path);
    const Expected expected = ExpectedOutcome(fault);
    const CaseResult& result = results[i];
    EXPECT_EQ(result.injections, "injected " + fault.call.name + " " + fault.call.path + "\n");
    EXPECT_EQ(result.outcome.status, expected.status);
    EXPECT_EQ(result.outcome.console, expected.console);
    EXPECT_EQ(result.files, expected.files);
    (expected.status == 0 ? survived : stopped) += 1;
  }
  std::printf("%zu faults injected: %d runs complete as if clean, %d stopped with status 1\n",
              faults.size(), survived, stopped);
}

}  // namespace

}  // namespace trainer
