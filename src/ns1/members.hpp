// The members of the `data` object of the NS1 commands, read one by one with
// their defaults: an absent member, or one of another JSON type, reads as the
// empty text, 0 or false.
//
//   const std::string id = ns1::text_member(data, "id");
//   const std::int64_t revision = ns1::integer_member(data, "revision");
//
// ns1::Data reads the same members, with the same defaults, from the JSON
// text of a call, and its records straight from their text:
//
//   const ns1::Data data(text);
//   const std::int64_t revision = data.integer("revision");
//   const auto reviewed = data.record<ns1::Extraction>("extraction", "Extraction invalide");
#pragma once

#include "ns1/records.hpp"

#include "common/json.hpp"
#include "common/json_members.hpp"
#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// `text`, a JSON text, read as the record `T` as record_of reads the value
/// parsed from it, a name repeated keeping its last value: straight from the
/// text, the value deciding only where the text does not read.
template <class T>
T record_of_text(std::string_view text, std::string_view refusal) {
  try {
    return common::from_text<T>(text);
  } catch (const std::exception&) {
    // A name repeated is refused by the text's reader, not by the value's.
    return record_of<T>(common::parse_json(text, common::Duplicates::keep_last), refusal);
  }
}

/// The `data` of a call as its JSON text, a name repeated keeping its last
/// value: each member read as the functions above read it from the parsed
/// value, a record straight from its text.
class Data {
 public:
  /// Throws common::ReadError when `text` is no JSON; `text` outlives this.
  explicit Data(std::string_view text);

  std::string text(std::string_view key) const { return text_member(scalars_, key); }
  std::optional<std::string> optional_text(std::string_view key) const { return optional_text_member(scalars_, key); }
  std::int64_t integer(std::string_view key) const { return integer_member(scalars_, key); }
  bool is_true(std::string_view key) const { return true_member(scalars_, key); }

  /// The member `key` read as the record `T`; an absent member is refused as well.
  template <class T>
  T record(std::string_view key, std::string_view refusal) const {
    const std::string_view* value = member_text(key);
    if (value == nullptr) throw invalid(refusal);
    return record_of_text<T>(*value, refusal);
  }

  /// The whole value read as the record `T`, as record_of.
  template <class T>
  T whole(std::string_view refusal) const {
    return record_of_text<T>(text_, refusal);
  }

 private:
  const std::string_view* member_text(std::string_view key) const;

  std::string_view text_;
  std::vector<common::MemberText> members_;
  nlohmann::json scalars_;  // the members that are neither array nor object; null for a value not an object
};

}  // namespace ns1
