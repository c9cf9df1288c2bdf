// What the rules of the records that wrap a free document (the sheets, the
// geo plan) share: member lookups, the size of the document's compact text,
// its dates, author texts, logo and text measures. Internal to the library.
#pragma once

#include <common/date.hpp>
#include <common/json.hpp>
#include <common/record_length.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace sync_protocol::sheet_documents {

/// The member `key` of an object, or none.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

/// The string under `key`, or none when missing or of another type.
inline const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value == nullptr ? nullptr : value->get_ptr<const std::string*>();
}

/// A string member holding a "%Y-%m-%d" date that exists.
inline bool date_member_ok(const nlohmann::json& document, std::string_view key) {
  const std::string* text = string_member(document, key);
  return text != nullptr && common::parse_date(*text).has_value();
}

/// `createdBy`, `createdAt`, `updatedBy` and `updatedAt`, each a string of
/// 1 to 500 bytes.
inline bool authors_ok(const nlohmann::json& document) {
  for (const std::string_view key : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) {
    const std::string* text = string_member(document, key);
    if (text == nullptr || text->empty() || text->size() > 500) return false;
  }
  return true;
}

/// A text of exactly `length` characters, each a digit or a letter a-f, or
/// also A-F when `upper_too`.
inline bool hex_digits(std::string_view text, std::size_t length, bool upper_too) {
  if (text.size() != length) return false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = upper_too && c >= 'A' && c <= 'F';
    if (!digit && !lower && !upper) return false;
  }
  return true;
}

/// Characters (code points) of valid UTF-8 text.
inline std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

/// Whether valid UTF-8 text holds U+0000-U+001F or U+007F-U+009F.
inline bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080-U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

/// The document written as compact JSON text fits in `max_bytes` (counted, not written).
inline bool compact_fits(const nlohmann::json& document, std::size_t max_bytes) {
  return common::json_length(document) <= max_bytes;
}

}  // namespace sync_protocol::sheet_documents
