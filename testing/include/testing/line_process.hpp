// A helper process of the tests driven by JSON lines: started on
// construction with its standard input and output as pipes, told one command
// a line and answering one line each, stopped (SIGTERM) on destruction.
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
  /// One command and its answer; std::runtime_error on an answer holding "error".
  nlohmann::json control(const nlohmann::json& command);

 private:
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  std::mutex mutex_;
};

}  // namespace doubles
