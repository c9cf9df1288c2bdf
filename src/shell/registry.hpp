// The command registry: the one door through which the front end reaches the
// program's own commands. It matches a call's name exactly against the
// command table (shell/command_table.hpp), decodes the command's inputs from
// the table's row, calls the serving function and answers once.
//
// How an area serves its commands
// -------------------------------
// An area's file src/commands/<area>.cpp holds its serving functions and one
// registration function that attaches them to their rows, one line each:
//
//   #include "shell/registry.hpp"
//
//   namespace commands {
//   nlohmann::json fa_list(AppState& state, std::string project_id);
//   nlohmann::json fa_save(AppState& state, std::string project_id, std::optional<std::string> id,
//                          std::int64_t expected_revision, FicheAnomalie fa);
//
//   void register_anomaly_sheets(shell::Registry& registry) {
//     registry.serve("fa_list", &fa_list);
//     registry.serve("fa_save", &fa_save);
//   }
//   }  // namespace commands
//
// and declares and calls that function in commands::register_all
// (src/commands/all.cpp), which start-up runs once on the registry.
// The row stays the only description of the command: `serve` checks the
// function's parameters against it when the program starts and throws
// std::logic_error on any difference, naming the command.
//
// The serving function's parameters, in the row's order:
//  - first the row's inputs, each a non-const reference: `shell::App&` for the
//    application handle, `shell::Window&` for the calling window, and any
//    other `T&` for the managed state of type T (AppState, Updates), looked
//    up in App::states();
//  - then the arguments, by value or const reference, typed after the row:
//      text std::string          integer std::int64_t     boolean bool
//      unsigned std::uint32_t / std::uint64_t             number double
//      bytes shell::Bytes (read from the text straight into the buffer)
//      list of T std::vector<T>  JSON value nlohmann::json
//      map of text to text shell::TextMap                 optional T std::optional<T>
//      (a JSON value may also be taken as shell::UnreadJson, its text unread)
//      record: the record type, read with nlohmann's get<T>() (its from_json);
//      an exception it throws is the refusal's detail. Or shell::Deferred<T>
//      for a declared record the function reads itself, after its cheap
//      guards, straight from its text (see Deferred below). A member of the
//      records of a list that travelled as binary ("files[].bytes") reaches
//      the reader as a binary value (json::is_binary), not as numbers; so
//      does every member that is an array of byte values of a record that
//      says `static constexpr bool bytes_as_binary = true;` (BytesAsBinary).
// The return value is the answer: void for null, the C++ type of the row's
// answer otherwise (declared records, and lists, maps and optionals of them,
// written by their own codec in declared member order; other types through
// nlohmann; a record may also answer a row of any JSON value),
// shell::RawBytes for a binary answer, shell::WrittenJson for an answer the
// function wrote itself. A task command's function may instead return
// asio::awaitable<R> and co_await (shell::blocking for blocking work); its
// other functions run directly inside their task. An AppError thrown by the
// function is answered {"code", "message"}.
//
// A count the serving function refuses (the files of a batch, the entries of
// a map, the fiches of a notebook) may also be declared with the function,
// so that the door refuses it on the argument's text, before anything is
// built from it, with the function's own refusal:
//
//   registry.serve("fa_mail_batch", &fa_mail_batch,
//                  {shell::Cap{"files", max_files, invalid_attachments()}});
//
// Registration is done once at start-up, before the first call.
#pragma once

#include "shell/app.hpp"
#include "shell/call_refusal.hpp"
#include "shell/command_table.hpp"
#include "shell/invoke.hpp"
#include "shell/security_password.hpp"

#include "domain/app_error.hpp"

#include "common/json_bounds.hpp"
#include "common/json_members.hpp"
#include "common/record.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace shell {

using TextMap = std::map<std::string, std::string>;

