// Record declarations: a record type declares its fields once, and reading,
// writing, the JSON value form and equality all come from that declaration.
//
// Declaring (the header stays light: this header pulls in json_fwd.hpp only):
//
//   struct Review {
//     std::string by, by_name, at, decision, reason;
//     std::optional<std::string> note;
//     static const common::Record<Review>& record();
//     friend bool operator==(const Review& a, const Review& b) { return common::record_equal(a, b); }
//   };
//
//   // review.cpp
//   const common::Record<Review>& Review::record() {
//     static const common::Record<Review> record{"Review", {
//         common::required("by", &Review::by),
//         common::required("byName", &Review::by_name),
//         common::required("at", &Review::at),
//         common::required("decision", &Review::decision),
//         common::defaulted("reason", &Review::reason).omit_when_empty(),
//         common::optional("note", &Review::note),
//     }};
//     return record;
//   }
//
// Using:
//
//   Review r = common::from_text<Review>(text);      // JSON text or bytes
//   Review v = common::from_value<Review>(json);     // a parsed nlohmann::json
//   Review c = common::from_content<Review>(buffer); // buffered Content
//   std::string t = common::to_text(r);              // compact, declared order
//   nlohmann::json j = common::to_value(r);          // needs <nlohmann/json.hpp>
//
// The same functions work for any type with a codec: std::vector<Review>,
// std::optional<Review>, std::map<std::string, Review>, bool, integers,
// double, std::string, nlohmann::json, enumerations, common::Uuid.
//
// Fields, in declaration order (the order written, and the order of the
// array form):
//   required(name, &T::m)  missing: refused "missing field `name`"; null is a
//                          wrong type unless the member's own type takes it.
//   optional(name, &T::m)  m is std::optional<M>; missing or null: absent.
//                          Written as null when absent unless omitted.
//   defaulted(name, &T::m) missing: keeps the value of a default-constructed
//                          T (write the default as the member's initializer);
//                          null is a wrong type.
// Modifiers:
//   .omit_when_empty()     not written while empty: empty text, list or map,
//                          absent optional, false, zero.
//   .omit_when(pred)       not written while pred(member) is true.
//   .required_in_array()   (optional fields) in the array form this position
//                          must be given, null standing for absent.
//
// Reading follows one contract on every road. In place of a record stands an
// object or an array; anything else is "invalid type: <found>, expected
// struct Review". Object form: members in any order, names matched exactly;
// "unknown field `x`, expected one of `a`, `b`, `c`" (with two names
// "expected `a` or `b`") unless the record is declared with
// common::UnknownFields::ignored, which skips such members whatever they
// hold; "duplicate field `x`", and after the last member
// the first missing required field in declared order. Array form (unless
// the record is declared common::Forms::object_only): the field
// values in declared order; an array that stops before a position that may
// not be left off gives "invalid length K, expected struct Review with N
// elements" (K that position); a longer array gives "trailing characters" /
// "trailing comma" from text, "invalid length L, expected fewer elements in
// array" from a JSON value and "invalid length L, expected N elements in
// sequence" from content. Members are met in the source's order: text and
// content as written, a JSON value in byte order of the names. Integers must
// fit their member's type ("invalid value: integer `300`, expected u8");
// integers are accepted for doubles. A refusal reads nothing into the result.
//
// Writing gives one compact object, members in declared order, omitted ones
// left out, non-finite doubles as null. to_value gives the same members in a
// nlohmann::json object, which holds them in byte order of their names.
//
// Enumerations are written as text and read from a string or from an object
// holding one member named by a spelling and set to null; an unknown text is
// "unknown variant `x`, expected one of `a`, `b`, `c`". Declare the
// spellings beside the enumeration, in the order of its values (0, 1, ...):
//
//   enum class Role : std::uint8_t { admin, technician, reader };
//   constexpr common::Enumeration<Role, 3> json_enumeration(Role) {
//     return {"Role", {"admin", "technician", "reader"}};
//   }
#pragma once

#include "common/json.hpp"
#include "common/json_codec.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace common {

template <class T>
class Record;

/// What an unknown name is set against in a refusal: "expected `a`",
/// "expected `a` or `b`", "expected one of `a`, `b`, `c`", or, with no names,
/// "there are no <things>".
std::string expected_one_of(std::span<const std::string_view> names, std::string_view things);

