/*
 * Prepares the inputs, expected results and child processes for tests that run the tiny trainer.
 * The sample set must exist before the expected run is computed, because the reference training
 * reads it from the same root. A run starts in a fresh working directory and goes through Spawn,
 * which sends the console to a file that is read back and then deleted. The text helpers cut or
 * convert expected text to what a run that stops early leaves behind; a cut that cannot be made
 * fails the test and returns the whole text.
 */
#include "fault/tiny_trainer_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "reference/literal_trainer.h"

extern char** environ;

namespace trainer {

namespace fs = std::filesystem;

const fs::path& TinySampleRoot() {
  static const fs::path root = fs::path(FAULT_DIR) / "root";
  return root;
}

namespace {

// Waits for a child and turns its wait status into an exit status.
int WaitFor(pid_t child) {
  int raw = 0;
  // A signal arriving in the test process can interrupt the wait while the child still runs, so
  // only other errors give up.
  while (waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives -1, which no exit status (0 to 255) can equal.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Runs argv (argv[0] looked up in PATH) in directory with standard input from
// /dev/null and standard output into outputPath; standard error is inherited.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          const fs::path& directory, const fs::path& outputPath) {
  std::vector<char*> args;
  // The pointers borrow from argv, which must stay unchanged until the spawn returns; the cast
  // only satisfies the char* signature.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so a relative outputPath is resolved before the directory
  // changes.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t child = 0;
  const int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno.
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
    return -1;
  }
  return WaitFor(child);
}

}  // namespace

void EnsureTinySampleSet() {
  if (fs::exists(TinySampleRoot() / "BoostingData")) return;
  // Generated aside and renamed into place, so a second process starting at the
  // same time never sees half a set.
  const fs::path staging = TinySampleRoot().string() + ".staging." + std::to_string(getpid());
  fs::remove_all(staging);
  fs::create_directories(staging);
  const std::vector<std::string> command = {MAKE_SAMPLES,  staging.string(),
                                            "--positives", std::to_string(kTinyPositives),
                                            "--negatives", std::to_string(kTinyNegatives),
                                            "--seed",      "11"};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  ASSERT_EQ(Spawn(command, environment, staging, staging / "make_samples.out"), 0);
  // The generator's console was written inside the staging directory and must not become part of
  // the set.
  fs::remove(staging / "make_samples.out");
  std::error_code error;
  // Renaming onto a directory that already has content fails, and the error_code overload reports
  // that without throwing.
  fs::rename(staging, TinySampleRoot(), error);
  if (error) fs::remove_all(staging);  // the other process was first
  ASSERT_TRUE(fs::exists(TinySampleRoot() / "BoostingData"));
}

const CleanRun& TinyCleanRun() {
  // Computed on the first call and kept for the whole process, so later calls cost nothing.
  static const CleanRun run = [] {
    LiteralRun literal = RunLiteralTraining(TinySampleRoot().string() + "/", kTinyPositives,
                                            kTinyNegatives, kTinyRounds);
    return CleanRun{std::move(literal.console), std::move(literal.files)};
  }();
  return run;
}

FileTree PreviousRunFiles() {
  return {{"OUTPUT/boost.dat", "  17\r\n120785\r\n"},
          {"OUTPUT/EvaluatedValue.dat", "0.250000\r\n0.125000\r\n"}};
}

fs::path FreshWorkDir(const std::string& name, const FileTree& files) {
  const fs::path work = fs::path(FAULT_DIR) / "work" / name;
  std::error_code ignored;
  // A read-only test that was cut short can leave these directories unwritable, which would make
  // remove_all fail. On a first run they do not exist, hence the ignored error.
  fs::permissions(work / "OUTPUT", fs::perms::owner_all, ignored);
  fs::permissions(work / ".OUTPUT" / "LUT", fs::perms::owner_all, ignored);
  fs::remove_all(work);
  fs::create_directories(work / "OUTPUT");
  fs::create_directories(work / ".OUTPUT" / "LUT");
  for (const auto& [path, content] : files) WriteFile(work / path, content);
  return work;
}

TrainerOutcome RunTinyTrainer(const fs::path& workDir,
                              const std::vector<std::string>& extraEnvironment,
                              std::vector<std::string> command) {
  // With an empty prefix the trainer itself becomes argv[0]; otherwise it is the last argument of
  // the wrapping command.
  command.push_back(TINY_TRAINER);
  // An extra entry replaces the inherited one of the same name.
  std::vector<std::string> environment = extraEnvironment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string inherited = *entry;
    // The name keeps its '=', so "OMP_STACKSIZE=" cannot match a longer variable name that merely
    // starts the same way.
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    const bool replaced =
        std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                    [&](const std::string& extra) { return extra.rfind(name, 0) == 0; });
    if (!replaced) environment.push_back(inherited);
  }
  // The console goes beside the working directory, not into the tree under test.
  const fs::path consolePath = workDir.string() + ".console";
  const int status = Spawn(command, environment, workDir, consolePath);
  TrainerOutcome outcome{status, ReadFile(consolePath)};
  fs::remove(consolePath);
  return outcome;
}

std::string FirstLines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count; ++i) {
    // For "  17\r\n120785\r\n" and count 1, the line end is found at 4, end becomes 6 and "
    // 17\r\n" is returned.
    const std::size_t lineEnd = text.find("\r\n", end);
    if (lineEnd == std::string::npos) {
      ADD_FAILURE() << "fewer than " << count << " lines in '" << text << "'";
      return text;
    }
    end = lineEnd + 2;
  }
  return text.substr(0, end);
}

std::string PrefixThrough(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "'" << marker << "' not found";
    return text;
  }
  return text.substr(0, at + marker.size());
}

std::string ConsoleText(const std::string& message) {
  std::string text;
  for (char c : message) {
    // The message must use bare LF: one already holding CR LF would come out as CR CR LF.
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

}  // namespace trainer
