// The time budget of one reasoning call, measured on a monotonic clock from
// the moment it is made. The clock is an argument so that a test can make
// time pass; callers leave it to steady_clock.
#pragma once

#include <chrono>
#include <functional>

namespace knowledge {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

inline std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

class Deadline {
 public:
  Deadline(std::chrono::nanoseconds budget, MonotonicClock clock)
      : clock_(std::move(clock)), end_(clock_() + budget) {}

  /// The budget or more has elapsed since the deadline was made.
  bool passed() const { return clock_() >= end_; }

 private:
  MonotonicClock clock_;
  std::chrono::steady_clock::time_point end_;
};

}  // namespace knowledge
