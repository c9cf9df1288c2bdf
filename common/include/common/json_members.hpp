// The members of a JSON object read as texts, for the command door: one pass
// checks the whole text as the strict reader does (syntax, at most
// json_max_depth arrays and objects open, before any recursion deeper) and
// builds nothing, so that each member's value can be read afterwards by the
// reader its type needs, bytes straight into a byte buffer.
#pragma once

#include "common/json_bounds.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// One member of an object's text: its name and the text of its value.
struct MemberText {
  std::string name;
  std::string_view value;  // inside the text given to object_members
  /// read_bounded(value, ...) with the bounds its name was wanted with, if any.
  std::optional<JsonReading> reading;
};

/// A member wanted, with the bounds its value is read within, if any.
struct WantedMember {
  std::string_view name;
  std::optional<JsonBounds> bounds;
  int byte_arrays_at = 0;
};

/// Checks the whole text as parse_json(text, Duplicates::keep_last) would,
/// building nothing, and answers the members of the object it holds in the
/// order of their first appearance; of a name repeated, the last value. None
/// when the value is not an object. Throws ReadError; `failing_member`, when
/// given, then holds the name of the top-level member whose value was
/// refused (empty when the refusal lies outside every member's value).
std::vector<MemberText> object_members(std::string_view text, std::string* failing_member = nullptr);
/// The same, answering only the members named in `wanted`: the others are
/// checked as the rest of the text and kept nowhere, so that a text of many
/// unknown members costs no more than reading past them.
std::vector<MemberText> object_members(std::string_view text, std::span<const std::string_view> wanted,
                                       std::string* failing_member = nullptr);
/// The same, each wanted member's value read within its bounds as the
/// check passes over it: the reading answered beside its text is
/// read_bounded's. A bound passed refuses nothing here.
std::vector<MemberText> object_members(std::string_view text, std::span<const WantedMember> wanted,
                                       std::string* failing_member = nullptr);

}  // namespace common
