// The end of the doubles of testing/ and of their LineProcess: whatever the
// order of the end of a double's input and of SIGTERM, mid-answer too,
// nothing of the double still runs once it has ended, nothing holds the
// output the test gave it (ctest waits for that pipe's end) and the GeoClue
// double's bus is gone. The doubles are started as their tests start them,
// with the test's standard error a pipe of the test.
#include "testing/central_doubles.hpp"
#include "testing/geoclue_double.hpp"
#include "testing/line_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace double_end_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test's standard error is the write end of a pipe from construction to
// restore(): what starts meanwhile holds it as it would hold ctest's pipe.
class OutputPipe {
 public:
  OutputPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    read_end_ = ends[0];
    saved_ = ::dup(2);
    ::dup2(ends[1], 2);
    ::close(ends[1]);
  }
  ~OutputPipe() {
    restore();
    ::close(read_end_);
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  /// Whether no process holds the write end any more, within `limit`; what
  /// was written meanwhile is read and dropped.
  bool ends_within(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd watch{read_end_, POLLIN, 0};
      if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[4096];
      if (::read(read_end_, buffer, sizeof buffer) == 0) return true;
    }
  }

 private:
  int read_end_ = -1;
  int saved_ = -1;
};

// "pid (name)" of each running process of the group `group`; zombies, whose
// files are closed, are left out.
std::vector<std::string> running_in_group(pid_t group) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto name_end = line.rfind(')');
    std::istringstream fields(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0, process_group = 0;
    fields >> state >> parent >> process_group;
    if (process_group == group && state != 'Z' && state != 'X') found.push_back(line.substr(0, name_end + 1));
  }
  return found;
}

// Whether the child `pid` ends within `limit`. It is left unreaped, so that
// its group's id stays its own.
bool exits_within(pid_t pid, Clock::duration limit) {
  for (const auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
  }
  return false;
}

// Whether something accepts connections at the bus address "unix:path=<socket>,guid=...".
bool bus_answers(const std::string& address) {
  const auto start = address.find("path=") + 5;
  const std::string path = address.substr(start, address.find(',', start) - start);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
  const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answered = ::connect(connection, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  ::close(connection);
  return answered;
}

// A double as its tests start it; destroyed, it is ended.
class Running {
 public:
  virtual ~Running() = default;
  virtual doubles::LineProcess& process() = 0;
  /// Its private bus's address, or empty.
  virtual std::string bus() const { return {}; }
};

class RunningGeoClue final : public Running {
 public:
  RunningGeoClue() : bus_(std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {}
  doubles::LineProcess& process() override { return geoclue_.process(); }
  std::string bus() const override { return bus_; }

 private:
  doubles::GeoClueDouble geoclue_;
  std::string bus_;
};

class RunningCentral final : public Running {
 public:
  doubles::LineProcess& process() override { return central_.process(); }

 private:
  doubles::CentralDoubles central_;
};

struct Double {
  const char* name;
  std::function<std::unique_ptr<Running>()> start;
  /// The processes of its group once started.
  std::size_t processes;
  /// Sends a command whose answer takes the double a while, and leaves it unread.
  std::function<void(doubles::LineProcess&)> begin_an_answer;
};

const Double doubles_started[] = {
    {"GeoClue", [] { return std::make_unique<RunningGeoClue>(); }, 3,  // the double, its bus and its service
     [](doubles::LineProcess& process) {
       process.control({{"op", "absent"}});
       process.send({{"op", "present"}});  // a new service started and loaded
     }},
    {"CentralDoubles", [] { return std::make_unique<RunningCentral>(); }, 1,
     [](doubles::LineProcess& process) {
       process.send({{"op", "mint"}, {"header", nlohmann::json::object()}, {"claims", {{"sub", "anne"}}}});
     }},
};

struct Ending {
  const char* name;
  std::function<void(doubles::LineProcess&, const Double&)> steps;
  /// Whether the double is left to end by itself after the steps: its own
  /// clean-up is then checked before the destructor kills its group.
  bool by_itself;
};

void send_sigterm(doubles::LineProcess& process) { ::kill(process.pid(), SIGTERM); }

const Ending endings[] = {
    {"ByItsDestructor", [](doubles::LineProcess&, const Double&) {}, false},
    {"ByItsDestructorMidAnswer", [](doubles::LineProcess& process, const Double& double_started) {
       double_started.begin_an_answer(process);
     }, false},
    {"SignalThenEndOfInput", [](doubles::LineProcess& process, const Double&) {
       send_sigterm(process);
       std::this_thread::sleep_for(20ms);
       process.close_input();
     }, true},
    {"SignalMidAnswerThenEndOfInput", [](doubles::LineProcess& process, const Double& double_started) {
       double_started.begin_an_answer(process);
       send_sigterm(process);
       process.close_input();
     }, true},
    {"EndOfInputThenSignalAtOnce", [](doubles::LineProcess& process, const Double&) {
       process.close_input();
       send_sigterm(process);
     }, true},
    {"EndOfInputThenSignalInTheCleanUp", [](doubles::LineProcess& process, const Double&) {
       process.close_input();
       std::this_thread::sleep_for(10ms);
       send_sigterm(process);
     }, true},
};

void PrintTo(const Double& double_started, std::ostream* out) { *out << double_started.name; }
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class DoubleEnd : public testing::TestWithParam<std::tuple<Double, Ending>> {};

TEST_P(DoubleEnd, NothingOfItRunsOnNorHoldsTheTestsOutput) {
  const auto& [double_started, ending] = GetParam();
  OutputPipe output;
  auto running = double_started.start();
  output.restore();
  doubles::LineProcess& process = running->process();
  const pid_t group = process.pid();
  const std::string bus = running->bus();
  EXPECT_EQ(running_in_group(group).size(), double_started.processes);
  if (!bus.empty()) {
    ASSERT_TRUE(bus_answers(bus));
  }

  ending.steps(process, double_started);
  if (ending.by_itself) {
    ASSERT_TRUE(exits_within(group, 20s));
    EXPECT_EQ(running_in_group(group), std::vector<std::string>{}) << "left by the double itself";
    if (!bus.empty()) {
      EXPECT_FALSE(bus_answers(bus)) << "the bus outlived the double";
    }
  }
  running.reset();
  EXPECT_EQ(running_in_group(group), std::vector<std::string>{});
  EXPECT_TRUE(output.ends_within(2s)) << "something of the double still holds the test's output";
  if (!bus.empty()) {
    EXPECT_FALSE(bus_answers(bus));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DoubleEnd, testing::Combine(testing::ValuesIn(doubles_started), testing::ValuesIn(endings)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
                         });

// The test side alone: a helper that leaves a child behind, holding the
// test's output, is ended with that child.
TEST(LineProcessEnd, WhatAHelperLeavesInItsGroupEndsWithIt) {
  OutputPipe output;
  auto helper = std::make_unique<doubles::LineProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "sleep 300 & echo '{}'; read line"});
  output.restore();
  helper->read();
  const pid_t group = helper->pid();
  ASSERT_EQ(running_in_group(group).size(), 2u);
  helper.reset();
  EXPECT_EQ(running_in_group(group), std::vector<std::string>{});
  EXPECT_TRUE(output.ends_within(2s));
}

}  // namespace double_end_test
