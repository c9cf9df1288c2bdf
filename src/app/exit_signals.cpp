#include "app/exit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace app {
namespace {

// Written by the handler: 1 per signal; a zero byte ends the waiting thread.
int signal_pipe[2] = {-1, -1};

extern "C" void on_exit_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

void handle_exit_signals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

ExitSignals::ExitSignals(std::function<void()> on_signal) {
  if (pipe2(signal_pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the signal pipe");
  handle_exit_signals(on_exit_signal);
  waiter_ = std::jthread([on_signal = std::move(on_signal)] {
    char byte = 0;
    for (;;) {
      const ssize_t got = read(signal_pipe[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || byte == 0) return;
      on_signal();
    }
  });
}

ExitSignals::~ExitSignals() {
  handle_exit_signals(SIG_IGN);
  const char end = 0;
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &end, 1);
  waiter_.join();
  close(signal_pipe[0]);
  close(signal_pipe[1]);
  signal_pipe[0] = signal_pipe[1] = -1;
}

}  // namespace app