/// A declared record argument left as the JSON text of the call (checked as
/// JSON, its size within the row's bound) until the serving function reads
/// it, so that a refusal which does not need it (a stale revision) comes
/// before a large record is built. `read` builds it from the text by the
/// record's own reader, with no tree in between; a failure is the call's
/// refusal under the argument's key, as the decoding step words it. The
/// text stays in the request, which outlives the serving function.
template <class T>
class Deferred {
 public:
  using Record = T;

  Deferred(std::string_view text, std::string refusal_head) : text_(text), refusal_head_(std::move(refusal_head)) {}

  T read() const {
    try {
      return common::from_text<T>(text_);
    } catch (const std::exception& reader_error) {
      throw CallRefusal{refusal_head_ + reader_error.what()};
    }
  }

 private:
  std::string_view text_;
  std::string refusal_head_;
};

/// A JSON value argument left as its text, checked as JSON by the call's
/// one pass over its arguments and not built, for a function that reads its
/// members itself (a large record straight from its text). The text stays
/// in the request, which outlives the serving function. Byte members of a
/// list's objects that travelled apart ("key[].member") are not put back:
/// only for a value that is no list of objects holding bytes.
struct UnreadJson {
  std::string_view text;
};

/// The JSON text of the row's answer, written by the serving function itself
/// and answered as it stands: for a large answer written piece by piece
/// while the store is held, each piece dropped once written.
struct WrittenJson {
  std::string text;
};

/// A count the serving function refuses, refused by the door on the text of
/// the argument `key` before it is built, with `refusal`: more than `most`
/// elements of a list argument, distinct names of a text map, or, with
/// `member`, elements of that list member of a record (the last of that
/// name in the object form, the element at `member_position` in the array
/// form). A value of another form is left to the form check.
struct Cap {
  std::string_view key;
  std::size_t most;
  domain::AppError refusal;
  std::string_view member = {};
  std::size_t member_position = 0;

  /// The cap of the list member `member` of the declared record R.
  template <class R>
  static Cap member_of(std::string_view key, std::string_view member, std::size_t most, domain::AppError refusal) {
    return {key, most, std::move(refusal), member, R::record().position(member).value()};
  }
};

/// A record whose reader takes a binary value wherever it takes an array of
/// byte values, for each of its members (each element of its array form):
/// the door builds such members, of the record or of each record of a list,
/// as binary values, a byte an element, and counts their trees so, so that a
/// file sent as JSON numbers costs its bytes and no tree of numbers.
template <class T>
concept BytesAsBinary = requires { requires T::bytes_as_binary; };

/// An argument whose arrays of byte values `depth` deep are built as binary
/// values (common::parse_json's byte_arrays_at).
struct ByteArrays {
  std::string_view key;
  int depth;
};

/// Bounds of the door on the text of the argument `key` in place of the
/// default of its type (default_bounds), refused with `refusal` as soon as
/// one is passed, before any input or argument is decoded: a command whose
/// function refuses a record past a size declares bounds that no record
/// within that size passes, with that refusal.
struct Bound {
  std::string_view key;
  common::JsonBounds most;
  domain::AppError refusal;
};

/// The default bounds of the door (see the README): a real record of any
/// command stays well within them. Strings inside lists, maps, records and
/// JSON values are held to most_string_bytes, a text argument to
/// most_text_bytes.
inline constexpr std::size_t most_items = 1'000'000;
inline constexpr std::size_t most_depth = 64;
inline constexpr std::size_t most_nodes = 4'000'000;
inline constexpr std::size_t most_string_bytes = std::size_t{16} << 20;
inline constexpr std::size_t most_text_bytes = std::size_t{1} << 20;
/// What the values built as trees from one call may take together,
/// estimated on their texts: this many times the call's bytes, plus
/// tree_allowance. With the call's text and a typed value read from a tree,
/// a call stays within 6 times its bytes and 64 MiB.
inline constexpr std::size_t tree_per_call_byte = 3;
inline constexpr std::size_t tree_allowance = std::size_t{36} << 20;

