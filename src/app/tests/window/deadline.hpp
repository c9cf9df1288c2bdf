// The one deadline source of the window tests: a wait lasts its base deadline
// times the slow-machine factor CORVANTILE_E2E_SLOWNESS (a positive number,
// default 1), read once.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace window_tests {

inline double slowness() {
  static const double factor = [] {
    const char* set = std::getenv("CORVANTILE_E2E_SLOWNESS");
    if (set == nullptr || *set == '\0') return 1.0;
    char* end = nullptr;
    const double value = std::strtod(set, &end);
    if (*end != '\0' || !(value > 0)) {
      fmt::print(stderr, "CORVANTILE_E2E_SLOWNESS={} is not a positive number: the factor stays 1\n", set);
      return 1.0;
    }
    return value;
  }();
  return factor;
}

inline std::chrono::milliseconds deadline(std::chrono::milliseconds base) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(static_cast<double>(base.count()) * slowness()));
}

}  // namespace window_tests