/// What reading does with an object member that names no field.
enum class UnknownFields : std::uint8_t { refused, ignored };

/// Whether a record is also read from the array of its field values, or
/// only from an object (an array is then "invalid type: sequence, ...").
enum class Forms : std::uint8_t { object_or_array, object_only };

/// The spellings of an enumeration whose values are 0 to N-1, in that order.
template <class E, std::size_t N>
struct Enumeration {
  std::string_view name;
  std::array<std::string_view, N> spellings;
};

namespace detail {

enum class Presence : std::uint8_t { required, optional, defaulted };

struct FieldInfo {
  std::string_view name;
  Presence presence = Presence::required;
  bool may_be_left_off = false;  // a trailing element of the array form may be missing
  bool omittable = false;        // declared with a condition for leaving it unwritten
};

// The reading, writing and comparing of records, over fields reached by index.
class RecordBase {
 public:
  RecordBase(const RecordBase&) = delete;
  RecordBase& operator=(const RecordBase&) = delete;

  void read(Source& source, void* out) const;
  void write(Sink& sink, const void* in) const;
  bool equal(const void* a, const void* b) const;
  /// The place of the field `name` in the array form; none when no field has it.
  std::optional<std::size_t> position(std::string_view name) const;

 protected:
  RecordBase(std::string_view name, std::vector<FieldInfo> fields, UnknownFields unknown, Forms forms);
  ~RecordBase() = default;

 private:
  virtual void read_field(std::size_t index, Source& source, void* out) const = 0;
  virtual void write_field(std::size_t index, Sink& sink, const void* in) const = 0;
  virtual bool omit_field(std::size_t index, const void* in) const = 0;
  virtual bool equal_field(std::size_t index, const void* a, const void* b) const = 0;

  void read_object(Source& source, void* out) const;
  void read_array(Source& source, void* out) const;
  std::size_t find(std::string_view name) const;

  std::string expected_;      // "struct Review"
  std::vector<FieldInfo> fields_;
  std::string field_list_;    // what the unknown-field message expects
  UnknownFields unknown_;
  Forms forms_;
};

template <class T>
struct FieldOps {
  virtual ~FieldOps() = default;
  virtual void read(Source& source, T& record) const = 0;
  virtual void write(Sink& sink, const T& record) const = 0;
  virtual bool omitted(const T& record) const = 0;
  virtual bool equal(const T& a, const T& b) const = 0;
};

template <class T, class M>
struct MemberOps final : FieldOps<T> {
  M T::*member = nullptr;
  bool (*omit)(const M&) = nullptr;

  void read(Source& source, T& record) const override { Codec<M>::read(source, record.*member); }
  void write(Sink& sink, const T& record) const override { Codec<M>::write(sink, record.*member); }
  bool omitted(const T& record) const override { return omit != nullptr && omit(record.*member); }
  bool equal(const T& a, const T& b) const override { return Codec<M>::equal(a.*member, b.*member); }
};

template <class M>
bool is_empty_value(const M& value) {
  if constexpr (requires { value.has_value(); })
    return !value.has_value();
  else if constexpr (requires { value.empty(); })
    return value.empty();
  else if constexpr (std::is_same_v<M, bool>)
    return !value;
  else {
    static_assert(std::is_arithmetic_v<M>, "omit_when_empty: a text, container, optional, bool or number");
    return value == M{};
  }
}

template <class M>
concept has_record = requires {
  { M::record() } -> std::same_as<const Record<M>&>;
};

template <class E>
concept has_enumeration = std::is_enum_v<E> && requires(E value) { json_enumeration(value); };

// Checks that a number read for an integer member of range [min, max] is one;
// refuses with the invalid-type or invalid-value message otherwise.
void check_integer(Source& source, const Number& number, std::int64_t min, std::uint64_t max,
                   std::string_view expected);

// Reads an enumeration's spelling (string or {"spelling": null}) and answers
// its index; refuses unknown spellings with the unknown-variant message.
std::size_t read_spelling(Source& source, std::string_view name, std::span<const std::string_view> spellings);

using ReadFn = void (*)(Source&, void*);
using WriteFn = void (*)(Sink&, const void*);

template <class M>
void read_as(Source& source, void* out) {
  Codec<M>::read(source, *static_cast<M*>(out));
}
template <class M>
void write_as(Sink& sink, const void* in) {
  Codec<M>::write(sink, *static_cast<const M*>(in));
}

void read_text(std::string_view text, ReadFn read, void* out);
bool read_text_as_written(std::string_view text, ReadFn read, void* out, WrittenNumbers numbers);
void read_value(const nlohmann::json& value, ReadFn read, void* out);
void read_content(const Content& content, ReadFn read, void* out);
std::string write_text(WriteFn write, const void* in);
void write_value(WriteFn write, const void* in, nlohmann::json& out);

}  // namespace detail

