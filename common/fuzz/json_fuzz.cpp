// Fuzzes the strict reader: the three ways of reading text agree on what
// they accept, and so does the command door's one pass over an argument
// object, whose member texts read as the members of the parsed object; what
// is read, written and read again is the same value, and written again the
// same bytes; the written-form check vouches for exactly the texts both
// writers write back as they are, but for what it leaves to the reader (a
// double, an integer of 19 digits, an escape in a name); a record read from the input writes and reads back
// equal.
#include "common/json.hpp"
#include "common/json_members.hpp"
#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string name;
  std::optional<std::int32_t> count;
  std::vector<double> values;
  std::map<std::string, bool> flags;
  nlohmann::json extra;
  static const common::Record<Entry>& record();
};

const common::Record<Entry>& Entry::record() {
  static const common::Record<Entry> record{"Entry", {
      common::required("name", &Entry::name),
      common::optional("count", &Entry::count),
      common::defaulted("values", &Entry::values).omit_when_empty(),
      common::defaulted("flags", &Entry::flags),
      common::defaulted("extra", &Entry::extra),
  }};
  return record;
}

bool accepted(void (*read)(std::string_view), std::string_view text) {
  try {
    read(text);
    return true;
  } catch (const common::ReadError&) {
    return false;
  }
}

void check(bool condition) {
  if (!condition) std::abort();
}

// Whether `value` holds nothing the written-form check leaves to the reader:
// its numbers integers of at most 18 digits, its names free of escapes.
bool followed(const nlohmann::json& value) {
  if (value.is_number_float()) return false;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() < 1'000'000'000'000'000'000u;
  if (value.is_number_integer()) return value.get<std::int64_t>() > -1'000'000'000'000'000'000;
  if (value.is_object()) {
    for (const auto& [name, inner] : value.items()) {
      const bool escaped = std::ranges::any_of(
          name, [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
      if (escaped || !followed(inner)) return false;
    }
    return true;
  }
  if (value.is_array())
    return std::ranges::all_of(value, [](const nlohmann::json& inner) { return followed(inner); });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const bool unique = accepted([](std::string_view t) { common::check_unique(t); }, text);
  const bool content = accepted([](std::string_view t) { common::parse_content(t); }, text);
  nlohmann::json value;
  bool parsed = true;
  try {
    value = common::parse_json(text);
  } catch (const common::ReadError&) {
    parsed = false;
  }
  check(unique == parsed);
  check(content || !parsed);  // content keeps repeated names, so it may accept more

  if (parsed) {
    const std::string written = common::write_json(value);
    const nlohmann::json again = common::parse_json(written);
    check(common::json_equal(value, again));
    check(common::write_json(again) == written);
  }

  // A text vouched for as written reads and is written back byte for byte.
  std::vector<std::size_t> outer_names;
  const bool vouched = common::is_written_form(text, &outer_names);
  check(vouched == (parsed && followed(value) && common::write_json(value) == text));
  if (vouched) {
    check(value.dump() == text);
    check(outer_names.size() == (value.is_object() ? value.size() : 0));
  }
  // With doubles, each verdict holds for the writer it names.
  if (common::is_written_form(text, nullptr, {.numbers = common::WrittenNumbers::dumped_doubles}))
    check(parsed && value.dump() == text);
  if (common::is_written_form(text, nullptr, {.numbers = common::WrittenNumbers::written_doubles}))
    check(parsed && common::write_json(value) == text);
  // What dumped_form answers is dump's text of the value read.
  if (const std::optional<std::string> dumped = common::dumped_form(text)) check(parsed && value.dump() == *dumped);

  bool members_read = true;
  std::vector<common::MemberText> members;
  try {
    members = common::object_members(text);
  } catch (const common::ReadError&) {
    members_read = false;
  }
  nlohmann::json last_wins;
  bool parsed_keep_last = true;
  try {
    last_wins = common::parse_json(text, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    parsed_keep_last = false;
  }
  check(members_read == parsed_keep_last);
  if (parsed_keep_last && last_wins.is_object()) {
    check(members.size() == last_wins.size());
    for (const common::MemberText& member : members)
      check(common::json_equal(common::parse_json(member.value, common::Duplicates::keep_last), last_wins.at(member.name)));
  } else if (parsed_keep_last) {
    check(members.empty());
  }
  // Kept to the wanted names, the same members in the same order, the others dropped.
  if (members_read) {
    const std::string_view wanted[] = {"a", "b", ""};
    std::vector<common::MemberText> kept;
    for (const common::MemberText& member : members)
      if (std::ranges::find(wanted, member.name) != std::end(wanted)) kept.push_back(member);
    const std::vector<common::MemberText> named = common::object_members(text, wanted);
    check(named.size() == kept.size());
    for (std::size_t i = 0; i < named.size() && i < kept.size(); ++i)
      check(named[i].name == kept[i].name && named[i].value == kept[i].value);
  }

  try {
    const Entry entry = common::from_text<Entry>(text);
    const std::string written = common::to_text(entry);
    check(common::record_equal(common::from_text<Entry>(written), entry));
    check(common::record_equal(common::from_value<Entry>(common::to_value(entry)), entry));
  } catch (const common::ReadError&) {
  }
  return 0;
}
