// The one rule for a close request of the window "main" and for an exit
// request of the application, whoever asks (the close button, a signal, the
// program itself):
//   1. a live bench session runs: held back, and the page gets
//      "battery-live:close-requested";
//   2. the central account is enabled and the exit not yet confirmed: held
//      back, and cloud::recovery::request_exit asks the page to write its
//      recovery drafts ("cloud-recovery-before-exit");
//   3. otherwise the request goes ahead.
// Both events carry no payload; a failure to send one is dropped.
//
// An exit asked by SIGINT or SIGTERM (a logout, a shutdown, a service
// manager) may have nobody to answer it, so nothing holds it for long: a
// live bench session is ended, keeping what it captured, and in central mode
// the page is asked to write its drafts as for a close and given a few
// seconds to confirm; without its confirmation the exit then goes ahead as if
// confirmed.
//
//   SignalledExit on_signal(app, [&host](int code) { host.request_exit(code); });
//   const ExitSignals signals([&on_signal] { on_signal(); });
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace shell {
class App;
}

namespace app {

/// True when the request is held back.
bool hold_exit(shell::App& app);

class SignalledExit {
 public:
  /// `exit` asks the host to exit with a code, through hold_exit.
  SignalledExit(shell::App& app, std::function<void(int)> exit,
                std::chrono::milliseconds grace = std::chrono::seconds(5));
  /// Ends a wait for the page's confirmation, without exiting.
  ~SignalledExit();
  SignalledExit(const SignalledExit&) = delete;
  SignalledExit& operator=(const SignalledExit&) = delete;

  /// On a signal, from any thread.
  void operator()();

 private:
  shell::App& app_;
  std::function<void(int)> exit_;
  std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;  // under mutex_
  std::thread waiter_;   // under mutex_
};

}  // namespace app
