// The strict JSON reader and the exact compact writer.
//
// parse_json reads RFC 8259 text into a nlohmann::json value with our own
// parser: strict UTF-8, only the JSON escapes and number grammar, paired
// surrogate escapes, no byte order mark, whitespace limited to space, tab,
// line feed and carriage return, at most 127 arrays and objects open at once,
// nothing but whitespace after the value. A refusal is a ReadError whose
// message ends with " at line L column C" (bytes, 1-based; column 0 before the
// first byte of a line). A name repeated within one object is refused ("Clé
// dupliquée") or, with Duplicates::keep_last, replaces the earlier value.
//
// write_json writes compact text: no whitespace, members of each object in
// ascending byte order of their names (nlohmann::json keeps them so), strings
// escaped as little as JSON allows (\" \\ \b \t \n \f \r, other characters
// below U+0020 as \u00xx, everything else raw UTF-8), integers in decimal, and
// doubles as format_double spells them.
//
// Strict decoding of signed or downloaded documents checks, in this order,
// the size cap ("JSON trop volumineux"), syntax and uniqueness at any depth
// ("JSON ambigu ou invalide"), then the record's schema ("Schéma JSON
// invalide"); see decode_strict in common/record.hpp.
#pragma once

#include "common/json_codec.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// Most arrays and objects that may be open at once while reading.
inline constexpr int json_max_depth = 127;

enum class Duplicates : std::uint8_t { refuse, keep_last };

/// With `byte_arrays_at` above 0, each array that many arrays and objects
/// deep (1 for the value's own elements and members) holding at least one
/// element and only integers from 0 to 255 is read as a binary value
/// (nlohmann::json::binary_t), a byte an element, for a reader that takes
/// one where it takes such an array.
nlohmann::json parse_json(std::string_view text, Duplicates duplicates = Duplicates::refuse, int byte_arrays_at = 0);

/// Checks the whole text as parse_json would, keeping nothing but the names
/// of the objects open at the moment; throws ReadError.
void check_unique(std::string_view text);

/// The numbers is_written_form vouches for. `integers`: integers of at most
/// 18 digits only, which write_json and nlohmann's dump write alike.
/// `dumped_doubles`: those, and doubles spelled as nlohmann's dump spells
/// them (the text is then what dump writes of the value, not always what
/// write_json writes). `written_doubles`: doubles spelled as format_double
/// spells them and no integer, for a record whose numbers are all doubles.
enum class WrittenNumbers : std::uint8_t { integers, dumped_doubles, written_doubles };

/// The writer is_written_form compares a text with.
struct WrittenRules {
  WrittenNumbers numbers = WrittenNumbers::integers;
  /// False for a record writer, which writes names in its declared order:
  /// names may then come in any order and the caller compares them.
  bool names_in_byte_order = true;
};

/// Whether `text` is exactly what write_json writes of the value parse_json
/// reads from it (names repeated refused), holding no number but integers of
/// at most 18 digits, so that nlohmann's dump writes that value alike; other
/// `rules` widen the numbers or the order of names. False is no verdict: the
/// text may be such and hold what this check does not follow (a double, an
/// escape in a name); the caller parses it then. When the value is an object
/// and `members` is given, it receives the offset of each member's opening
/// quotation mark, in order.
bool is_written_form(std::string_view text, std::vector<std::size_t>* members = nullptr, WrittenRules rules = {});

/// What nlohmann's dump writes of the value parse_json reads from `text`,
/// when `text` is in the form is_written_form vouches for with dumped
/// doubles but for the spelling of its doubles, which are spelled again as
/// dump spells them. None is no verdict, as is_written_form's false: the
/// caller parses then.
std::optional<std::string> dumped_form(std::string_view text);
/// dumped_form's text appended to `out`; false, `out` unchanged, for no verdict.
bool append_dumped_form(std::string& out, std::string_view text);

std::string write_json(const nlohmann::json& value);
void append_json(std::string& out, const nlohmann::json& value);

/// A double as the writer spells it: the shortest digits that read back to
/// the same value; plain notation with at least one digit after the point
/// for magnitudes from 1e-5 to below 1e16 ("120.0", "0.00001", "-0.0");
/// otherwise one digit, the further digits after a point if any, "e", the
/// exponent's sign and digits ("1e+16", "1.5e-7"); "null" when not finite.
std::string format_double(double value);
void append_double(std::string& out, double value);
/// A string between quotation marks with the writer's escapes.
void append_quoted(std::string& out, std::string_view text);

/// Equality of free JSON values: same kind and same value, so 1 and 1.0
/// differ while a non-negative integer equals itself whichever integer type
/// holds it; doubles compare as IEEE values; objects member by member.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

inline constexpr std::string_view json_too_large = "JSON trop volumineux";
inline constexpr std::string_view json_ambiguous_or_invalid = "JSON ambigu ou invalide";
inline constexpr std::string_view json_schema_invalid = "Schéma JSON invalide";

/// The refusal of strict decoding: one of the three fixed messages above.
class StrictJsonError : public std::exception {
 public:
  explicit StrictJsonError(std::string_view message) : message_(message) {}
  std::string_view message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.data(); }

 private:
  std::string_view message_;  // always one of the static texts above
};

/// The first two steps of strict decoding: refuses with "JSON trop
/// volumineux" when `bytes` is longer than `cap` (before reading anything),
/// then with "JSON ambigu ou invalide" when check_unique refuses it.
void strict_precheck(std::string_view bytes, std::uint64_t cap);

}  // namespace common
