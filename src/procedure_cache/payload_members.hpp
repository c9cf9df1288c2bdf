// Reading the members of a verified payload without throwing: a member that
// is absent, or of another type, is simply no match.
//
//   if (!is_text(member(payload, "kind"), "corvantile.procedure")) throw invalid();
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace procedure_cache {

/// The member `name` of `object`, or nothing when `object` is no object or
/// lacks it.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

/// The text of `value`, or nothing when it is none or no string.
inline const std::string* text_of(const nlohmann::json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

inline bool is_text(const nlohmann::json* value, std::string_view text) {
  const std::string* held = text_of(value);
  return held != nullptr && *held == text;
}

/// The JSON integer of `value` when it is a non-negative one (1.0 is a
/// number, not the integer 1).
inline std::optional<std::uint64_t> unsigned_integer(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

/// True for the JSON integer `expected`.
inline bool is_integer(const nlohmann::json* value, std::uint64_t expected) {
  return unsigned_integer(value) == expected;
}

}  // namespace procedure_cache