/// One declared field of record T; made by required, optional or defaulted.
template <class T>
struct Field {
  detail::FieldInfo info;
  std::shared_ptr<const detail::FieldOps<T>> ops;
};

template <class T, class M>
class MemberField {
 public:
  MemberField(std::string_view name, M T::*member, detail::Presence presence) : member_(member) {
    info_.name = name;
    info_.presence = presence;
    info_.may_be_left_off = presence != detail::Presence::required;
  }

  /// Not written while empty: empty text, list or map, absent optional, false, zero.
  MemberField omit_when_empty() const { return omit_when(&detail::is_empty_value<M>); }
  /// Not written while `predicate` holds for the member.
  MemberField omit_when(bool (*predicate)(const M&)) const {
    MemberField copy = *this;
    copy.omit_ = predicate;
    copy.info_.omittable = true;
    return copy;
  }
  /// In the array form this position must be given, null standing for absent.
  MemberField required_in_array() const {
    MemberField copy = *this;
    copy.info_.may_be_left_off = false;
    return copy;
  }

  operator Field<T>() const {  // NOLINT: the declaration list converts implicitly
    auto ops = std::make_shared<detail::MemberOps<T, M>>();
    ops->member = member_;
    ops->omit = omit_;
    return {info_, std::move(ops)};
  }

 private:
  detail::FieldInfo info_;
  M T::*member_;
  bool (*omit_)(const M&) = nullptr;
};

template <class T, class M>
MemberField<T, M> required(std::string_view name, M T::*member) {
  return {name, member, detail::Presence::required};
}
template <class T, class M>
MemberField<T, std::optional<M>> optional(std::string_view name, std::optional<M> T::*member) {
  return {name, member, detail::Presence::optional};
}
template <class T, class M>
MemberField<T, M> defaulted(std::string_view name, M T::*member) {
  return {name, member, detail::Presence::defaulted};
}

/// The declaration of record T: its name (used in messages as "struct
/// <name>") and its fields in declaration order.
template <class T>
class Record final : public detail::RecordBase {
 public:
  Record(std::string_view name, std::initializer_list<Field<T>> fields,
         UnknownFields unknown = UnknownFields::refused, Forms forms = Forms::object_or_array)
      : detail::RecordBase(name, infos(fields), unknown, forms), fields_(fields) {}

 private:
  static std::vector<detail::FieldInfo> infos(std::initializer_list<Field<T>> fields) {
    std::vector<detail::FieldInfo> result;
    result.reserve(fields.size());
    for (const Field<T>& field : fields) result.push_back(field.info);
    return result;
  }

  void read_field(std::size_t index, Source& source, void* out) const override {
    fields_[index].ops->read(source, *static_cast<T*>(out));
  }
  void write_field(std::size_t index, Sink& sink, const void* in) const override {
    fields_[index].ops->write(sink, *static_cast<const T*>(in));
  }
  bool omit_field(std::size_t index, const void* in) const override {
    return fields_[index].ops->omitted(*static_cast<const T*>(in));
  }
  bool equal_field(std::size_t index, const void* a, const void* b) const override {
    return fields_[index].ops->equal(*static_cast<const T*>(a), *static_cast<const T*>(b));
  }

  std::vector<Field<T>> fields_;
};

// Built-in codecs.

template <>
struct Codec<bool> {
  static void read(Source& source, bool& out) { out = source.read_bool("a boolean"); }
  static void write(Sink& sink, bool value) { sink.boolean(value); }
  static bool equal(bool a, bool b) { return a == b; }
};

