// The strict JSON reader over the shared parse: the nlohmann::json tree,
// buffered content, the uniqueness pass and the first steps of strict decoding.
#include "common/json.hpp"

#include "json_count.hpp"
#include "json_parse.hpp"
#include "common/json_members.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace common {

// Parses JSON text by putting a detail::Cursor on it, letting detail::parse_value drive a policy
// that decides what is kept, and then calling finish on the cursor. The policies build a tree or
// buffered content, check names, count against bounds, or keep nothing. kept_members instead walks
// the outer object itself and hands parse_value one member's value at a time, with CountPolicy
// where bounds were given. The object_members overloads differ only in the function that picks the
// names. A ReadError passes through to the caller, except in strict_precheck, which turns it into
// a StrictJsonError.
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

// Nothing kept but read_bounded's counts of the value; none past the first
// bound passed.
struct CountPolicy {
  // Counting has nowhere to put a value, so the slot handed from call to call is empty.
  struct Slot {};
  using Name = detail::TextLength;
  detail::BoundsCount count;
  detail::TextLength text;
  // Once true it stays true: each update tests it first, and the short circuit leaves the counts
  // untouched from then on.
  bool passed = false;

  void set_null(Slot) { scalar(false); }
  void set_bool(Slot, bool) { scalar(false); }
  void set_number(Slot, const Number& number) {
    // Counts as a byte only an unsigned integer up to 255 inside an array that count takes for a
    // byte array: 255 does, 256 and -1 do not.
    scalar(number.kind == Number::Kind::unsigned_integer && number.unsigned_value <= 255 && count.in_byte_array());
  }
  detail::TextLength& string_target(Slot) {
    // The one length is reused for each string, so it starts again from nothing; end_string then
    // reads the finished total.
    text.clear();
    return text;
  }
  void end_string(Slot) { passed = passed || !count.string_value(text.bytes); }
  Slot begin_array(Slot) {
    passed = passed || !count.open(false);
    return {};
  }
  static Slot element(Slot) { return {}; }
  Slot begin_object(Slot) {
    passed = passed || !count.open(true);
    return {};
  }
  Slot member(Slot, detail::TextLength&& name, const detail::Cursor&) {
    passed = passed || !count.name(name.bytes);
    return {};
  }
  void end(Slot) { passed = passed || !count.close(); }

  JsonReading reading() const { return {.passed = passed || !count.within(), .tree_bytes = count.tree_bytes()}; }

 private:
  void scalar(bool byte) { passed = passed || !count.scalar(byte); }
};

// How a member is kept: read within `bounds`, when given.
struct Wanted {
  std::optional<JsonBounds> bounds;
  int byte_arrays_at = 0;
};

// The members of the object `text` holds whose names `kept` accepts, each
// with read_bounded's reading within the bounds `kept` answers, if any; the
// others are checked and passed over.
template <class Kept>
std::vector<MemberText> kept_members(std::string_view text, std::string* failing_member, Kept kept) {
  detail::Cursor cursor(text);
  detail::SkipPolicy policy;
  std::vector<MemberText> members;
  std::unordered_map<std::string, std::size_t> places;  // name -> index in members
  // Text that is not an object is still parsed to its end, so invalid text throws; valid text
  // gives no members.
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
    // The comma operator skips the whitespace before the index is read, so the slice begins at the
    // value's first byte.
    const std::size_t start = (cursor.peek_after_whitespace(), cursor.index);
    const std::optional<Wanted> wanted = kept(key);
    std::optional<JsonReading> reading;
    try {
      if (wanted && wanted->bounds) {
        CountPolicy counting{.count = {*wanted->bounds, wanted->byte_arrays_at}};
        detail::parse_value(cursor, counting, {});
        reading = counting.reading();
      } else {
        detail::parse_value(cursor, policy, {});
      }
    } catch (const ReadError&) {
      // Set only when a member's value fails to parse; an error in a name or a colon leaves the
      // caller's string as it was.
      if (failing_member != nullptr) *failing_member = key;
      throw;
    }
    if (wanted) {
      const std::string_view value = text.substr(start, cursor.index - start);
      // A repeated name keeps its first position but takes the last value: {"a":1,"b":2,"a":3}
      // gives a with 3, then b with 2.
      const auto [position, inserted] = places.try_emplace(key, members.size());
      if (inserted) {
        members.push_back({std::move(key), value, reading});
      } else {
        members[position->second].value = value;
        members[position->second].reading = reading;
      }
    }
    // The key may have been moved into members, so it is cleared before the next name is read into
    // it.
    key.clear();
  }
  cursor.finish();
  return members;
}

}  // namespace

std::vector<MemberText> object_members(std::string_view text, std::string* failing_member) {
  return kept_members(text, failing_member, [](const std::string&) { return std::optional<Wanted>(Wanted{}); });
}

std::vector<MemberText> object_members(std::string_view text, std::span<const std::string_view> wanted,
                                       std::string* failing_member) {
  return kept_members(text, failing_member, [wanted](const std::string& name) {
    return std::ranges::find(wanted, name) != wanted.end() ? std::optional<Wanted>(Wanted{}) : std::nullopt;
  });
}

std::vector<MemberText> object_members(std::string_view text, std::span<const WantedMember> wanted,
                                       std::string* failing_member) {
  return kept_members(text, failing_member, [wanted](const std::string& name) {
    const auto found = std::ranges::find(wanted, name, &WantedMember::name);
    return found != wanted.end() ? std::optional<Wanted>(Wanted{found->bounds, found->byte_arrays_at}) : std::nullopt;
  });
}

void strict_precheck(std::string_view bytes, std::uint64_t cap) {
  // The size is compared before any parsing; text of exactly cap bytes is still read.
  if (bytes.size() > cap) throw StrictJsonError(json_too_large);
  try {
    check_unique(bytes);
  } catch (const ReadError&) {
    throw StrictJsonError(json_ambiguous_or_invalid);
  }
}

}  // namespace common
