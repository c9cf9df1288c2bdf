// Fuzzes the bounded pass: it never reads outside the text, whatever the
// bytes; on a text the strict reader accepts, it passes a bound exactly
// when the value read holds more than that bound, and a tree bound of its
// own estimate holds. Read with arrays of byte values as binary values, the
// value is the same but for them, and the pass counts each as one value.
// Read by object_members as a member's value, the reading is the pass's,
// and the refusals of the text are those of the reader without bounds.
#include "common/json.hpp"
#include "common/json_bounds.hpp"
#include "common/json_members.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The counts of a value as the bounds count them.
struct Counts {
  std::size_t items = 0;
  std::size_t depth = 0;
  std::size_t nodes = 0;
  std::size_t string_bytes = 0;
};

void count(const nlohmann::json& value, std::size_t depth, Counts& counts) {
  ++counts.nodes;
  if (value.is_string()) counts.string_bytes = std::max(counts.string_bytes, value.get_ref<const std::string&>().size());
  if (!value.is_array() && !value.is_object()) return;
  counts.depth = std::max(counts.depth, depth + 1);
  counts.items = std::max(counts.items, value.size());
  for (const auto& [name, inner] : value.items()) {
    if (value.is_object()) counts.string_bytes = std::max(counts.string_bytes, name.size());
    count(inner, depth + 1, counts);
  }
}

// The value with its binary values as arrays of their bytes.
nlohmann::json as_numbers(const nlohmann::json& value) {
  // As a vector of bytes: the binary type itself would make a binary value again.
  if (value.is_binary()) return nlohmann::json(static_cast<const std::vector<std::uint8_t>&>(value.get_binary()));
  if (!value.is_structured()) return value;
  nlohmann::json out = value.is_array() ? nlohmann::json::array() : nlohmann::json::object();
  for (const auto& [name, inner] : value.items()) {
    if (value.is_array()) out.push_back(as_numbers(inner));
    else out[name] = as_numbers(inner);
  }
  return out;
}

// object_members within bounds answers what it answers without them, and
// for each member wanted within them, read_bounded's reading of its value:
// passed exactly, and the tree when not passed.
void check_folded(std::string_view text, std::span<const std::string_view> names,
                  const std::vector<common::WantedMember>& wanted) {
  std::optional<std::vector<common::MemberText>> plain, folded;
  std::string plain_error, folded_error, plain_failing, folded_failing;
  try {
    plain = common::object_members(text, names, &plain_failing);
  } catch (const common::ReadError& error) {
    plain_error = error.what();
  }
  try {
    folded = common::object_members(text, wanted, &folded_failing);
  } catch (const common::ReadError& error) {
    folded_error = error.what();
  }
  check(plain.has_value() == folded.has_value() && plain_error == folded_error && plain_failing == folded_failing);
  if (!plain) return;
  check(plain->size() == folded->size());
  for (std::size_t i = 0; i < plain->size(); ++i) {
    const common::MemberText& member = (*folded)[i];
    check(member.name == (*plain)[i].name && member.value == (*plain)[i].value);
    const auto found = std::ranges::find(wanted, member.name, &common::WantedMember::name);
    check(member.reading.has_value() == found->bounds.has_value());
    if (!member.reading) continue;
    const common::JsonReading alone = common::read_bounded(member.value, *found->bounds, found->byte_arrays_at);
    check(member.reading->passed == alone.passed);
    check(alone.passed || member.reading->tree_bytes == alone.tree_bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the bounds; the rest is the text.
  const unsigned pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const common::JsonBounds bounds{.items = pick & 7, .depth = (pick >> 3) & 7, .nodes = (pick >> 4) * 3,
                                  .string_bytes = (pick >> 2) & 15};
  const common::JsonReading reading = common::read_bounded(text, bounds);
  const common::JsonReading unbounded = common::read_bounded(text, {});
  const int byte_arrays_at = static_cast<int>(pick % 3);

  // The text as one member's value beside one wanted unbounded, and an
  // object's own members all wanted within the bounds.
  const std::string wrapped = "{\"a\":[1],\"v\":" + std::string(text) + ",\"a\":{}}";
  const std::vector<std::string_view> wrapped_names{"a", "v"};
  check_folded(wrapped, wrapped_names,
               {{.name = "a"}, {.name = "v", .bounds = bounds, .byte_arrays_at = byte_arrays_at}});
  try {
    const std::vector<common::MemberText> members = common::object_members(text);
    std::vector<std::string_view> names;
    std::vector<common::WantedMember> wanted;
    for (const common::MemberText& member : members) {
      names.push_back(member.name);
      wanted.push_back({.name = member.name, .bounds = bounds, .byte_arrays_at = byte_arrays_at});
    }
    check_folded(text, names, wanted);
  } catch (const common::ReadError&) {
  }

  nlohmann::json value;
  try {
    // Repeated names are refused: a name written twice is counted twice by the pass.
    value = common::parse_json(text);
  } catch (const common::ReadError&) {
    return 0;
  }
  Counts counts;
  count(value, 0, counts);
  const auto past = [](std::size_t bound, std::size_t held) { return bound != 0 && held > bound; };
  const bool expected = past(bounds.items, counts.items) || past(bounds.depth, counts.depth) ||
                        past(bounds.nodes, counts.nodes) || past(bounds.string_bytes, counts.string_bytes);
  check(reading.passed == expected);
  check(!unbounded.passed);
  check(!reading.passed || reading.tree_bytes <= unbounded.tree_bytes);
  check(!common::read_bounded(text, {.tree_bytes = unbounded.tree_bytes}).passed);
  check(common::read_bounded(text, {.tree_bytes = unbounded.tree_bytes - 1}).passed);

  // A binary value is one value, with no items.
  const nlohmann::json with_bytes = common::parse_json(text, common::Duplicates::refuse, byte_arrays_at);
  Counts byte_counts;
  count(with_bytes, 0, byte_counts);
  check(common::read_bounded(text, bounds, byte_arrays_at).passed ==
        (past(bounds.items, byte_counts.items) || past(bounds.depth, byte_counts.depth) ||
         past(bounds.nodes, byte_counts.nodes) || past(bounds.string_bytes, byte_counts.string_bytes)));
  check(!common::read_bounded(text, {}, byte_arrays_at).passed);
  check(as_numbers(with_bytes) == value);
  return 0;
}
