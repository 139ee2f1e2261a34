// The trainer's threads are placed one per CPU of the set it was started on,
// whatever the OpenMP runtime's environment variables say: the probe runs a
// search round under each setting and on a restricted CPU set, and every one of
// its threads must be bound to a single CPU, all distinct, covering the set.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace trainer {

namespace {

struct Setting {
  const char* name;
  std::vector<std::string> variables;
  bool everyOtherCpu;  // start the probe on every second CPU of the test's set
};

const Setting kSettings[] = {
    {"Unset", {}, false},
    {"BindTrue", {"OMP_PROC_BIND=true"}, false},
    {"PlacesCores", {"OMP_PLACES=cores"}, false},
    {"OneThread", {"OMP_NUM_THREADS=1"}, false},
    {"SpreadOnOnePlace", {"OMP_PROC_BIND=spread", "OMP_PLACES={0}", "OMP_NUM_THREADS=2"}, false},
    {"MasterOnSockets", {"OMP_PROC_BIND=master", "OMP_PLACES=sockets"}, false},
    {"BindTrueOnEveryOtherCpu", {"OMP_PROC_BIND=true"}, true},
    {"OneThreadOnEveryOtherCpu", {"OMP_NUM_THREADS=1", "OMP_PLACES=threads"}, true},
};

void PrintTo(const Setting& setting, std::ostream* out) {
  *out << setting.name;
}

std::vector<int> Cpus(const cpu_set_t& set) {
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// Runs the probe on `cpus` with the test's environment less every OMP_ variable
// plus `variables`; returns what it printed.
std::string RunProbe(const std::vector<int>& cpus, const std::vector<std::string>& variables) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "OMP_", 4) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), variables.begin(), variables.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char path[] = PLACEMENT_PROBE;
  char* argv[] = {path, nullptr};

  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    dup2(out[1], STDOUT_FILENO);
    if (sched_setaffinity(0, sizeof set, &set) == 0) execve(path, argv, envp.data());
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += "probe failed\n";
  return output;
}

class ThreadPlacementTest : public testing::TestWithParam<Setting> {};

INSTANTIATE_TEST_SUITE_P(Settings, ThreadPlacementTest, testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ThreadPlacementTest, OneThreadOnEachCpuOfTheStartSet) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> cpus = Cpus(own);
  if (GetParam().everyOtherCpu) {
    if (cpus.size() < 3) GTEST_SKIP() << "needs at least 3 CPUs, has " << cpus.size();
    std::vector<int> alternate;
    for (std::size_t k = 0; k < cpus.size(); k += 2) alternate.push_back(cpus[k]);
    cpus = alternate;
  }
  const std::string output = RunProbe(cpus, GetParam().variables);
  SCOPED_TRACE(output);

  std::istringstream lines(output);
  std::string word;
  int threads = 0;
  ASSERT_TRUE(lines >> word >> threads) << "no thread count";
  EXPECT_EQ(word, "threads");
  EXPECT_EQ(threads, static_cast<int>(cpus.size()));
  std::multiset<int> bound;
  for (std::string list; lines >> word >> list;) {
    ASSERT_EQ(word, "task");
    ASSERT_EQ(list.find_first_not_of("0123456789"), std::string::npos)
        << "a thread may run on more than one CPU: " << list;
    bound.insert(std::stoi(list));
  }
  EXPECT_EQ(bound, std::multiset<int>(cpus.begin(), cpus.end()));
}

}  // namespace

}  // namespace trainer
