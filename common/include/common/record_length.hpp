// The length of a value's compact text without writing it: what
// common::to_text(value).size() would be, counted by the same codecs over a
// sink that keeps only the count. For rules that bound the written size of a
// large record and use nothing else of the text.
//
//   if (common::text_length(document) > cap) ...
#pragma once

#include "common/record.hpp"

#include <cstdint>
#include <string_view>

namespace common {

/// The length of the JSON string that the compact writer makes of `text`,
/// quotation marks and escapes included.
std::uint64_t quoted_length(std::string_view text);

/// The length of write_json(value), counted over the tree.
std::uint64_t json_length(const nlohmann::json& value);

namespace detail {
std::uint64_t write_length(WriteFn write, const void* in);
}  // namespace detail

template <class M>
std::uint64_t text_length(const M& value) {
  return detail::write_length(&detail::write_as<M>, &value);
}

}  // namespace common
