// A helper process of the tests driven by JSON lines: started on
// construction in a process group of its own, with its standard input and
// output as pipes, told one command a line and answering one line each.
//
// On destruction its input is closed and it is sent SIGTERM; once it has
// ended (or has been killed, 10 s on), whatever is left of its group is
// killed, and the destructor returns only when no process of that group runs:
// nothing of it then holds the test's output, on which ctest waits.
//
//   doubles::LineProcess process({"/usr/bin/python3", "script.py", folder});
//   nlohmann::json ready = process.read();           // its first line
//   nlohmann::json answer = process.control({{"op", "clear"}});
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace doubles {

class LineProcess {
 public:
  explicit LineProcess(const std::vector<std::string>& command);
  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  /// The next line it prints, parsed (std::runtime_error when it has ended).
  nlohmann::json read();
  /// One command, its answer left for read().
  void send(const nlohmann::json& command);
  /// One command and its answer; std::runtime_error on an answer holding "error".
  nlohmann::json control(const nlohmann::json& command);

  /// Closes its standard input, with which every helper ends.
  void close_input();
  /// Its process id, which is also the id of its process group.
  int pid() const { return pid_; }

 private:
  void write_line(const nlohmann::json& command);

  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  std::mutex mutex_;
};

}  // namespace doubles