/// The bounds of an argument of `type` that declares none: counts, depth
/// and string lengths for lists, maps, records and JSON values; the outer
/// count alone for a list of bytes (the byte values are bounded by the
/// call's size only); the length of a text; nothing for other scalars.
common::JsonBounds default_bounds(const Type& type);
/// The door's refusal of an argument past a default bound.
domain::AppError bound_refusal();
/// The bound `argument` is read within: the one `declared` names, else the
/// default of its type with the door's refusal.
Bound bound_of(std::span<const Bound> declared, const Argument& argument);
/// Bounds that no JSON value passes whose compact text takes at most
/// `bytes` bytes (n items take at least 2n + 1 bytes, n values 2n - 1),
/// for a command that refuses records past that size.
common::JsonBounds compact_within(std::size_t bytes);

/// The decoding step of one call: obtains each input of the command's row
/// from the request. Every failure throws the plain text the caller gets.
class Decoder {
 public:
  /// Byte strings that travelled as binary are moved out of `request`.
  Decoder(const CommandRow& row, App& app, InvokeRequest& request, std::span<const Cap> caps = {},
          std::span<const Bound> bounds = {}, std::span<const ByteArrays> byte_arrays = {})
      : row_(row), app_(app), request_(request), caps_(caps), bounds_(bounds), byte_arrays_(byte_arrays) {}

  /// Reads the text of every argument the call gives within its bounds and
  /// throws the refusal of the first bound passed; run before any input or
  /// argument is decoded.
  void check_bounds();

  App& app() noexcept { return app_; }
  const CommandRow& row() const noexcept { return row_; }
  Window& window();
  /// The managed state of `type`, refused when it was never registered.
  void* state(std::type_index type);
  /// The member of argument `index`, its JSON form checked against the row's
  /// type; null when an optional argument is not given.
  const nlohmann::json* argument(std::size_t index);
  /// The same value moved out of the decoder, so that a large document is
  /// not copied; copied where the row carries a password, so that the wipe
  /// still finds it. Null when an optional argument is not given.
  std::optional<nlohmann::json> take_argument(std::size_t index);
  /// A byte argument (bytes, or a list of bytes): the byte strings that
  /// travelled as binary, taken as they are, or read from its text straight
  /// into byte buffers; none when an optional argument is not given.
  std::optional<Bytes> byte_argument(std::size_t index);
  std::optional<std::vector<Bytes>> byte_list_argument(std::size_t index);
  /// The JSON text of argument `index`, checked against the row's type
  /// but not read, and the head of its refusals; none when an optional
  /// argument is not given.
  std::optional<std::pair<std::string_view, std::string>> unread_argument(std::size_t index);
  /// Refuses the call under the key of argument `index`.
  [[noreturn]] void refuse(std::size_t index, std::string_view detail) const;
  /// For a row that carries a password: wipes the call's text and every text
  /// read from it as a value; run once the command has answered.
  void wipe_password_texts() noexcept;

 private:
  /// The text of the member of `argument`; none when an optional argument
  /// is not given. Refuses a missing required one.
  std::optional<std::string_view> member_text(const Argument& argument);
  nlohmann::json* value_of(std::size_t index);
  /// The value of `argument`, its tree counted `copies` times in the share.
  nlohmann::json* member(const Argument& argument, std::size_t copies = 1);
  /// The member `key` that travelled as binary, or null.
  ByteMember* byte_member(std::string_view key);
  /// The value of `text` checked against the type of `argument`.
  nlohmann::json& checked_value(const Argument& argument, std::string_view text, std::size_t copies);
  /// Puts back into each object of the list `value` the member that
  /// travelled as the binary list member "<key>[].<member>", one byte string
  /// per object: a binary value for a list of records, an array of byte
  /// values otherwise. Refuses a count or an element that does not fit.
  void graft_nested_bytes(const Argument& argument, nlohmann::json& value);
  [[noreturn]] void refuse(std::string_view key, std::string_view detail) const;
  std::string refusal_head(std::string_view key) const;

