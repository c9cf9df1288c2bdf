// What every record fuzz target checks of a record type on one input: the
// text and buffered-content roads accept the same texts (both see repeated
// names), a record read writes, reads back equal and writes the same bytes
// again, and its value form reads back equal.
#pragma once

#include <common/json.hpp>
#include <common/record.hpp>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz_roads {

inline void check(bool condition) {
  if (!condition) std::abort();
}

template <class T>
void check_roads(std::string_view text) {
  std::optional<T> from_text;
  try {
    from_text = common::from_text<T>(text);
  } catch (const common::ReadError&) {
  }
  bool content_read = false;
  try {
    const common::Content content = common::parse_content(text);
    try {
      const T from_content = common::from_content<T>(content);
      content_read = true;
      check(from_text.has_value() && common::record_equal(from_content, *from_text));
    } catch (const common::ReadError&) {
    }
  } catch (const common::ReadError&) {
  }
  check(content_read == from_text.has_value());
  if (!from_text) return;
  const std::string written = common::to_text(*from_text);
  const T again = common::from_text<T>(written);
  check(common::record_equal(again, *from_text));
  check(common::to_text(again) == written);
  check(common::record_equal(common::from_value<T>(common::to_value(*from_text)), *from_text));
  check(common::record_equal(common::from_value<T>(common::parse_json(written)), *from_text));
}

}  // namespace fuzz_roads
