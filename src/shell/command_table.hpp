// The command table: every command the front end can invoke by a bare name,
// as data. A row gives the command's name, its position in the registry, its
// execution kind, the inputs it receives that do not come from the call's
// arguments, the arguments it reads from the call's JSON object (camelCase key
// and type, in decoding order) and the type of its answer.
//
// The table is fixed when the program is built. It says nothing about who
// serves a command: a serving function is attached to a row by the registry
// (shell/registry.hpp), and the registry decodes every call from this table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

/// How a command runs: `Sync` and `Inline` are decoded and run on the thread
/// that delivers the call (the main thread); `Task` is moved into a task of
/// the asynchronous runtime and decoded there. `Inline` differs from `Sync`
/// only in where its decoding is written; both behave alike.
enum class Kind : std::uint8_t { Sync, Inline, Task };

/// Inputs that are not read from the call's arguments. They come before the
/// arguments, in the row's order.
enum class Input : std::uint8_t {
  AppState,  // the managed application state, key `state`
  Updates,   // the managed update service, key `state`
  App,       // the application handle, key `app`
  Window,    // the calling window, key `window`
};

/// The key under which an input is named in error texts.
std::string_view input_key(Input input);

enum class TypeKind : std::uint8_t {
  Null,        // answers only: no value
  Text,        // a JSON string
  Integer,     // a signed 64-bit integer
  Unsigned32,  // a non-negative integer below 2^32
  Unsigned64,  // a non-negative integer below 2^64
  Number,      // any JSON number, as a 64-bit float
  Boolean,
  ByteArray,   // bytes: an array of integers 0..255
  BinaryBody,  // answers only: raw bytes, a binary body instead of JSON
  List,        // an array whose every element has the element type
  TextMap,     // an object whose every value is a string
  Json,        // any JSON value, passed on unchanged
  Record,      // a record's JSON form, read by the record's own reader
};

/// The type of an argument or of an answer.
class Type {
 public:
  explicit Type(TypeKind kind) : kind_(kind) {}
  static Type list(Type element);
  static Type optional(Type inner);
  static Type record(std::string_view name);

  TypeKind kind() const noexcept { return kind_; }
  /// A missing member and null both mean "not given".
  bool is_optional() const noexcept { return optional_; }
  /// The element type of a list.
  const Type& element() const { return *element_; }
  /// This type without its optional mark.
  Type required() const;
  /// This list or text map held, on its text and before it is built, to at
  /// most `entries` elements or entries and `text_bytes` bytes of JSON text
  /// (0: any length).
  Type at_most(std::size_t entries, std::size_t text_bytes = 0) const;
  /// The bounds of at_most; 0 where there is none.
  std::size_t max_entries() const noexcept { return max_entries_; }
  std::size_t max_text_bytes() const noexcept { return max_text_bytes_; }

  /// Equal kinds, optional marks and element types; record names are not
  /// compared (a record is a record).
  bool same_shape(const Type& other) const;
  /// The type in words: "optional list of text", "record FicheAnomalie".
  std::string describe() const;

 private:
  TypeKind kind_;
  bool optional_ = false;
  std::string_view record_;
  std::shared_ptr<const Type> element_;
  std::size_t max_entries_ = 0;
  std::size_t max_text_bytes_ = 0;
};

/// One argument read from the call's JSON object.
struct Argument {
  std::string_view key;
  Type type;
  /// Non-empty for a record that is not a member of its own but is built
  /// from these top-level members of the same call; a failure is reported
  /// under the key of the member that failed.
  std::vector<Argument> members = {};
};

struct CommandRow {
  std::string_view name;
  std::uint16_t position;
  Kind kind;
  std::vector<Input> inputs;
  std::vector<Argument> arguments;
  Type answer;
  /// The call's text holds a password: once the command has answered, the
  /// registry wipes that text and every text decoded from it.
  bool carries_password = false;
};

/// All rows, in the order they are declared (grouped by area).
std::span<const CommandRow> command_table();

/// The row whose name equals `name` byte for byte, or null.
const CommandRow* find_command(std::string_view name);

}  // namespace shell