  /// Throws the refusal of the first cap of `argument` that its text `text` goes past.
  void check_caps(const Argument& argument, std::string_view text) const;
  /// The payload's members, read on first use; a refusal names `key`
  /// unless it falls inside the value of a member the row names.
  const std::vector<common::MemberText>& members(std::string_view key);
  void check_bounds(const Argument& argument);
  /// How members() wants `argument`: within its bounds when check_bounds checks it.
  common::WantedMember wanted_member(const Argument& argument, bool checked) const;
  /// Takes the share of the call's tree size that `copies` of the value of
  /// `argument` built from `text` are estimated to need; refuses it past
  /// what is left.
  void take_tree_share(const Argument& argument, std::string_view text, std::size_t copies);
  /// Where the arrays of byte values of `argument` are built as binary values; 0 for nowhere.
  int byte_arrays_at(const Argument& argument) const;

  const CommandRow& row_;
  App& app_;
  InvokeRequest& request_;
  std::span<const Cap> caps_;
  // The text of binary members read as JSON (another type than their own).
  std::deque<std::string> written_;
  // The payload's members, each with the text of its value; found on first use.
  std::optional<std::vector<common::MemberText>> members_;
  std::deque<nlohmann::json> values_;    // members read as values
  std::deque<nlohmann::json> gathered_;  // records built from several members
  std::span<const Bound> bounds_;
  std::span<const ByteArrays> byte_arrays_;
  // The tree size estimated for each argument's text by check_bounds.
  std::vector<std::pair<std::string_view, std::size_t>> tree_estimates_;
  std::size_t tree_used_ = 0;  // by the values built as trees so far
};

