// The one reading, writing and comparing of declared records, and the
// integer and enumeration checks of the built-in codecs.
#include "common/record.hpp"

#include "common/text.hpp"

#include <cassert>

namespace common {

std::string expected_one_of(std::span<const std::string_view> names, std::string_view things) {
  if (names.empty()) return "there are no " + std::string(things);
  auto quoted = [](std::string_view name) {
    std::string text(1, '`');
    text.append(name).push_back('`');
    return text;
  };
  if (names.size() == 1) return "expected " + quoted(names[0]);
  if (names.size() == 2) return "expected " + quoted(names[0]) + " or " + quoted(names[1]);
  std::string text = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += quoted(names[i]);
  }
  return text;
}

namespace detail {
namespace {

std::vector<std::string_view> names_of(const std::vector<FieldInfo>& fields) {
  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const FieldInfo& field : fields) names.push_back(field.name);
  return names;
}

}  // namespace

RecordBase::RecordBase(std::string_view name, std::vector<FieldInfo> fields, UnknownFields unknown, Forms forms)
    : expected_("struct " + std::string(name)),
      fields_(std::move(fields)),
      field_list_(expected_one_of(names_of(fields_), "fields")),
      unknown_(unknown),
      forms_(forms) {}

std::size_t RecordBase::find(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name) return i;
  return fields_.size();
}

std::optional<std::size_t> RecordBase::position(std::string_view name) const {
  const std::size_t index = find(name);
  if (index == fields_.size()) return std::nullopt;
  return index;
}

void RecordBase::read(Source& source, void* out) const {
  switch (source.peek()) {
    case Token::object: read_object(source, out); return;
    case Token::array:
      if (forms_ == Forms::object_only) break;
      read_array(source, out);
      return;
    default: break;
  }
  source.invalid_type(expected_);
}

void RecordBase::read_object(Source& source, void* out) const {
  source.begin_object(expected_);
  std::vector<bool> seen(fields_.size());
  std::string key;
  bool in_order = true;  // each member after the one before in declared order
  std::size_t next = 0;
  while (source.next_key(key)) {
    const std::size_t index = find(key);
    if (index == fields_.size()) {
      if (unknown_ == UnknownFields::refused)
        source.fail(ReadErrorKind::unknown_field, "unknown field `" + to_utf8_lossy(key) + "`, " + field_list_);
      source.read_content();
      continue;
    }
    if (seen[index]) source.fail(ReadErrorKind::duplicate_field, "duplicate field `" + key + "`");
    seen[index] = true;
    in_order = in_order && index >= next;
    next = index + 1;
    read_field(index, source, out);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (!seen[i] && fields_[i].presence == Presence::required)
      source.fail(ReadErrorKind::missing_field, "missing field `" + std::string(fields_[i].name) + "`");
  // The writer writes the fields in declared order, each unless omitted.
  if (source.checks_written_form()) {
    if (!in_order) source.not_as_written();
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].omittable ? seen[i] == omit_field(i, out) : !seen[i]) source.not_as_written();
  }
}

void RecordBase::read_array(Source& source, void* out) const {
  source.not_as_written();  // written as an object
  source.begin_array(expected_);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (source.next_element()) {
      read_field(i, source, out);
      continue;
    }
    for (std::size_t missing = i; missing < fields_.size(); ++missing)
      if (!fields_[missing].may_be_left_off)
        source.fail(ReadErrorKind::invalid_length, "invalid length " + std::to_string(missing) + ", expected " + expected_ + " with " +
                    std::to_string(fields_.size()) + " elements");
    return;
  }
  source.finish_array(fields_.size());
}

void RecordBase::write(Sink& sink, const void* in) const {
  sink.begin_object();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (omit_field(i, in)) continue;
    sink.key(fields_[i].name);
    write_field(i, sink, in);
  }
  sink.end_object();
}

bool RecordBase::equal(const void* a, const void* b) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (!equal_field(i, a, b)) return false;
  return true;
}

void check_integer(Source& source, const Number& number, std::int64_t min, std::uint64_t max,
                   std::string_view expected) {
  const auto refuse = [&](ReadErrorKind kind, std::string_view problem) {
    source.fail(kind, std::string(problem) + describe(number) + ", expected " + std::string(expected));
  };
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      if (number.unsigned_value > max) refuse(ReadErrorKind::invalid_value, "invalid value: ");
      return;
    case Number::Kind::signed_integer:
      assert(number.signed_value < 0);
      if (number.signed_value < min) refuse(ReadErrorKind::invalid_value, "invalid value: ");
      return;
    case Number::Kind::floating: refuse(ReadErrorKind::invalid_type, "invalid type: ");
  }
}

std::size_t read_spelling(Source& source, std::string_view name, std::span<const std::string_view> spellings) {
  const auto index_of = [&](const std::string& text) -> std::size_t {
    for (std::size_t i = 0; i < spellings.size(); ++i)
      if (spellings[i] == text) return i;
    source.fail(ReadErrorKind::unknown_variant, "unknown variant `" + text + "`, " + expected_one_of(spellings, "variants"));
  };
  const std::string expected = "enum " + std::string(name);
  if (source.peek() != Token::object) return index_of(source.read_string(expected));
  // {"spelling": null}, written as the spelling alone
  source.not_as_written();
  source.begin_object(expected);
  std::string key;
  if (!source.next_key(key)) source.fail(ReadErrorKind::invalid_value, "invalid value: map, expected map with a single key");
  const std::size_t index = index_of(key);
  if (!source.take_null()) source.invalid_type("unit");
  if (source.next_key(key)) source.fail(ReadErrorKind::invalid_value, "invalid value: map, expected map with a single key");
  return index;
}

}  // namespace detail
}  // namespace common
