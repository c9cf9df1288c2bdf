// SIGINT and SIGTERM as exit requests of a process that serves until asked
// to end. Any thread may take the signal (the libraries start threads of
// their own before main), so the handler only writes a byte to a pipe; a
// thread of this object reads it and calls `on_signal`, once per signal.
#pragma once

#include <functional>
#include <thread>

namespace app {

class ExitSignals {
 public:
  /// Installs the handlers; one object at a time in a process.
  explicit ExitSignals(std::function<void()> on_signal);
  /// Ends the waiting thread; a later signal is ignored, so that it cannot
  /// cut short what the process does while it ends.
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  std::jthread waiter_;
};

}  // namespace app