template <>
struct Codec<std::string> {
  static void read(Source& source, std::string& out) { out = source.read_string("a string"); }
  static void write(Sink& sink, const std::string& value) { sink.string(value); }
  static bool equal(const std::string& a, const std::string& b) { return a == b; }
};

template <class I>
  requires std::integral<I> && (!std::same_as<I, bool>)
struct Codec<I> {
  static constexpr std::string_view name() {
    constexpr std::size_t bits = sizeof(I) * 8;
    if constexpr (std::is_signed_v<I>)
      return bits == 8 ? "i8" : bits == 16 ? "i16" : bits == 32 ? "i32" : "i64";
    else
      return bits == 8 ? "u8" : bits == 16 ? "u16" : bits == 32 ? "u32" : "u64";
  }
  static void read(Source& source, I& out) {
    const Number number = source.read_number(name());
    detail::check_integer(source, number, static_cast<std::int64_t>(std::numeric_limits<I>::min()),
                          static_cast<std::uint64_t>(std::numeric_limits<I>::max()), name());
    out = number.kind == Number::Kind::unsigned_integer ? static_cast<I>(number.unsigned_value)
                                                        : static_cast<I>(number.signed_value);
  }
  static void write(Sink& sink, I value) {
    if constexpr (std::is_signed_v<I>)
      sink.signed_integer(value);
    else
      sink.unsigned_integer(value);
  }
  static bool equal(I a, I b) { return a == b; }
};

template <>
struct Codec<double> {
  static void read(Source& source, double& out) { out = source.read_number("f64").as_double(); }
  static void write(Sink& sink, double value) { sink.floating(value); }
  static bool equal(double a, double b) { return a == b; }  // NaN equals nothing; 0.0 equals -0.0
};

template <class M>
struct Codec<std::optional<M>> {
  static void read(Source& source, std::optional<M>& out) {
    if (source.take_null()) return;
    Codec<M>::read(source, out.emplace());
  }
  static void write(Sink& sink, const std::optional<M>& value) {
    if (value)
      Codec<M>::write(sink, *value);
    else
      sink.null();
  }
  static bool equal(const std::optional<M>& a, const std::optional<M>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || Codec<M>::equal(*a, *b);
  }
};

template <class M>
struct Codec<std::vector<M>> {
  static void read(Source& source, std::vector<M>& out) {
    source.begin_array("a sequence");
    while (source.next_element()) Codec<M>::read(source, out.emplace_back());
  }
  static void write(Sink& sink, const std::vector<M>& value) {
    sink.begin_array();
    for (const M& element : value) Codec<M>::write(sink, element);
    sink.end_array();
  }
  static bool equal(const std::vector<M>& a, const std::vector<M>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!Codec<M>::equal(a[i], b[i])) return false;
    return true;
  }
};

/// Bytes: an array of numbers, written by the sink in one piece.
template <>
struct Codec<std::vector<std::uint8_t>> {
  using Bytes = std::vector<std::uint8_t>;
  static void read(Source& source, Bytes& out) {
    source.begin_array("a sequence");
    while (source.next_element()) Codec<std::uint8_t>::read(source, out.emplace_back());
  }
  static void write(Sink& sink, const Bytes& value) { sink.byte_array(value); }
  static bool equal(const Bytes& a, const Bytes& b) { return a == b; }
};

/// A map keyed by text: a JSON object; of a name given twice, the last wins.
template <class M, class Compare>
struct Codec<std::map<std::string, M, Compare>> {
  using Map = std::map<std::string, M, Compare>;
  static void read(Source& source, Map& out) {
    source.begin_object("a map");
    std::string key;
    while (source.next_key(key)) {
      M value{};
      Codec<M>::read(source, value);
      // Written in the map's order, each name once.
      const auto [place, inserted] = out.insert_or_assign(key, std::move(value));
      if (source.checks_written_form() && (!inserted || std::next(place) != out.end())) source.not_as_written();
    }
  }
  static void write(Sink& sink, const Map& value) {
    sink.begin_object();
    for (const auto& [key, element] : value) {
      sink.key(key);
      Codec<M>::write(sink, element);
    }
    sink.end_object();
  }
  static bool equal(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i->first != j->first || !Codec<M>::equal(i->second, j->second)) return false;
    return true;
  }
};

