// The record behind the write guard: GUARD, a once-set read/write lock
// around the process's Guard, activation's commit and the clocks the guard
// reads (see guard.hpp for the rules).
#pragma once

#include "account/guard.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace account {

struct ClockAnchor {
  std::int64_t wall = 0;                            // Unix seconds at activation
  std::chrono::steady_clock::time_point monotonic;  // the monotonic clock then
};

struct Guard {
  std::optional<std::filesystem::path> profile;  // the activated profile's folder
  std::optional<std::string> identity;           // its vault id (names the revocation marker)
  std::optional<ClockAnchor> clock_anchor;
  std::int64_t access_until = 0;  // the permit's expiresAt; 0 refuses everything
  std::int64_t highest_seen = 0;  // highest wall-clock time a passing check saw
  bool enabled = true;            // central mode
  bool revocation_known = false;
};

/// The once-set read/write lock around the process's Guard.
class GuardCell {
 public:
  bool set_up() const noexcept { return ready_.load(); }
  /// Sets the record up unless it already is (then `initial` is dropped).
  void set_up_once(Guard initial);
  /// Replaces the record and marks it set up: for tests only.
  void reset(Guard initial);
  /// Back to "not set up", as before cloud::init: for tests only.
  void clear();

  template <class Work>
  auto read(Work&& work) const {
    std::shared_lock lock(mutex_);
    return work(static_cast<const Guard&>(guard_));
  }
  template <class Work>
  auto write(Work&& work) {
    std::unique_lock lock(mutex_);
    return work(guard_);
  }

 private:
  std::atomic<bool> ready_{false};
  mutable std::shared_mutex mutex_;
  Guard guard_;
};

inline GuardCell GUARD;

/// What activation writes into GUARD.
struct Activation {
  std::filesystem::path profile;
  std::string identity;         // the vault id
  std::int64_t access_until;    // the permit's expiresAt
  std::int64_t observed;        // the vault's observed time
};

/// Activation's commit: under the write lock of GUARD, compares EPOCH with
/// `epoch` (the value read when the activation started) and, when they are
/// equal, runs `commit` (the steps that must not be parted from the opening;
/// what it throws ends the activation there) and opens the session (clock
/// anchor now, enabled, no revocation known), answering true; answers false
/// and changes nothing when the epoch moved.
bool open_session(const Activation& activation, std::uint64_t epoch, const std::function<void()>& commit = {});

/// The current wall-clock time in whole Unix seconds, and the monotonic
/// clock, as the guard reads them.
std::int64_t wall_now();
std::chrono::steady_clock::time_point monotonic_now();

namespace testing {

/// Replaces the clocks the guard reads; nullptr restores the system's.
void set_clocks(std::int64_t (*wall)(), std::chrono::steady_clock::time_point (*monotonic)());

}  // namespace testing

}  // namespace account
