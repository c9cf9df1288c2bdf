/*
 * Reads JSON members with defaults instead of errors, the typed readers all going through one
 * lookup that answers null for a missing key or a value that is no object. Data splits a call's
 * text once and parses only its scalar members.
 */
#include "ns1/members.hpp"

#include <cstdint>

namespace ns1 {

const nlohmann::json* member(const nlohmann::json& data, std::string_view key) {
  if (!data.is_object()) return nullptr;
  const auto found = data.find(key);
  return found == data.end() ? nullptr : &*found;
}

std::string text_member(const nlohmann::json& data, std::string_view key) {
  return optional_text_member(data, key).value_or(std::string());
}

std::optional<std::string> optional_text_member(const nlohmann::json& data, std::string_view key) {
  const nlohmann::json* value = member(data, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::int64_t integer_member(const nlohmann::json& data, std::string_view key) {
  const nlohmann::json* value = member(data, key);
  if (value == nullptr) return 0;
  // The parser stores non-negative integers as unsigned, so this range check comes first:
  // 9223372036854775808 reads as 0 instead of wrapping to a negative number.
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    return unsigned_value <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(unsigned_value) : 0;
  }
  return value->is_number_integer() ? value->get<std::int64_t>() : 0;
}

bool true_member(const nlohmann::json& data, std::string_view key) {
  const nlohmann::json* value = member(data, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

Data::Data(std::string_view text) : text_(text), members_(common::object_members(text)) {
  const std::size_t start = text.find_first_not_of(" \t\n\r");
  // For a text that is no object scalars_ stays null, so each scalar reader gives its default.
  if (start == std::string_view::npos || text[start] != '{') return;
  scalars_ = nlohmann::json::object();
  // Arrays and objects stay as text for record() to read directly.
  for (const common::MemberText& member : members_)
    if (member.value.front() != '[' && member.value.front() != '{')
      scalars_[member.name] = common::parse_json(member.value);
}

const std::string_view* Data::member_text(std::string_view key) const {
  for (const common::MemberText& member : members_)
    if (member.name == key) return &member.value;
  return nullptr;
}

nlohmann::json byte_values(std::string_view bytes) {
  nlohmann::json values = nlohmann::json::array();
  // char may be signed: without the cast, byte 0xE9 could be listed as -23 instead of 233.
  for (const char byte : bytes) values.push_back(static_cast<unsigned char>(byte));
  return values;
}

}  // namespace ns1
