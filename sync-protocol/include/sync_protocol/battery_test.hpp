// Battery discharge tests (payload kind "battery_test"): the date of a test
// and the recordings read from the serial test bench, each a curve of
// samples. The record wraps the free document the front end composes; a
// deleted test holds null.
#pragma once

#include <common/record.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>

namespace sync_protocol::battery_test {

/// Most bytes of a battery test document's compact JSON text (16 MiB).
inline constexpr std::size_t max_document_bytes = 16'777'216;
inline constexpr std::size_t max_recordings = 10;
inline constexpr std::size_t max_points = 50'000;

struct BatteryTest {
  nlohmann::json doc;
  bool deleted = false;  // always written

  /// A tombstone holds null; a live test an object within its bound, with
  /// its date, authors and logo in their forms and at most 10 recordings
  /// of at most 50,000 samples of four finite numbers.
  bool valid() const;

  static const common::Record<BatteryTest>& record();
  friend bool operator==(const BatteryTest& a, const BatteryTest& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::battery_test