namespace detail {

/// How a serving function is held: `prepare` for a plain function, which
/// decodes every parameter and gives the call of the function on them, to
/// be made on the thread that serves it; `await` for a task command's
/// coroutine, which decodes, calls and makes the answer.
struct Served {
  std::function<std::move_only_function<Answer()>(Decoder&)> prepare;
  std::function<asio::awaitable<Answer>(Decoder&)> await;
};

/// What the door checks on a command's texts for its function.
struct Guards {
  std::vector<Cap> caps;
  std::vector<Bound> bounds;
  std::vector<ByteArrays> byte_arrays;
};

enum class InputParameter : std::uint8_t { App, Window, State };

/// The shape of a serving function's C++ signature, checked against the row.
struct Signature {
  std::vector<InputParameter> inputs;
  std::vector<Type> arguments;
  Type answer;
  bool awaits;
  bool written;  // the function writes the answer's text itself, of any shape
  std::vector<int> byte_arrays_at;  // of each argument (byte_arrays_at<T>)
};

Answer answer_with(const nlohmann::json& value);
Answer null_answer();

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_deferred : std::false_type {};
template <class T>
struct is_deferred<Deferred<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct awaited {
  static constexpr bool value = false;
  using type = T;
};
template <class T, class Executor>
struct awaited<asio::awaitable<T, Executor>> {
  static constexpr bool value = true;
  using type = T;
};

template <class T>
inline constexpr bool dependent_false = false;

template <class T>
Type type_of() {
  if constexpr (is_optional<T>::value) {
    return Type::optional(type_of<typename T::value_type>());
  } else if constexpr (std::is_void_v<T>) {
    return Type(TypeKind::Null);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Type(TypeKind::Text);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return Type(TypeKind::Integer);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return Type(TypeKind::Unsigned32);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return Type(TypeKind::Unsigned64);
  } else if constexpr (std::is_same_v<T, double>) {
    return Type(TypeKind::Number);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Type(TypeKind::Boolean);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return Type(TypeKind::ByteArray);
  } else if constexpr (std::is_same_v<T, RawBytes>) {
    return Type(TypeKind::BinaryBody);
  } else if constexpr (std::is_same_v<T, TextMap>) {
    return Type(TypeKind::TextMap);
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, UnreadJson>) {
    return Type(TypeKind::Json);
  } else if constexpr (is_deferred<T>::value) {
    static_assert(common::detail::has_record<typename T::Record>, "only a declared record is read late");
    return Type::record({});
  } else if constexpr (is_vector<T>::value) {
    return Type::list(type_of<typename T::value_type>());
  } else if constexpr (std::is_class_v<T>) {
    return Type::record({});
  } else {
    static_assert(dependent_false<T>, "no command type stands for this C++ type");
  }
}

/// How deep the arrays of byte values of an argument of type T are built as
/// binary values: the members of a BytesAsBinary record, or of the records
/// of a list of them; 0 for none.
template <class T>
constexpr int byte_arrays_at() {
  if constexpr (is_optional<T>::value) {
    return byte_arrays_at<typename T::value_type>();
  } else if constexpr (is_vector<T>::value) {
    return BytesAsBinary<typename T::value_type> ? 2 : 0;
  } else {
    return BytesAsBinary<T> ? 1 : 0;
  }
}

/// A non-const reference parameter is an input; anything else an argument.
template <class P>
inline constexpr bool is_input = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class P>
InputParameter input_parameter() {
  using T = std::remove_reference_t<P>;
  if constexpr (std::is_same_v<T, App>) return InputParameter::App;
  if constexpr (std::is_same_v<T, Window>) return InputParameter::Window;
  return InputParameter::State;
}

template <class P>
using stored_t = std::conditional_t<is_input<P>, std::reference_wrapper<std::remove_reference_t<P>>, std::decay_t<P>>;

template <class T>
T read(Decoder& decoder, std::size_t index, const nlohmann::json& value) {
  try {
    return value.get<T>();
  } catch (const std::exception& reader_error) {
    decoder.refuse(index, reader_error.what());
  }
}

template <class P>
stored_t<P> input(Decoder& decoder) {
  using T = std::remove_reference_t<P>;
  if constexpr (std::is_same_v<T, App>) {
    return std::ref(decoder.app());
  } else if constexpr (std::is_same_v<T, Window>) {
    return std::ref(decoder.window());
  } else {
    return std::ref(*static_cast<T*>(decoder.state(std::type_index(typeid(T)))));
  }
}

template <class T>
T json_argument(Decoder& decoder, std::size_t index);

template <class T>
T argument(Decoder& decoder, std::size_t index) {
  // Bytes never go through a tree of numbers.
  if constexpr (std::is_same_v<T, Bytes>) {
    return *decoder.byte_argument(index);
  } else if constexpr (std::is_same_v<T, std::optional<Bytes>>) {
    return decoder.byte_argument(index);
  } else if constexpr (std::is_same_v<T, std::vector<Bytes>>) {
    return *decoder.byte_list_argument(index);
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<Bytes>>>) {
    return decoder.byte_list_argument(index);
  } else if constexpr (is_deferred<T>::value) {
    auto [text, refusal_head] = *decoder.unread_argument(index);
    return T(text, std::move(refusal_head));
  } else if constexpr (std::is_same_v<T, UnreadJson>) {
    return UnreadJson{decoder.unread_argument(index)->first};
  } else {
    return json_argument<T>(decoder, index);
  }
}

template <class T>
T json_argument(Decoder& decoder, std::size_t index) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return *decoder.take_argument(index);
  } else if constexpr (std::is_same_v<T, std::optional<nlohmann::json>>) {
    return decoder.take_argument(index);
  } else {
    const nlohmann::json* value = decoder.argument(index);
    if constexpr (is_optional<T>::value) {
      if (value == nullptr) return std::nullopt;
      return T(read<typename T::value_type>(decoder, index, *value));
    } else {
      return read<T>(decoder, index, *value);
    }
  }
}

/// Wipes the password a decoded argument may hold: a text, an optional
/// one, or the `password` member of a record.
template <class T>
void wipe_password_text(T& value) noexcept {
  if constexpr (std::is_same_v<T, std::string>) {
    security::wipe(value);
  } else if constexpr (is_optional<T>::value) {
    if (value) wipe_password_text(*value);
  } else if constexpr (requires { value.password; }) {
    wipe_password_text(value.password);
  }
}

