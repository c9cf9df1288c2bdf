// The action's reader over every source, its writer and its equality. The
// object's members are taken in the source's order: a "data" met before
// "type" is kept as buffered content and read once the variant is known (a
// parsed JSON value always meets "data" first: its members come by name).
#include "sync_protocol/cahier_collaboration/action.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace sync_protocol::cahier_collaboration {
namespace {

constexpr std::string_view expected_action = "adjacently tagged enum Action";

using Content = Action::Content;
using ContentReadFn = void (*)(common::Source&, Content&);
using BufferedReadFn = void (*)(const common::Content&, Content&);

template <std::size_t I>
void read_variant(common::Source& source, Content& out) {
  common::Codec<std::variant_alternative_t<I, Content>>::read(source, out.emplace<I>());
}

template <std::size_t I>
void read_buffered_variant(const common::Content& content, Content& out) {
  out.emplace<I>(common::from_content<std::variant_alternative_t<I, Content>>(content));
}

template <std::size_t... I>
constexpr std::array<ContentReadFn, sizeof...(I)> variant_readers(std::index_sequence<I...>) {
  return {&read_variant<I>...};
}
template <std::size_t... I>
constexpr std::array<BufferedReadFn, sizeof...(I)> buffered_variant_readers(std::index_sequence<I...>) {
  return {&read_buffered_variant<I>...};
}

constexpr auto action_readers = variant_readers(std::make_index_sequence<std::variant_size_v<Content>>{});
constexpr auto buffered_action_readers =
    buffered_variant_readers(std::make_index_sequence<std::variant_size_v<Content>>{});

// The variant's name: a string among the eight, compared exactly.
std::size_t read_action_type(common::Source& source) {
  const std::string name = source.read_string("variant identifier");
  for (std::size_t i = 0; i < action_types.size(); ++i)
    if (action_types[i] == name) return i;
  source.fail(common::ReadErrorKind::unknown_variant,
              "unknown variant `" + name + "`, " + common::expected_one_of(action_types, "variants"));
}

// A content kept as buffered content; its refusal keeps its own message and
// kind, with the place where the action was being read.
void read_kept_content(common::Source& source, std::size_t type, const common::Content& data, Content& out) {
  try {
    buffered_action_readers[type](data, out);
  } catch (const common::ReadError& error) {
    source.fail(error.kind(), error.what());
  }
}

[[noreturn]] void refuse_stray_key(common::Source& source, const std::string& key) {
  source.fail(common::ReadErrorKind::invalid_value,
              "invalid value: " + common::describe_string(key) + ", expected \"type\" or \"data\"");
}

void read_action_object(common::Source& source, Content& out) {
  source.begin_object(expected_action);
  std::optional<std::size_t> type;
  std::optional<common::Content> kept;  // "data" met before "type"
  bool have_content = false;
  std::string key;
  while (source.next_key(key)) {
    if (key == "type") {
      if (type) source.fail(common::ReadErrorKind::duplicate_field, "duplicate field `type`");
      type = read_action_type(source);
      if (kept) {
        read_kept_content(source, *type, *kept, out);
        kept.reset();
        have_content = true;
      }
    } else if (key == "data") {
      if (have_content || kept) source.fail(common::ReadErrorKind::duplicate_field, "duplicate field `data`");
      if (type) {
        action_readers[*type](source, out);
        have_content = true;
      } else {
        kept = source.read_content();
      }
    } else {
      refuse_stray_key(source, key);
    }
  }
  if (!type) source.fail(common::ReadErrorKind::missing_field, "missing field `type`");
  if (!have_content) source.fail(common::ReadErrorKind::missing_field, "missing field `data`");
}

void read_action_array(common::Source& source, Content& out) {
  source.begin_array(expected_action);
  const auto too_short = [&](std::size_t length) {
    source.fail(common::ReadErrorKind::invalid_length,
                "invalid length " + std::to_string(length) + ", expected " + std::string(expected_action));
  };
  if (!source.next_element()) too_short(0);
  const std::size_t type = read_action_type(source);
  if (!source.next_element()) too_short(1);
  action_readers[type](source, out);
  source.finish_array(2);
}

}  // namespace

bool operator==(const Action& a, const Action& b) {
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
  switch (source.peek()) {
    case Token::object: cc::read_action_object(source, out.content); return;
    case Token::array: cc::read_action_array(source, out.content); return;
    default: source.invalid_type(cc::expected_action);
  }
}

void Codec<sync_protocol::cahier_collaboration::Action>::write(Sink& sink,
                                                                const sync_protocol::cahier_collaboration::Action& value) {
  sink.begin_object();
  sink.key("type");
  sink.string(value.type());
  sink.key("data");
  std::visit([&](const auto& content) { Codec<std::remove_cvref_t<decltype(content)>>::write(sink, content); },
             value.content);
  sink.end_object();
}

}  // namespace common
