// The strict JSON reader over the shared parse: the nlohmann::json tree,
// buffered content, the uniqueness pass and the first steps of strict decoding.
#include "common/json.hpp"

#include "json_parse.hpp"
#include "common/json_members.hpp"

#include <algorithm>
#include <unordered_map>

namespace common {

nlohmann::json parse_json(std::string_view text, Duplicates duplicates, int byte_arrays_at) {
  detail::Cursor cursor(text);
  nlohmann::json value;
  if (byte_arrays_at > 0) {
    detail::BytesTreePolicy policy{{duplicates}, byte_arrays_at};
    detail::parse_value(cursor, policy, value);
  } else {
    detail::TreePolicy policy{duplicates};
    detail::parse_value(cursor, policy, value);
  }
  cursor.finish();
  return value;
}

Content parse_content(std::string_view text) {
  detail::Cursor cursor(text);
  detail::ContentPolicy policy;
  Content value;
  detail::parse_value(cursor, policy, value);
  cursor.finish();
  return value;
}

void check_unique(std::string_view text) {
  detail::Cursor cursor(text);
  detail::UniquePolicy policy;
  detail::parse_value(cursor, policy, {});
  cursor.finish();
}

namespace {

// The members of the object `text` holds whose names `kept` accepts; the
// others are checked and passed over.
template <class Kept>
std::vector<MemberText> kept_members(std::string_view text, std::string* failing_member, Kept kept) {
  detail::Cursor cursor(text);
  detail::SkipPolicy policy;
  std::vector<MemberText> members;
  std::unordered_map<std::string, std::size_t> places;  // name -> index in members
  if (cursor.peek_after_whitespace() != '{') {
    detail::parse_value(cursor, policy, {});
    cursor.finish();
    return members;
  }
  cursor.open();
  bool first = true;
  std::string key;
  while (cursor.next_key(first, key)) {
    cursor.read_colon();
    const std::size_t start = (cursor.peek_after_whitespace(), cursor.index);
    try {
      detail::parse_value(cursor, policy, {});
    } catch (const ReadError&) {
      if (failing_member != nullptr) *failing_member = key;
      throw;
    }
    if (kept(key)) {
      const std::string_view value = text.substr(start, cursor.index - start);
      const auto [position, inserted] = places.try_emplace(key, members.size());
      if (inserted)
        members.push_back({std::move(key), value});
      else
        members[position->second].value = value;
    }
    key.clear();
  }
  cursor.finish();
  return members;
}

}  // namespace

std::vector<MemberText> object_members(std::string_view text, std::string* failing_member) {
  return kept_members(text, failing_member, [](const std::string&) { return true; });
}

std::vector<MemberText> object_members(std::string_view text, std::span<const std::string_view> wanted,
                                       std::string* failing_member) {
  return kept_members(text, failing_member,
                      [wanted](const std::string& name) { return std::ranges::find(wanted, name) != wanted.end(); });
}

void strict_precheck(std::string_view bytes, std::uint64_t cap) {
  if (bytes.size() > cap) throw StrictJsonError(json_too_large);
  try {
    check_unique(bytes);
  } catch (const ReadError&) {
    throw StrictJsonError(json_ambiguous_or_invalid);
  }
}

}  // namespace common
