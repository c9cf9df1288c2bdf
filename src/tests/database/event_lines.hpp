// Structured log lines read back as JSON. A line must be one compact JSON
// object whose members, at every depth, are in ascending byte order of their
// names; events_named() fails the test for any line that is not.
#pragma once

#include "tests/database/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace maintenance_testing {

inline void expect_members_in_byte_order(const nlohmann::ordered_json& value, const std::string& line) {
  if (value.is_array())
    for (const auto& element : value) expect_members_in_byte_order(element, line);
  if (!value.is_object()) return;
  const std::string* previous = nullptr;
  for (const auto& [name, member] : value.items()) {
    if (previous) {
      EXPECT_LT(*previous, name) << "members out of byte order in " << line;
    }
    previous = &name;
    expect_members_in_byte_order(member, line);
  }
}

/// The line as JSON, after checking its form.
inline nlohmann::json event_line(const std::string& line) {
  const auto ordered = nlohmann::ordered_json::parse(line);
  EXPECT_TRUE(ordered.is_object()) << line;
  EXPECT_EQ(ordered.dump(), line) << "not compact";
  expect_members_in_byte_order(ordered, line);
  return nlohmann::json::parse(line);
}

struct Event {
  spdlog::level::level_enum level;
  nlohmann::json json;
};

/// The captured lines whose message is a structured event, in order.
inline std::vector<Event> events(const database_testing::LogCapture& log) {
  std::vector<Event> found;
  for (const auto& record : log.records())
    if (record.message.starts_with("{\"")) found.push_back({record.level, event_line(record.message)});
  return found;
}

/// The names of the captured events, in order.
inline std::vector<std::string> event_names(const database_testing::LogCapture& log) {
  std::vector<std::string> names;
  for (const Event& event : events(log)) names.push_back(event.json.value("event", ""));
  return names;
}

/// The captured events named `name`.
inline std::vector<Event> events_named(const database_testing::LogCapture& log, std::string_view name) {
  std::vector<Event> found;
  for (Event& event : events(log))
    if (event.json.value("event", "") == name) found.push_back(std::move(event));
  return found;
}

}  // namespace maintenance_testing
