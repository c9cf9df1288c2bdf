#include "app/exit_rules.hpp"

#include "account/guard.hpp"
#include "cloud/recovery.hpp"
#include "decharges_batterie/banc_serie.hpp"
#include "shell/app.hpp"

namespace app {

bool hold_exit(shell::App& app) {
  if (decharges_batterie::banc_serie::active()) {
    app.emit("battery-live:close-requested", "null");
    return true;
  }
  if (account::enabled() && !cloud::recovery::EXIT_CONFIRMED) {
    cloud::recovery::request_exit(app);
    return true;
  }
  return false;
}

SignalledExit::SignalledExit(shell::App& app, std::function<void(int)> exit, std::chrono::milliseconds grace)
    : app_(app), exit_(std::move(exit)), grace_(grace) {}

SignalledExit::~SignalledExit() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ended_.notify_all();
  if (waiter_.joinable()) waiter_.join();
}

void SignalledExit::operator()() {
  decharges_batterie::banc_serie::end_live_session();
  if (!account::enabled() || cloud::recovery::EXIT_CONFIRMED) {
    exit_(0);
    return;
  }
  std::lock_guard lock(mutex_);
  if (ending_) return;
  cloud::recovery::request_exit(app_);  // every request asks again
  if (waiter_.joinable()) return;       // within the time given at the first
  waiter_ = std::thread([this] {
    {
      std::unique_lock waiting(mutex_);
      if (ended_.wait_for(waiting, grace_, [this] { return ending_ || cloud::recovery::EXIT_CONFIRMED.load(); })) return;
    }
    {
      // A draft write under way is let finish.
      std::lock_guard drafts(cloud::recovery::TICKETS);
      cloud::recovery::EXIT_CONFIRMED = true;
    }
    exit_(0);
  });
}

}  // namespace app
