// The action's reader over every source, its writer and its equality. The
// object's members are taken in the source's order: a "data" met before
// "type" is kept as buffered content and read once the variant is known (a
// parsed JSON value always meets "data" first: its members come by name).
#include "sync_protocol/cahier_collaboration/action.hpp"

#include "../tagged_variant.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace sync_protocol::cahier_collaboration {
namespace {

// Shared by the wrong-type refusal and the array length messages, so both name the same
// expectation.
constexpr std::string_view expected_action = "adjacently tagged enum Action";

using Alternatives = tagged::Alternatives<Action::Content>;

[[noreturn]] void refuse_stray_key(common::Source& source, const std::string& key) {
  source.fail(common::ReadErrorKind::invalid_value,
              "invalid value: " + common::describe_string(key) + ", expected \"type\" or \"data\"");
}

// Takes the two members in either order, each exactly once, and refuses other keys as they are
// met. On success `out` holds the variant that "type" named.
void read_action_object(common::Source& source, Action::Content& out) {
  source.begin_object(expected_action);
  std::optional<std::size_t> type;
  std::optional<common::Content> kept;  // "data" met before "type"
  bool have_content = false;
  std::string key;
  while (source.next_key(key)) {
    if (key == "type") {
      if (type) source.fail(common::ReadErrorKind::duplicate_field, "duplicate field `type`");
      type = tagged::read_name(source, action_types);
      // When "data" came first, its buffered content is decoded here, now that the variant is
      // known. Setting have_content keeps a later "data" a duplicate even though the buffer has
      // been emptied.
      if (kept) {
        Alternatives::read_kept(source, *type, *kept, out);
        kept.reset();
        have_content = true;
      }
    } else if (key == "data") {
      // Content counts as seen whether it is already decoded or still buffered, so both "type,
      // data, data" and "data, data" fail at the second "data".
      if (have_content || kept) source.fail(common::ReadErrorKind::duplicate_field, "duplicate field `data`");
      if (type) {
        Alternatives::read(source, *type, out);
        have_content = true;
      } else {
        kept = source.read_content();
      }
    } else {
      refuse_stray_key(source, key);
    }
  }
  // The type is tested first: an object holding only "data" still has its content in the buffer
  // and is reported as missing its type, as is an empty object.
  if (!type) source.fail(common::ReadErrorKind::missing_field, "missing field `type`");
  if (!have_content) source.fail(common::ReadErrorKind::missing_field, "missing field `data`");
}

// The array form is [type, data]. The order is fixed, so the variant is known before the content
// and nothing needs buffering.
void read_action_array(common::Source& source, Action::Content& out) {
  source.begin_array(expected_action);
  const auto too_short = [&](std::size_t length) {
    source.fail(common::ReadErrorKind::invalid_length,
                "invalid length " + std::to_string(length) + ", expected " + std::string(expected_action));
  };
  // The length reported is the number of elements found: [] gives 0, and an array holding only the
  // type name gives 1.
  if (!source.next_element()) too_short(0);
  const std::size_t type = tagged::read_name(source, action_types);
  if (!source.next_element()) too_short(1);
  Alternatives::read(source, type, out);
  source.finish_array(2);
}

}  // namespace

bool operator==(const Action& a, const Action& b) {
  // The alternatives must match before std::get below, which would throw on a different one.
  if (a.content.index() != b.content.index()) return false;
  return std::visit(
      [&](const auto& left) {
        using C = std::remove_cvref_t<decltype(left)>;
        return common::Codec<C>::equal(left, std::get<C>(b.content));
      },
      a.content);
}

void from_json(const nlohmann::json& in, Action& out) { out = common::from_value<Action>(in); }
void to_json(nlohmann::json& out, const Action& value) { out = common::to_value(value); }

}  // namespace sync_protocol::cahier_collaboration

namespace common {

void Codec<sync_protocol::cahier_collaboration::Action>::read(Source& source,
                                                               sync_protocol::cahier_collaboration::Action& out) {
  namespace cc = sync_protocol::cahier_collaboration;
  // Objects and arrays are both read, and any other token is refused.
  switch (source.peek()) {
    case Token::object: cc::read_action_object(source, out.content); return;
    case Token::array: cc::read_action_array(source, out.content); return;
    default: source.invalid_type(cc::expected_action);
  }
}

void Codec<sync_protocol::cahier_collaboration::Action>::write(Sink& sink,
                                                                const sync_protocol::cahier_collaboration::Action& value) {
  // Only the object form is written. "type" goes before "data" so that a reader taking members in
  // order can decode the content directly, without the buffer.
  sink.begin_object();
  sink.key("type");
  sink.string(value.type());
  sink.key("data");
  std::visit([&](const auto& content) { Codec<std::remove_cvref_t<decltype(content)>>::write(sink, content); },
             value.content);
  sink.end_object();
}

}  // namespace common
