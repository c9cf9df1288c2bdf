// The members of the `data` object of the NS1 commands, read one by one with
// their defaults: an absent member, or one of another JSON type, reads as the
// empty text, 0 or false.
//
//   const std::string id = ns1::text_member(data, "id");
//   const std::int64_t revision = ns1::integer_member(data, "revision");
//   const auto extraction = ns1::record_member<ns1::Extraction>(data, "extraction", "Extraction invalide");
#pragma once

#include "ns1/records.hpp"

#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ns1 {

/// The member `key` of `data` when `data` is an object holding it.
const nlohmann::json* member(const nlohmann::json& data, std::string_view key);

/// A text member, else the empty text.
std::string text_member(const nlohmann::json& data, std::string_view key);

/// A text member, else none.
std::optional<std::string> optional_text_member(const nlohmann::json& data, std::string_view key);

/// An integer member read as a signed 64-bit integer; 0 for anything else,
/// a number with a fraction or out of range among them.
std::int64_t integer_member(const nlohmann::json& data, std::string_view key);

/// Whether the member is the JSON value true.
bool true_member(const nlohmann::json& data, std::string_view key);

/// Bytes as the JSON list of their values 0 to 255, as the front end takes them.
nlohmann::json byte_values(std::string_view bytes);

/// `value` read as the record `T` as its stored text would read; Validation
/// `refusal` when it does not read.
template <class T>
T record_of(const nlohmann::json& value, std::string_view refusal) {
  try {
    return common::from_value<T>(value);
  } catch (const std::exception&) {
    throw invalid(refusal);
  }
}

/// The member `key` read as the record `T`; an absent member is refused as well.
template <class T>
T record_member(const nlohmann::json& data, std::string_view key, std::string_view refusal) {
  const nlohmann::json* value = member(data, key);
  if (value == nullptr) throw invalid(refusal);
  return record_of<T>(*value, refusal);
}

}  // namespace ns1
