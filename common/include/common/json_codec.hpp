// The two interfaces every JSON codec is written against: a Source to read
// one value from (JSON text, a parsed nlohmann::json value, or buffered
// Content) and a Sink to write one value to (compact text or a
// nlohmann::json value). A codec written once against them works on every
// road; record declarations (common/record.hpp) are built from such codecs.
//
// A Source reports every refusal by throwing common::ReadError. Reading from
// text appends " at line L column C" to the message; the other roads carry
// no place.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace common {

/// What a refusal of a JSON reader is about. The first six are the refusals
/// of a record's form; `syntax` is malformed text, `invalid_value` a value of
/// the right kind that does not fit (an integer out of range, a UUID that does
/// not parse).
enum class ReadErrorKind : std::uint8_t {
  unknown_field,
  duplicate_field,
  missing_field,
  invalid_type,
  invalid_length,
  unknown_variant,
  invalid_value,
  syntax,
};

/// A refusal of a JSON reader: the message, with the place in the text when
/// the input was text, and what kind of refusal it is.
class ReadError : public std::runtime_error {
 public:
  explicit ReadError(const std::string& message, ReadErrorKind kind = ReadErrorKind::syntax)
      : std::runtime_error(message), kind_(kind) {}
  ReadErrorKind kind() const noexcept { return kind_; }

 private:
  ReadErrorKind kind_;
};

/// A JSON number as read: integers keep their kind, the rest is a double.
struct Number {
  enum class Kind : std::uint8_t { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;  // when unsigned_integer
  std::int64_t signed_value = 0;     // when signed_integer (always negative)
  double floating_value = 0;         // when floating

  static Number of_unsigned(std::uint64_t v) { return {Kind::unsigned_integer, v, 0, 0}; }
  static Number of_signed(std::int64_t v) { return {Kind::signed_integer, 0, v, 0}; }
  static Number of_floating(double v) { return {Kind::floating, 0, 0, v}; }
  double as_double() const;
};

/// How a reader words a number it did not expect: "integer `5`",
/// "floating point `1.5`".
std::string describe(const Number& number);
/// How a reader words a string it did not expect: `string "a\"b"`.
std::string describe_string(std::string_view text);

/// The kind of the next value of a Source.
enum class Token : std::uint8_t { null, boolean, number, string, array, object };

/// Buffered content: a parsed JSON value that keeps the members of each
/// object in their original order, repeated names included.
struct Content {
  using Array = std::vector<Content>;
  using Object = std::vector<std::pair<std::string, Content>>;
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> value;
};

/// Parses JSON text into Content with the strict syntax of parse_json;
/// repeated names are kept.
Content parse_content(std::string_view text);

/// One JSON value to be read. Every method that reads a value first refuses
/// a value of another kind with "invalid type: <found>, expected <expected>".
class Source {
 public:
  virtual ~Source() = default;

  /// The kind of the next value, without reading it.
  virtual Token peek() = 0;
  /// Reads the next value when it is null and answers whether it was.
  virtual bool take_null() = 0;
  virtual bool read_bool(std::string_view expected) = 0;
  virtual Number read_number(std::string_view expected) = 0;
  virtual std::string read_string(std::string_view expected) = 0;

  /// Opens an array; then next_element() before each element answers false
  /// once the array has ended (and closes it).
  virtual void begin_array(std::string_view expected) = 0;
  virtual bool next_element() = 0;
  /// Closes an array of which `read` elements were taken when the reader
  /// wants no more; refuses an array that holds further elements.
  virtual void finish_array(std::size_t read) = 0;

  /// Opens an object; then next_key() before each member puts the member's
  /// name into `key` and leaves its value next, or answers false once the
  /// object has ended (and closes it).
  virtual void begin_object(std::string_view expected) = 0;
  virtual bool next_key(std::string& key) = 0;

  /// Reads any value as a JSON value; of a name repeated in text, the last wins.
  virtual void read_json(nlohmann::json& out) = 0;
  /// Reads any value as buffered content.
  virtual Content read_content() = 0;

  /// Whether this reader also tells whether its text is what the writer
  /// writes of the value read (common::from_text_as_written).
  bool checks_written_form() const { return checks_written_form_; }
  /// Told by a codec that reads a value in a form, order or spelling its
  /// writer would not write: the text is then not the writer's.
  void not_as_written() { as_written_ = false; }

  /// Refuses with `message` (and the place, when reading text).
  [[noreturn]] void fail(ReadErrorKind kind, std::string_view message);
  /// Refuses the next value: "invalid type: <what it is>, expected <expected>".
  [[noreturn]] void invalid_type(std::string_view expected);

 protected:
  bool checks_written_form_ = false;
  bool as_written_ = true;

 private:
  /// " at line L column C" when reading text, else nothing.
  virtual std::string place() = 0;
  /// How the next value is worded in the invalid-type message ("null",
  /// "boolean `true`", "integer `5`", "string \"a\"", "sequence", "map");
  /// reading text, a single-token value is read so that the place is its end.
  virtual std::string describe_next() = 0;
};

/// One JSON value to be written.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void signed_integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  /// A double that is not finite is written as null.
  virtual void floating(double value) = 0;
  virtual void string(std::string_view value) = 0;
  virtual void json(const nlohmann::json& value) = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void begin_object() = 0;
  /// The name of the next member of the open object.
  virtual void key(std::string_view name) = 0;
  virtual void end_object() = 0;
  /// An array of the numbers 0..255 of `bytes`: by default element by
  /// element; the text sink writes it at once.
  virtual void byte_array(std::span<const std::uint8_t> bytes);
};

/// How values of type M are read, written and compared. Specialise it for a
/// type of your own with three static functions:
///   static void read(Source&, M& out);     // `out` is freshly default-constructed
///   static void write(Sink&, const M&);
///   static bool equal(const M&, const M&);
/// The built-in codecs are in common/record.hpp.
template <class M>
struct Codec;

}  // namespace common