/// The decoded parameters of one call. For a row that carries a password,
/// they are wiped as they go: a text the serving function took by moving
/// leaves its bytes behind in a short string's own buffer.
template <class Tuple>
struct Decoded {
  Decoded(const Decoder& decoder, Tuple decoded) : values(std::move(decoded)), wipes(decoder.row().carries_password) {}
  Decoded(Decoded&&) = default;
  Decoded& operator=(Decoded&&) = delete;
  ~Decoded() {
    if (wipes) std::apply([](auto&... part) { (wipe_password_text(part), ...); }, values);
  }

  Tuple values;
  bool wipes;
};

template <class... P>
constexpr std::size_t leading_inputs() {
  constexpr bool flags[] = {is_input<P>..., false};
  std::size_t count = 0;
  while (flags[count]) ++count;
  return count;
}

template <class... P>
constexpr bool inputs_lead() {
  constexpr bool flags[] = {is_input<P>..., false};
  for (std::size_t i = leading_inputs<P...>(); i < sizeof...(P); ++i) {
    if (flags[i]) return false;
  }
  return true;
}

template <class P, std::size_t I, std::size_t Inputs>
stored_t<P> decode_one(Decoder& decoder) {
  if constexpr (I < Inputs) {
    return input<P>(decoder);
  } else {
    return argument<std::decay_t<P>>(decoder, I - Inputs);
  }
}

/// Decodes every parameter, in parameter order (a braced list is evaluated
/// left to right), stopping at the first failure.
template <class... P, std::size_t... I>
std::tuple<stored_t<P>...> decode(Decoder& decoder, std::index_sequence<I...>) {
  return std::tuple<stored_t<P>...>{decode_one<P, I, leading_inputs<P...>()>(decoder)...};
}

template <class R>
nlohmann::json json_of(const R& result) {
  if constexpr (is_optional<R>::value) {
    return result ? json_of(*result) : nlohmann::json(nullptr);
  } else {
    return nlohmann::json(result);
  }
}

/// Types whose JSON text their own codec writes (common/record.hpp):
/// declared records in declared member order, with no tree in between.
template <class T>
struct writes_itself
    : std::bool_constant<common::detail::has_record<T> || common::detail::has_enumeration<T> ||
                         std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, double> ||
                         std::is_same_v<T, std::string> || std::is_same_v<T, nlohmann::json>> {};
template <class T>
struct writes_itself<std::optional<T>> : writes_itself<T> {};
template <class T>
struct writes_itself<std::vector<T>> : writes_itself<T> {};
template <class T, class Compare>
struct writes_itself<std::map<std::string, T, Compare>> : writes_itself<T> {};

/// The JSON text of a result through its codec; a failure to write it is
/// answered as the writer's text.
template <class R>
Answer answer_text(const R& result) {
  try {
    return Answer::value(common::to_text(result));
  } catch (const std::exception& error) {
    return Answer::failure_text(error.what());
  }
}

template <class R>
Answer answer_of(R&& result) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, RawBytes>) {
    return Answer::binary(std::move(result.bytes));
  } else if constexpr (std::is_same_v<T, WrittenJson>) {
    return Answer::value(std::move(result.text));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return answer_with(result);
  } else if constexpr (writes_itself<T>::value) {
    return answer_text(result);
  } else {
    return answer_with(json_of(result));
  }
}

template <class F>
struct function_of;
template <class R, class... P>
struct function_of<R (*)(P...)> {
  using result = R;
  using parameters = std::tuple<P...>;
};
template <class R, class... P>
struct function_of<R (*)(P...) noexcept> : function_of<R (*)(P...)> {};
template <class C, class R, class... P>
struct function_of<R (C::*)(P...) const> : function_of<R (*)(P...)> {};
template <class C, class R, class... P>
struct function_of<R (C::*)(P...) const noexcept> : function_of<R (*)(P...)> {};
template <class F>
requires requires { &F::operator(); }
struct function_of<F> : function_of<decltype(&F::operator())> {};