/// A free JSON value, kept as parsed (json_equal compares it).
template <>
struct Codec<nlohmann::json> {
  static void read(Source& source, nlohmann::json& out);
  static void write(Sink& sink, const nlohmann::json& value);
  static bool equal(const nlohmann::json& a, const nlohmann::json& b);
};

template <class M>
  requires detail::has_record<M>
struct Codec<M> {
  static void read(Source& source, M& out) { M::record().read(source, &out); }
  static void write(Sink& sink, const M& value) { M::record().write(sink, &value); }
  static bool equal(const M& a, const M& b) { return M::record().equal(&a, &b); }
};

template <class E>
  requires detail::has_enumeration<E>
struct Codec<E> {
  static void read(Source& source, E& out) {
    const auto enumeration = json_enumeration(E{});
    out = static_cast<E>(detail::read_spelling(source, enumeration.name, enumeration.spellings));
  }
  static void write(Sink& sink, E value) { sink.string(json_enumeration(E{}).spellings[static_cast<std::size_t>(value)]); }
  static bool equal(E a, E b) { return a == b; }
};

/// The text form of an enumeration value.
template <class E>
  requires detail::has_enumeration<E>
std::string_view spelling(E value) {
  return json_enumeration(E{}).spellings[static_cast<std::size_t>(value)];
}

/// The value whose spelling is exactly `text`, if any.
template <class E>
  requires detail::has_enumeration<E>
std::optional<E> from_spelling(std::string_view text) {
  const auto enumeration = json_enumeration(E{});
  for (std::size_t i = 0; i < enumeration.spellings.size(); ++i)
    if (enumeration.spellings[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

// The roads.

template <class M>
M from_text(std::string_view text) {
  M value{};
  detail::read_text(text, &detail::read_as<M>, &value);
  return value;
}

/// Reads as from_text, with the same refusals, and tells in `written`
/// whether `text` is exactly what to_text writes of the value read, so that
/// it may stand for that writing. `numbers`: `integers` for a value without
/// doubles, `written_doubles` for one whose numbers are all doubles. The
/// built-in codecs tell; a codec of its own that reads a spelling or a form
/// it does not write calls Source::not_as_written when it meets one.
template <class M>
M from_text_as_written(std::string_view text, bool& written, WrittenNumbers numbers) {
  M value{};
  written = detail::read_text_as_written(text, &detail::read_as<M>, &value, numbers);
  return value;
}

template <class M>
M from_value(const nlohmann::json& json) {
  M value{};
  detail::read_value(json, &detail::read_as<M>, &value);
  return value;
}

template <class M>
M from_content(const Content& content) {
  M value{};
  detail::read_content(content, &detail::read_as<M>, &value);
  return value;
}

template <class M>
std::string to_text(const M& value) {
  return detail::write_text(&detail::write_as<M>, &value);
}

/// The JSON value form; the calling file includes <nlohmann/json.hpp>.
template <class M, class Json = nlohmann::json>  // Json: keeps the type incomplete here
Json to_value(const M& value) {
  Json out;
  detail::write_value(&detail::write_as<M>, &value, out);
  return out;
}

/// Equality as declared: every field in order with its own codec's equality.
template <class M>
bool record_equal(const M& a, const M& b) {
  return Codec<M>::equal(a, b);
}

/// Strict decoding of a signed or downloaded document: size, then syntax and
/// uniqueness at any depth, then the schema; throws StrictJsonError with
/// "JSON trop volumineux", "JSON ambigu ou invalide" or "Schéma JSON invalide".
template <class M>
M decode_strict(std::string_view bytes, std::uint64_t cap) {
  strict_precheck(bytes, cap);
  try {
    return from_text<M>(bytes);
  } catch (const ReadError&) {
    throw StrictJsonError(json_schema_invalid);
  }
}

}  // namespace common

// nlohmann's own conversions of a declared record take the same roads, so
// that json.get<T>() reads it as from_value does and nlohmann::json(value)
// writes it as to_value does (the command registry converts arguments and
// answers this way).
namespace nlohmann {

template <class T>
  requires common::detail::has_record<T>
struct adl_serializer<T, void> {
  static void to_json(json& out, const T& value) { out = common::to_value(value); }
  static void from_json(const json& in, T& value) { value = common::from_value<T>(in); }
};

}  // namespace nlohmann
