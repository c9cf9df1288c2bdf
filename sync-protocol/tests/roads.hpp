// Reading a record on each of the three roads (text, a parsed value, buffered
// content) and answering what was written back, or the refusal.
#pragma once

#include <common/json.hpp>
#include <common/record.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace roads {

template <class T>
std::string from_text(std::string_view text) {
  try {
    return common::to_text(common::from_text<T>(text));
  } catch (const common::ReadError& error) {
    return std::string("error: ") + error.what();
  }
}

// The value as a parsed object holds it: of a repeated name, the last.
template <class T>
std::string from_value(std::string_view text) {
  try {
    return common::to_text(common::from_value<T>(common::parse_json(text, common::Duplicates::keep_last)));
  } catch (const common::ReadError& error) {
    return std::string("error: ") + error.what();
  }
}

template <class T>
std::string from_content(std::string_view text) {
  try {
    return common::to_text(common::from_content<T>(common::parse_content(text)));
  } catch (const common::ReadError& error) {
    return std::string("error: ") + error.what();
  }
}

inline std::string without_place(std::string_view message) {
  return std::string(message.substr(0, message.find(" at line ")));
}

// A case read on the three roads. Text and content give `expected` (text
// with the place of the fault after it, not compared here); a parsed value,
// which holds the last of a repeated name, gives `value` when it differs.
struct Case {
  std::string_view input;
  std::string_view expected;
  std::string_view value = {};
};

// A case that owns its texts, for inputs built from pieces.
struct Road {
  std::string input;
  std::string expected;
  std::string value = {};
  operator Case() const { return {input, expected, value}; }  // NOLINT: the road loop converts
};

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

template <class T>
void expect_roads(const Case& c, auto expect_eq) {
  expect_eq(without_place(from_text<T>(c.input)), std::string(c.expected), "text");
  expect_eq(from_content<T>(c.input), std::string(c.expected), "content");
  expect_eq(from_value<T>(c.input), std::string(c.value.empty() ? c.expected : c.value), "value");
}

}  // namespace roads

#define EXPECT_ROADS(Type, cases)                                                                  \
  for (const roads::Case& road_case : cases) {                                                     \
    SCOPED_TRACE(std::string(road_case.input));                                                    \
    roads::expect_roads<Type>(road_case, [](const std::string& got, const std::string& want,       \
                                            const char* road) { EXPECT_EQ(got, want) << road; }); \
  }