template <class Function, class R, class... P>
Served make_served(Function function, std::tuple<P...>*) {
  static_assert(inputs_lead<P...>(), "a serving function takes its inputs before its arguments");
  using Indices = std::index_sequence_for<P...>;
  using Held = Decoded<std::tuple<stored_t<P>...>>;
  Served served;
  if constexpr (awaited<R>::value) {
    served.await = [function](Decoder& decoder) -> asio::awaitable<Answer> {
      Held decoded(decoder, decode<P...>(decoder, Indices{}));
      if constexpr (std::is_void_v<typename awaited<R>::type>) {
        co_await std::apply(function, std::move(decoded.values));
        co_return null_answer();
      } else {
        co_return answer_of(co_await std::apply(function, std::move(decoded.values)));
      }
    };
  } else {
    served.prepare = [function](Decoder& decoder) -> std::move_only_function<Answer()> {
      return [function, decoded = Held(decoder, decode<P...>(decoder, Indices{}))]() mutable -> Answer {
        if constexpr (std::is_void_v<R>) {
          std::apply(function, std::move(decoded.values));
          return null_answer();
        } else {
          return answer_of(std::apply(function, std::move(decoded.values)));
        }
      };
    };
  }
  return served;
}

template <class R, class... P>
Signature signature_of(std::tuple<P...>*) {
  Signature signature{{}, {}, type_of<typename awaited<R>::type>(), awaited<R>::value,
                      std::is_same_v<typename awaited<R>::type, WrittenJson>, {}};
  (
      [&] {
        if constexpr (is_input<P>) {
          signature.inputs.push_back(input_parameter<P>());
        } else {
          signature.arguments.push_back(type_of<std::decay_t<P>>());
          signature.byte_arrays_at.push_back(byte_arrays_at<std::decay_t<P>>());
        }
      }(),
      ...);
  return signature;
}

}  // namespace detail

class ServingLine;

class Registry {
 public:
  explicit Registry(App& app);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  /// Attaches `function` to the row named `name` (see the top of this file).
  /// `caps`: counts the door refuses for the function (see Cap); `bounds`:
  /// the door's bounds where the default does not fit (see Bound). Each
  /// names an argument of the row.
  template <class Function>
  void serve(std::string_view name, Function function, std::vector<Cap> caps = {}, std::vector<Bound> bounds = {}) {
    using Traits = detail::function_of<Function>;
    using Parameters = typename Traits::parameters;
    install(
        name, detail::signature_of<typename Traits::result>(static_cast<Parameters*>(nullptr)),
        detail::make_served<Function, typename Traits::result>(std::move(function), static_cast<Parameters*>(nullptr)),
        {std::move(caps), std::move(bounds), {}});
  }

  /// The invoke handler. A name that is no served command, compared byte for
  /// byte: answers false and leaves `request` and `reply` untouched. A served
  /// command: takes both and answers true; a task command answers later from
  /// the runtime. Synchronous commands are served in the order they came: on
  /// this thread at once while none waits, else in their turn on the host's
  /// main thread (see ServingLine in registry.cpp). Called on the host's main
  /// thread when a host routes it.
  bool invoke(InvokeRequest&& request, Reply&& reply);

  /// The rows that have a serving function, and those that have none yet, in
  /// position order.
  std::vector<const CommandRow*> served() const;
  /// The bound the served command `name` reads its `argument` within, and
  /// the caps declared on it.
  Bound bound(std::string_view name, const Argument& argument) const;
  std::vector<Cap> caps(std::string_view name, std::string_view key) const;
  std::vector<const CommandRow*> unserved() const;

 private:
  struct Entry {
    const CommandRow* row;
    std::shared_ptr<const detail::Served> served;
    std::shared_ptr<const detail::Guards> guards;
  };

  void install(std::string_view name, const detail::Signature& signature, detail::Served served,
               detail::Guards guards);

  App& app_;
  std::unordered_map<std::string_view, Entry> entries_;
  std::shared_ptr<ServingLine> line_;  // held on by the readings under way
};

}  // namespace shell
