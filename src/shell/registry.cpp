// The invoke handler, the decoding step and the checks made when a serving
// function is attached to its row.
#include "shell/registry.hpp"

#include "shell/call_refusal.hpp"

#include "domain/app_error.hpp"
#include "memory/heap.hpp"

#include "common/json.hpp"
#include "common/json_members.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <bit>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace shell {
namespace {

std::string found(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "the boolean " + value.dump();
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "the integer " + value.dump();
    case nlohmann::json::value_t::number_float: return "the number " + value.dump();
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "a binary value";
  }
}

// An integer token within [minimum, maximum]; numbers with a fraction or an
// exponent are not integers.
bool integer_within(const nlohmann::json& value, std::int64_t minimum, std::uint64_t maximum) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= maximum;
  if (!value.is_number_integer()) return false;
  const std::int64_t number = value.get<std::int64_t>();
  return number >= minimum && (number < 0 || static_cast<std::uint64_t>(number) <= maximum);
}

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::size_t after_json_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_json_space(text[at])) ++at;
  return at;
}

// The end of the string whose quotation mark is at `at`, after its closing
// one, skipped escape by escape; `escaped` tells whether it holds any.
std::size_t string_end(std::string_view text, std::size_t at, bool& escaped) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      escaped = true;
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The end of the JSON value that starts at `at` in a text already checked
// as JSON: strings are skipped escape by escape, arrays and objects by their
// brackets, outside strings.
std::size_t json_value_end(std::string_view text, std::size_t at) {
  bool escaped = false;
  const char first = text[at];
  if (first == '"') return string_end(text, at, escaped);
  if (first != '[' && first != '{') {
    while (at < text.size() && !is_json_space(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}') ++at;
    return at;
  }
  std::size_t depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(text, i, escaped) - 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

// A scalar read as a value, for its description or its range; arrays,
// objects and strings are never built here.
nlohmann::json json_scalar(std::string_view text) { return common::parse_json(text, common::Duplicates::keep_last); }

// How the mismatch names the value that starts `text`, built only when it
// is a scalar other than a string.
std::string found_in_text(std::string_view text) {
  switch (text.front()) {
    case '[': return "an array";
    case '{': return "an object";
    case '"': return "a string";
    default: return found(json_scalar(text));
  }
}

std::string mismatch_in_text(std::string_view expected, std::string_view text) {
  return fmt::format("expected {}, found {}", expected, found_in_text(text));
}

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// Calls `each` with the text of every element of the array that starts
// `text`, and its index, until `each` answers a mismatch.
template <class Each>
std::optional<std::string> first_element_mismatch(std::string_view text, Each each) {
  std::size_t at = after_json_space(text, 1);
  for (std::size_t index = 0; at < text.size() && text[at] != ']'; ++index) {
    const std::size_t end = json_value_end(text, at);
    if (auto inner = each(index, text.substr(at, end - at))) return inner;
    at = after_json_space(text, end);
    if (at < text.size() && text[at] == ',') at = after_json_space(text, at + 1);
  }
  return std::nullopt;
}

// Whether the array whose text starts `text` has more than `most` elements;
// the text is valid JSON already.
bool more_elements(std::string_view text, std::size_t most) {
  std::size_t count = 0;
  return first_element_mismatch(text, [&](std::size_t, std::string_view) -> std::optional<std::string> {
           if (++count <= most) return std::nullopt;
           return std::string();
         }).has_value();
}

// Calls `each` with the name and the value's text of every member of the
// object that starts `text`, until `each` answers true. A name without
// escapes is its text between the quotation marks, a view into `text`; an
// escaped one is decoded into a buffer that the next member reuses.
template <class Each>
void each_member(std::string_view text, Each each) {
  std::string decoded;
  for (std::size_t at = after_json_space(text, 1); at < text.size() && text[at] == '"';) {
    bool escaped = false;
    const std::size_t name_end = string_end(text, at, escaped);
    std::string_view name = text.substr(at + 1, name_end - at - 2);
    if (escaped) {
      decoded = json_scalar(text.substr(at, name_end - at)).get<std::string>();
      name = decoded;
    }
    at = after_json_space(text, after_json_space(text, name_end) + 1);  // past the colon
    const std::size_t end = json_value_end(text, at);
    if (each(name, text.substr(at, end - at))) return;
    at = after_json_space(text, end);
    if (at < text.size() && text[at] == ',') at = after_json_space(text, at + 1);
  }
}

// The distinct names of a map: views of the call's text, or of a decoded
// copy for an escaped name, in an open-addressed table kept at most half
// full, each slot with its name's hash (FNV-1a: names are short, and a
// general hash of their bytes costs more than the rest of counting them).
class NameSet {
 public:
  explicit NameSet(std::size_t expected)
      : slots_(std::bit_ceil(std::max<std::size_t>(16, 2 * std::min<std::size_t>(expected, 1 << 16)))) {}

  // Whether `name` was not in the set; `copy` when it is no view of the
  // call's text and must be kept.
  bool insert(std::string_view name, bool copy) {
    const std::uint64_t hash = hash_of(name);
    Slot* slot = find(hash, name);
    if (slot->used) return false;
    if (copy) name = copies_.emplace_back(name);
    *slot = {name, hash, true};
    if (2 * ++count_ > slots_.size()) grow();
    return true;
  }

  std::size_t size() const { return count_; }

 private:
  struct Slot {
    std::string_view name;
    std::uint64_t hash = 0;
    bool used = false;
  };

  static std::uint64_t hash_of(std::string_view name) {
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return hash;
  }

  // The slot that holds `name`, or the free one where it goes.
  Slot* find(std::uint64_t hash, std::string_view name) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (!slot.used || (slot.hash == hash && slot.name == name)) return &slot;
    }
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.used) *find(slot.hash, slot.name) = slot;
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::deque<std::string> copies_;
};

// Whether the object whose text starts `text` has more than `most` distinct
// names, a name given twice being one entry as the reader keeps it.
bool more_names(std::string_view text, std::size_t most) {
  NameSet names(most + 1);
  bool more = false;
  each_member(text, [&](std::string_view name, std::string_view) {
    const bool in_text = name.data() >= text.data() && name.data() < text.data() + text.size();
    more = names.insert(name, !in_text) && names.size() > most;
    return more;
  });
  return more;
}

// The text of the member that the record's reader takes for `cap`: the last
// of that name in the object form, the element at its position in the array
// form; empty when there is none.
std::string_view record_member(std::string_view text, const Cap& cap) {
  std::string_view found;
  if (text.front() == '{') {
    each_member(text, [&](std::string_view name, std::string_view value) {
      if (name == cap.member) found = value;
      return false;
    });
  } else if (text.front() == '[') {
    first_element_mismatch(text, [&](std::size_t index, std::string_view element) -> std::optional<std::string> {
      if (index < cap.member_position) return std::nullopt;
      found = element;
      return std::string();
    });
  }
  return found;
}

// Whether `text`, the value of a cap's argument of type `type`, goes past
// the cap; a value of another form is left to the form check.
bool exceeds(std::string_view text, const Cap& cap, const Type& type) {
  text = text.substr(after_json_space(text, 0));
  if (!cap.member.empty()) {
    const std::string_view member = record_member(text, cap);
    return !member.empty() && member.front() == '[' && more_elements(member, cap.most);
  }
  if (type.kind() == TypeKind::List) return text.front() == '[' && more_elements(text, cap.most);
  return text.front() == '{' && more_names(text, cap.most);
}

// What the form check of a list, text map or byte array finds without
// reading inside the value: a text longer than the type holds, another
// form, more elements or entries than it holds.
std::optional<std::string> outer_mismatch(const Type& type, std::string_view text) {
  text = text.substr(after_json_space(text, 0));
  if (type.max_text_bytes() != 0 && text.size() > type.max_text_bytes())
    return fmt::format("a value longer than {} bytes", type.max_text_bytes());
  const std::size_t most = type.max_entries();
  switch (type.kind()) {
    case TypeKind::ByteArray:
      if (text.front() != '[') return mismatch_in_text("an array of byte values", text);
      return std::nullopt;
    case TypeKind::List:
      if (text.front() != '[') return mismatch_in_text("an array", text);
      if (most != 0 && more_elements(text, most)) return fmt::format("more than {} elements", most);
      return std::nullopt;
    case TypeKind::TextMap:
      if (text.front() != '{') return mismatch_in_text("an object of strings", text);
      if (most != 0 && more_names(text, most)) return fmt::format("more than {} entries", most);
      return std::nullopt;
    default: return std::nullopt;
  }
}

// The JSON form check of a required type, made on the text of the value
// (valid JSON already) before anything is built from it, so that a value of
// the wrong form is refused at its first wrong part; the description of the
// mismatch, or nothing when the text has the type's form. Records are left
// to their own readers.
std::optional<std::string> form_mismatch(const Type& type, std::string_view text) {
  constexpr auto int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Any form is a JSON value's or a record's, whose reader checks it: not even its end is looked for.
  const bool any_form = type.kind() == TypeKind::Json || type.kind() == TypeKind::Record;
  if (any_form && type.max_text_bytes() == 0) return std::nullopt;
  text = text.substr(after_json_space(text, 0));
  text = text.substr(0, json_value_end(text, 0));
  const auto integer = [&text](std::string_view expected, std::int64_t minimum,
                               std::uint64_t maximum) -> std::optional<std::string> {
    if (starts_number(text.front()) && integer_within(json_scalar(text), minimum, maximum)) return std::nullopt;
    return mismatch_in_text(expected, text);
  };
  if (type.max_text_bytes() != 0 && text.size() > type.max_text_bytes())
    return fmt::format("a value longer than {} bytes", type.max_text_bytes());
  switch (type.kind()) {
    case TypeKind::Text:
      if (text.front() == '"') return std::nullopt;
      return mismatch_in_text("a string", text);
    case TypeKind::Integer: return integer("a signed 64-bit integer", std::numeric_limits<std::int64_t>::min(), int64_max);
    case TypeKind::Unsigned32: return integer("an unsigned 32-bit integer", 0, std::numeric_limits<std::uint32_t>::max());
    case TypeKind::Unsigned64: return integer("an unsigned 64-bit integer", 0, std::numeric_limits<std::uint64_t>::max());
    case TypeKind::Number:
      if (starts_number(text.front())) return std::nullopt;
      return mismatch_in_text("a number", text);
    case TypeKind::Boolean:
      if (text.front() == 't' || text.front() == 'f') return std::nullopt;
      return mismatch_in_text("a boolean", text);
    case TypeKind::ByteArray:
      if (text.front() != '[') return mismatch_in_text("an array of byte values", text);
      return first_element_mismatch(text, [](std::size_t index, std::string_view element) -> std::optional<std::string> {
        if (starts_number(element.front()) && integer_within(json_scalar(element), 0, 255)) return std::nullopt;
        return fmt::format("element {}: {}", index, mismatch_in_text("a byte value 0..255", element));
      });
    case TypeKind::List:
      if (text.front() != '[') return mismatch_in_text("an array", text);
      return first_element_mismatch(text, [&type](std::size_t index, std::string_view element) -> std::optional<std::string> {
        if (type.max_entries() != 0 && index >= type.max_entries())
          return fmt::format("more than {} elements", type.max_entries());
        if (auto inner = form_mismatch(type.element(), element)) return fmt::format("element {}: {}", index, *inner);
        return std::nullopt;
      });
    case TypeKind::TextMap: {
      if (text.front() != '{') return mismatch_in_text("an object of strings", text);
      // Of a name given twice the last value is the one read, as the reader
      // keeps it; the mismatch named is the first in byte order of the names,
      // as the reader's object holds them.
      std::map<std::string, std::string_view, std::less<>> wrong;
      std::size_t entries = 0;
      bool too_many = false;
      each_member(text, [&](std::string_view name, std::string_view value) {
        too_many = type.max_entries() != 0 && ++entries > type.max_entries();
        if (too_many) return true;
        if (value.front() != '"') {
          wrong.insert_or_assign(std::string(name), value);
        } else if (!wrong.empty()) {
          if (const auto found_wrong = wrong.find(name); found_wrong != wrong.end()) wrong.erase(found_wrong);
        }
        return false;
      });
      if (too_many) return fmt::format("more than {} entries", type.max_entries());
      if (wrong.empty()) return std::nullopt;
      const auto& [name, value] = *wrong.begin();
      return fmt::format("member {}: {}", nlohmann::json(name).dump(), mismatch_in_text("a string", value));
    }
    case TypeKind::Json:
    case TypeKind::Record:
    case TypeKind::Null:
    case TypeKind::BinaryBody: return std::nullopt;
  }
  return std::nullopt;
}

Answer answer_for(std::exception_ptr failure, const CommandRow& row) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const CallRefusal& refusal) {
    return Answer::failure_text(refusal.text);
  } catch (const domain::AppError& error) {
    return Answer::failure(error);
  } catch (const std::exception& error) {
    return Answer::failure_text(error.what());
  } catch (...) {
    return Answer::failure_text(fmt::format("command {} ended abnormally", row.name));
  }
}

// Once the call has answered: its password texts wiped, then everything
// decoded from the call and the call's body let go before the heap's free
// memory is handed back, so that a large body, even refused, leaves none.
// `call_bytes`: the size of the call as it came.
void let_go(std::optional<Decoder>& decoder, InvokeRequest& request, std::size_t call_bytes) noexcept {
  decoder->wipe_password_texts();
  decoder.reset();
  request.payload = RawBytes{};
  memory::give_back(call_bytes);
}

std::size_t size_of(const Payload& payload) {
  const auto* text = std::get_if<JsonText>(&payload);
  return text != nullptr ? text->size() : std::get<RawBytes>(payload).bytes.size();
}

asio::awaitable<void> run_task(const CommandRow* row, App* app, std::shared_ptr<const detail::Served> served,
                               std::shared_ptr<const detail::Guards> guards, InvokeRequest request, Reply reply) {
  const std::size_t call_bytes = size_of(request.payload);
  std::optional<Decoder> decoder(std::in_place, *row, *app, request, guards->caps, guards->bounds,
                                 guards->byte_arrays);
  Answer answer;
  try {
    decoder->check_bounds();
    if (served->await) {
      answer = co_await served->await(*decoder);
    } else {
      answer = served->prepare(*decoder)();
    }
  } catch (...) {
    answer = answer_for(std::current_exception(), *row);
  }
  reply(std::move(answer));
  let_go(decoder, request, call_bytes);
}

// Up to this size a synchronous call is read where it is served, on the
// host's main thread; a longer one ahead of its turn (ServingLine), so that
// the main thread serves the calls before it meanwhile.
constexpr std::size_t read_where_served_most = std::size_t{64} << 10;

// The calls of more than read_where_served_most read ahead of their turn at
// most, read or being read (as many as a browser's connections to one host),
// and their bytes together, unless one is read alone: the others wait
// unread. Each is read within 6 times its bytes and 64 MiB, so that beyond
// the bodies of the calls waiting, the calls read take at most 6 times the
// largest body and 64 MiB, or 6 times most_bytes_read_ahead and 6 times
// 64 MiB (480 MiB).
constexpr std::size_t most_readings_ahead = 6;
constexpr std::size_t most_bytes_read_ahead = std::size_t{16} << 20;

// A call read: its serving function, or the answer of its refusal.
using Reading = std::variant<std::move_only_function<Answer()>, Answer>;

Answer serve_now(std::move_only_function<Answer()>& serve, const CommandRow& row);

// A synchronous call with what is decoded from it; let go once answered, or
// once its work is dropped unrun by a host that is ending (its reply then
// dropped unanswered, as the host answers such calls).
struct SyncCall {
  SyncCall(App& app, const CommandRow* row_, std::shared_ptr<const detail::Served> served_,
           std::shared_ptr<const detail::Guards> guards_, InvokeRequest request_, Reply reply_)
      : row(row_), served(std::move(served_)), guards(std::move(guards_)), request(std::move(request_)),
        reply(std::move(reply_)), call_bytes(size_of(request.payload)) {
    decoder.emplace(*row, app, request, guards->caps, guards->bounds, guards->byte_arrays);
  }
  SyncCall(const SyncCall&) = delete;
  SyncCall& operator=(const SyncCall&) = delete;
  ~SyncCall() { let_go(decoder, request, call_bytes); }

  void answer(Answer given) {
    Reply once = std::move(reply);
    once(std::move(given));
  }

  bool caller_gone() const { return request.caller.gone && request.caller.gone(); }

  Reading read() {
    try {
      decoder->check_bounds();
      return served->prepare(*decoder);
    } catch (...) {
      return answer_for(std::current_exception(), *row);
    }
  }

  void serve(Reading reading) {
    if (auto* serve = std::get_if<std::move_only_function<Answer()>>(&reading)) {
      answer(serve_now(*serve, *row));
    } else {
      answer(std::move(std::get<Answer>(reading)));
    }
  }

  const CommandRow* row;
  std::shared_ptr<const detail::Served> served;
  std::shared_ptr<const detail::Guards> guards;  // the decoder's caps and bounds
  InvokeRequest request;
  Reply reply;
  std::size_t call_bytes;
  std::optional<Decoder> decoder;
};

Answer serve_now(std::move_only_function<Answer()>& serve, const CommandRow& row) {
  Answer answer;
  try {
    answer = serve();
  } catch (...) {
    answer = answer_for(std::current_exception(), row);
  }
  serve = nullptr;  // the decoded parameters go before the call's texts
  return answer;
}


bool input_matches(detail::InputParameter parameter, Input input) {
  switch (parameter) {
    case detail::InputParameter::App: return input == Input::App;
    case detail::InputParameter::Window: return input == Input::Window;
    case detail::InputParameter::State: return input == Input::AppState || input == Input::Updates;
  }
  return false;
}

[[noreturn]] void reject_registration(std::string_view name, std::string_view why) {
  throw std::logic_error(fmt::format("cannot serve command {}: {}", name, why));
}

}  // namespace

// The synchronous calls of a host, served one after the other in the order
// they came, on its main thread. A call of more than read_where_served_most
// is read ahead of its turn, on a reading thread of the line, while fewer
// than most_readings_ahead are, read or being read, and their bytes stay
// within most_bytes_read_ahead, or none is; the others wait unread, each
// holding its body alone. Reading on threads of its own keeps the memory
// the allocator holds after each reading to as many heaps. A shorter call
// is read in its turn. A call whose caller has gone is let go unserved,
// unread if it had not been read. Touched on the main thread only, but for
// the readings.
class ServingLine : public std::enable_shared_from_this<ServingLine> {
 public:
  explicit ServingLine(App& app) : app_(app) {}

  bool empty() const noexcept { return turns_.empty(); }

  /// Drops the readings not started and waits for those under way.
  void stop_reading() {
    readers_.stop();
    readers_.join();
  }

  /// Puts `call` at the end of the line; `read_ahead`: read before its turn.
  void take(std::shared_ptr<SyncCall> call, bool read_ahead) {
    turns_.push_back(std::make_shared<Turn>(std::move(call), read_ahead));
    advance();
  }

 private:
  struct Turn {
    Turn(std::shared_ptr<SyncCall> call_, bool read_ahead_) : call(std::move(call_)), read_ahead(read_ahead_) {}
    std::shared_ptr<SyncCall> call;
    bool read_ahead;
    bool reading = false;         // read ahead: counted in readings_ until served
    std::optional<Reading> read;  // once read ahead
  };

  // Serves the turns that are ready from the front, then starts the readings
  // that may run ahead.
  void advance() {
    while (!turns_.empty()) {
      const Turn& front = *turns_.front();
      const bool gone = !front.reading && front.call->caller_gone();
      if (front.read_ahead && !front.read && !gone) break;
      const std::shared_ptr<Turn> turn = std::move(turns_.front());
      turns_.pop_front();
      if (!gone && !turn->call->caller_gone())
        turn->call->serve(turn->read ? std::move(*turn->read) : turn->call->read());
      if (turn->reading) {
        --readings_;
        bytes_read_ahead_ -= turn->call->call_bytes;
      }
    }
    for (const std::shared_ptr<Turn>& turn : turns_) {
      if (readings_ == most_readings_ahead) break;
      // A call whose caller is gone is left unread, and let go in its turn.
      if (!turn->read_ahead || turn->reading || turn->call->caller_gone()) continue;
      if (readings_ > 0 && bytes_read_ahead_ + turn->call->call_bytes > most_bytes_read_ahead) break;
      turn->reading = true;
      ++readings_;
      bytes_read_ahead_ += turn->call->call_bytes;
      // The line outlives its readings: the registry stops them before it goes.
      asio::post(readers_, [line = weak_from_this(), turn] {
        if (const auto held = line.lock()) held->read_ahead_of_turn(turn);
      });
    }
  }

  void read_ahead_of_turn(std::shared_ptr<Turn> turn) {
    Reading reading = turn->call->read();
    app_.run_on_main([line = shared_from_this(), turn = std::move(turn), reading = std::move(reading)]() mutable {
      turn->read.emplace(std::move(reading));
      line->advance();
    });
  }

  App& app_;
  std::deque<std::shared_ptr<Turn>> turns_;
  std::size_t readings_ = 0;
  std::size_t bytes_read_ahead_ = 0;  // of the turns counted in readings_
  asio::thread_pool readers_{most_readings_ahead};
};


Window& Decoder::window() {
  if (request_.caller.window == nullptr) {
    throw CallRefusal{fmt::format("command {} needs the calling window, but the caller is not a window", row_.name)};
  }
  return *request_.caller.window;
}

void* Decoder::state(std::type_index type) {
  void* state = app_.states().find(type);
  if (state == nullptr) {
    throw CallRefusal{fmt::format("state `state` of command `{}` was never registered", row_.name)};
  }
  return state;
}

const nlohmann::json* Decoder::argument(std::size_t index) { return value_of(index); }

std::optional<nlohmann::json> Decoder::take_argument(std::size_t index) {
  nlohmann::json* value = value_of(index);
  if (value == nullptr) return std::nullopt;
  if (row_.carries_password) return *value;
  return std::move(*value);
}

nlohmann::json* Decoder::value_of(std::size_t index) {
  const Argument& argument = row_.arguments.at(index);
  if (argument.members.empty()) return member(argument);
  // Each part is moved into the record, whose reader copies it again into
  // the typed value: the share counts it twice.
  nlohmann::json& record = gathered_.emplace_back(nlohmann::json::object());
  for (const Argument& part : argument.members) {
    nlohmann::json* value = member(part, 2);
    if (value == nullptr) continue;
    if (row_.carries_password) record[std::string(part.key)] = *value;
    else record[std::string(part.key)] = std::move(*value);
  }
  return &record;
}

ByteMember* Decoder::byte_member(std::string_view key) {
  auto* text = std::get_if<JsonText>(&request_.payload);
  if (text == nullptr) return nullptr;
  const auto found_member = std::ranges::find(text->byte_members, key, &ByteMember::key);
  return found_member == text->byte_members.end() ? nullptr : &*found_member;
}

namespace {

// The JSON text a binary member stands for: an array of byte values, or an
// array of such arrays.
std::string json_text_of(const ByteMember& member) {
  std::string out;
  const auto write = [&out](const Bytes& value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(value[i]);
    }
    out += ']';
  };
  if (!member.list) {
    if (!member.values.empty()) write(member.values.front());
    return out;
  }
  out += '[';
  for (std::size_t i = 0; i < member.values.size(); ++i) {
    if (i > 0) out += ',';
    write(member.values[i]);
  }
  return out + ']';
}

// The text of a byte member cut to its first byte value (or its first byte
// string's), which meets the first mismatch of the whole text, if any.
std::string first_value_text(const ByteMember& member) {
  const auto first = [](const Bytes& value) {
    return value.empty() ? std::string("[]") : "[" + std::to_string(value.front()) + "]";
  };
  if (member.values.empty()) return "[]";
  return member.list ? "[" + first(member.values.front()) + "]" : first(member.values.front());
}

}  // namespace

const std::vector<common::MemberText>& Decoder::members(std::string_view key) {
  if (members_) return *members_;
  // One pass over the whole text: syntax and nesting (at most
  // common::json_max_depth open) are checked before any value is read.
  // A refusal inside the value of one of the command's arguments is that
  // argument's; any other, the argument being decoded.
  // Members the row does not name are checked and kept nowhere; the value
  // of each that check_bounds checks is read within its bounds meanwhile.
  std::vector<common::WantedMember> wanted;
  for (const Argument& candidate : row_.arguments) {
    wanted.push_back(wanted_member(candidate, candidate.members.empty()));
    for (const Argument& part : candidate.members) wanted.push_back(wanted_member(part, true));
  }
  std::string failing_member;
  try {
    members_ = common::object_members(std::get<JsonText>(request_.payload).text, wanted, &failing_member);
  } catch (const common::ReadError& error) {
    const auto named = std::ranges::find_if(row_.arguments, [&](const Argument& candidate) {
      return candidate.key == failing_member ||
             std::ranges::any_of(candidate.members, [&](const Argument& part) { return part.key == failing_member; });
    });
    const bool own = !failing_member.empty() && named != row_.arguments.end();
    std::string_view refused_key = key;
    if (own) {
      refused_key = named->key;
      for (const Argument& part : named->members)
        if (part.key == failing_member) refused_key = part.key;
    }
    refuse(refused_key, fmt::format("the arguments are not valid JSON: {}", error.what()));
  }
  return *members_;
}

std::optional<std::string_view> Decoder::member_text(const Argument& argument) {
  const std::string_view key = argument.key;
  if (std::holds_alternative<RawBytes>(request_.payload)) {
    refuse(key,
           fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", row_.name, key));
  }
  // A binary member read as another type than its own goes the road of the
  // text it stands for, and meets the same refusals.
  if (const ByteMember* binary = byte_member(key)) {
    // Refused on the text of its first value alone when that mismatches:
    // every value of a byte member has the same form.
    if (auto detail = form_mismatch(argument.type.required(), first_value_text(*binary))) refuse(key, *detail);
    return written_.emplace_back(json_text_of(*binary));
  }
  members(key);
  const auto found_member = std::ranges::find(*members_, key, &common::MemberText::name);
  const bool missing = found_member == members_->end();
  if (argument.type.is_optional() && (missing || found_member->value == "null")) return std::nullopt;
  if (missing) refuse(key, fmt::format("command {} missing required key {}", row_.name, key));
  return found_member->value;
}

void Decoder::check_caps(const Argument& argument, std::string_view text) const {
  for (const Cap& cap : caps_)
    if (cap.key == argument.key && exceeds(text, cap, argument.type.required())) throw cap.refusal;
}

namespace {

bool has_limits(const Type& type) {
  if (type.max_entries() != 0 || type.max_text_bytes() != 0) return true;
  return type.kind() == TypeKind::List && has_limits(type.element().required());
}

// A record, or a list of them.
bool holds_records(const Type& type) {
  if (type.kind() == TypeKind::Record) return true;
  return type.kind() == TypeKind::List && holds_records(type.element().required());
}

bool holds_bytes(const Type& type) {
  if (type.kind() == TypeKind::ByteArray) return true;
  return type.kind() == TypeKind::List && holds_bytes(type.element().required());
}

// Whether a binary member, which stands for arrays of byte values, holds
// more than `bounds` allows of a value that is no byte string.
bool binary_passes(const ByteMember& member, const common::JsonBounds& bounds) {
  const auto past = [](std::size_t held, std::size_t most) { return most != 0 && held > most; };
  std::size_t nodes = member.list ? 1 : 0;
  if (member.list && past(member.values.size(), bounds.items)) return true;
  for (const Bytes& value : member.values) {
    nodes += value.size() + 1;
    if (past(value.size(), bounds.items) || past(nodes, bounds.nodes)) return true;
  }
  return false;
}

}  // namespace

common::JsonBounds default_bounds(const Type& type) {
  const Type required = type.required();
  switch (required.kind()) {
    case TypeKind::List:
      if (holds_bytes(required)) return {.items = most_items};
      [[fallthrough]];
    case TypeKind::TextMap:
    case TypeKind::Record:
    case TypeKind::Json:
      return {.items = most_items, .depth = most_depth, .nodes = most_nodes, .string_bytes = most_string_bytes};
    case TypeKind::Text: return {.string_bytes = most_text_bytes};
    default: return {};
  }
}

domain::AppError bound_refusal() {
  return domain::AppError::validation("Données envoyées trop volumineuses : la demande n’a pas été traitée.");
}

common::JsonBounds compact_within(std::size_t bytes) {
  // n items take at least 2n + 1 bytes ("[0,0]"), n values 2n - 1.
  return {.items = bytes > 2 ? (bytes - 1) / 2 : 1,
          .depth = most_depth,
          .nodes = (bytes + 1) / 2,
          .string_bytes = bytes};
}

Bound bound_of(std::span<const Bound> declared, const Argument& argument) {
  const auto found_bound = std::ranges::find(declared, argument.key, &Bound::key);
  if (found_bound != declared.end()) return *found_bound;
  return {argument.key, default_bounds(argument.type), bound_refusal()};
}

common::WantedMember Decoder::wanted_member(const Argument& argument, bool checked) const {
  if (!checked || holds_bytes(argument.type.required())) return {argument.key};
  return {argument.key, bound_of(bounds_, argument).most, byte_arrays_at(argument)};
}

void Decoder::check_bounds() {
  if (!std::holds_alternative<JsonText>(request_.payload) || row_.arguments.empty()) return;
  for (const Argument& argument : row_.arguments) {
    if (argument.members.empty()) check_bounds(argument);
    for (const Argument& part : argument.members) check_bounds(part);
  }
}

void Decoder::check_bounds(const Argument& argument) {
  const Bound bound = bound_of(bounds_, argument);
  const common::JsonBounds& bounds = bound.most;
  const Type type = argument.type.required();
  if (const ByteMember* binary = byte_member(argument.key)) {
    if (!holds_bytes(type) && binary_passes(*binary, bounds)) throw bound.refusal;
    return;
  }
  // Refusals of the text itself are worded for the first argument decoded.
  const std::string_view first_key =
      row_.arguments.front().members.empty() ? row_.arguments.front().key : row_.arguments.front().members.front().key;
  const auto& texts = members(first_key);
  const auto found_member = std::ranges::find(texts, argument.key, &common::MemberText::name);
  if (found_member == texts.end()) return;
  const std::string_view text = found_member->value;
  // A value past a bound is refused first: with the form check's refusal
  // when its outer form is wrong, or when its type holds limits of its own
  // (Type::at_most) that it passes, else with the bound's. Within the
  // bounds, a count the function refuses comes next, with its refusal.
  const auto refuse_past = [&] {
    const auto detail = has_limits(type) ? form_mismatch(type, text) : outer_mismatch(type, text);
    if (detail) refuse(argument.key, *detail);
    throw bound.refusal;
  };
  if (holds_bytes(type)) {
    // Only the list's own elements count: the byte values are the call's bytes.
    if (type.kind() == TypeKind::List && !text.empty() && text.front() == '[' && more_elements(text, bounds.items))
      refuse_past();
    check_caps(argument, text);
    return;
  }
  // A name the row also wants unchecked may have been read without bounds.
  const common::JsonReading reading = found_member->reading
                                          ? *found_member->reading
                                          : common::read_bounded(text, bounds, byte_arrays_at(argument));
  if (reading.passed) refuse_past();
  check_caps(argument, text);
  tree_estimates_.emplace_back(argument.key, reading.tree_bytes);
}

void Decoder::take_tree_share(const Argument& argument, std::string_view text, std::size_t copies) {
  const auto estimated = std::ranges::find(tree_estimates_, argument.key, &std::pair<std::string_view, std::size_t>::first);
  const std::size_t share = size_of(request_.payload) * tree_per_call_byte + tree_allowance;
  const std::size_t left = share - std::min(share, tree_used_);
  const std::size_t tree_bytes =
      estimated != tree_estimates_.end()
          ? estimated->second
          : common::read_bounded(text, {.tree_bytes = left}, byte_arrays_at(argument)).tree_bytes;
  if (tree_bytes > left / copies) throw bound_of(bounds_, argument).refusal;
  tree_used_ += tree_bytes * copies;
}

int Decoder::byte_arrays_at(const Argument& argument) const {
  const auto found_arrays = std::ranges::find(byte_arrays_, argument.key, &ByteArrays::key);
  return found_arrays != byte_arrays_.end() ? found_arrays->depth : 0;
}

nlohmann::json& Decoder::checked_value(const Argument& argument, std::string_view text, std::size_t copies) {
  nlohmann::json& value = values_.emplace_back();
  try {
    if (auto detail = form_mismatch(argument.type.required(), text)) refuse(argument.key, *detail);
    take_tree_share(argument, text, copies);
    // A key given twice in a record is refused; a free-form value keeps the last.
    const auto duplicates = holds_records(argument.type.required()) ? common::Duplicates::refuse
                                                                    : common::Duplicates::keep_last;
    value = common::parse_json(text, duplicates, byte_arrays_at(argument));
  } catch (const common::ReadError& error) {
    if (error.kind() == common::ReadErrorKind::duplicate_field)
      refuse(argument.key, fmt::format("a key is given twice: {}", error.what()));
    refuse(argument.key, fmt::format("the arguments are not valid JSON: {}", error.what()));
  }
  return value;
}

nlohmann::json* Decoder::member(const Argument& argument, std::size_t copies) {
  const auto text = member_text(argument);
  if (!text) return nullptr;
  nlohmann::json& value = checked_value(argument, *text, copies);
  graft_nested_bytes(argument, value);
  return &value;
}

void Decoder::graft_nested_bytes(const Argument& argument, nlohmann::json& value) {
  auto* text = std::get_if<JsonText>(&request_.payload);
  if (text == nullptr) return;
  const std::string prefix = std::string(argument.key) + "[].";
  // A record's reader takes its bytes as they came; any other value gets the
  // array of byte values the text would have held.
  const Type type = argument.type.required();
  const bool to_records = type.kind() == TypeKind::List && type.element().kind() == TypeKind::Record;
  for (ByteMember& nested : text->byte_members) {
    if (!nested.key.starts_with(prefix)) continue;
    const std::string name = nested.key.substr(prefix.size());
    if (!nested.list || !value.is_array() || value.size() != nested.values.size())
      refuse(argument.key, fmt::format("byte member {} holds {} byte strings for {} elements", nested.key,
                                       nested.values.size(), value.is_array() ? value.size() : 0));
    for (std::size_t i = 0; i < nested.values.size(); ++i) {
      nlohmann::json& element = value[i];
      if (!element.is_object() || element.contains(name))
        refuse(argument.key, fmt::format("element {}: expected an object without the member {}", i, name));
      element[name] = to_records ? nlohmann::json::binary(std::move(nested.values[i])) : nlohmann::json(nested.values[i]);
    }
    nested.values.clear();
  }
}

namespace {

// Reads the array of byte values that starts at `at` (after white space)
// into `out`; the place after its closing bracket, or none when the text is
// anything else (the slow road then words the refusal). The text is valid
// JSON already.
std::optional<std::size_t> scan_byte_values(std::string_view text, std::size_t at, Bytes& out) {
  while (at < text.size() && is_json_space(text[at])) ++at;
  if (at == text.size() || text[at] != '[') return std::nullopt;
  ++at;
  // Exactly one element per comma up to the closing bracket: count first, so
  // that the buffer is allocated once.
  const std::size_t close = text.find(']', at);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inside = text.substr(at, close - at);
  if (inside.find_first_of("[{\"") != std::string_view::npos) return std::nullopt;
  const bool empty = inside.find_first_not_of(" \n\r\t") == std::string_view::npos;
  out.clear();
  if (empty) return close + 1;
  out.reserve(static_cast<std::size_t>(std::ranges::count(inside, ',')) + 1);
  const char* p = inside.data();
  const char* const end = p + inside.size();
  for (;;) {
    while (p < end && is_json_space(*p)) ++p;
    unsigned value = 0;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 4) value = value * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == digits || value > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(value));
    while (p < end && is_json_space(*p)) ++p;
    if (p == end) return close + 1;
    if (*p != ',') return std::nullopt;  // a fraction, an exponent, a sign
    ++p;
  }
}

}  // namespace

std::optional<Bytes> Decoder::byte_argument(std::size_t index) {
  const Argument& argument = row_.arguments.at(index);
  if (ByteMember* binary = byte_member(argument.key); binary && !binary->list && binary->values.size() == 1)
    return std::move(binary->values.front());
  const auto text = member_text(argument);
  if (!text) return std::nullopt;
  Bytes bytes;
  if (const auto end = scan_byte_values(*text, 0, bytes); end && *end == text->size()) return bytes;
  return detail::read<Bytes>(*this, index, checked_value(argument, *text, 1));
}

std::optional<std::vector<Bytes>> Decoder::byte_list_argument(std::size_t index) {
  const Argument& argument = row_.arguments.at(index);
  if (ByteMember* binary = byte_member(argument.key); binary && binary->list) return std::move(binary->values);
  const auto text = member_text(argument);
  if (!text) return std::nullopt;
  std::vector<Bytes> lists;
  std::size_t at = text->find_first_not_of(" \n\r\t");
  bool plain = at != std::string_view::npos && (*text)[at] == '[';
  if (plain) {
    ++at;
    at = text->find_first_not_of(" \n\r\t", at);
    if (at != std::string_view::npos && (*text)[at] == ']') return lists;
  }
  while (plain) {
    const auto end = scan_byte_values(*text, at, lists.emplace_back());
    if (!end) break;
    at = text->find_first_not_of(" \n\r\t", *end);
    if (at == std::string_view::npos) break;
    if ((*text)[at] == ']') return lists;
    if ((*text)[at] != ',') break;
    ++at;
  }
  lists.clear();
  return detail::read<std::vector<Bytes>>(*this, index, checked_value(argument, *text, 1));
}

namespace {

void wipe_strings(nlohmann::json& value) noexcept {
  if (value.is_string()) {
    security::wipe(value.get_ref<nlohmann::json::string_t&>());
  } else if (value.is_structured()) {
    for (nlohmann::json& inner : value) wipe_strings(inner);
  }
}

}  // namespace

void Decoder::wipe_password_texts() noexcept {
  if (!row_.carries_password) return;
  if (auto* text = std::get_if<JsonText>(&request_.payload)) security::wipe(text->text);
  for (std::string& text : written_) security::wipe(text);
  for (nlohmann::json& value : values_) wipe_strings(value);
  for (nlohmann::json& value : gathered_) wipe_strings(value);
}

std::optional<std::pair<std::string_view, std::string>> Decoder::unread_argument(std::size_t index) {
  const Argument& argument = row_.arguments.at(index);
  const auto text = member_text(argument);
  if (!text) return std::nullopt;
  if (auto detail = form_mismatch(argument.type.required(), *text)) refuse(argument.key, *detail);
  return std::pair{*text, refusal_head(argument.key)};
}

void Decoder::refuse(std::size_t index, std::string_view detail) const { refuse(row_.arguments.at(index).key, detail); }

std::string Decoder::refusal_head(std::string_view key) const {
  return fmt::format("invalid args `{}` for command `{}`: ", key, row_.name);
}

void Decoder::refuse(std::string_view key, std::string_view detail) const {
  throw CallRefusal{refusal_head(key) + std::string(detail)};
}

namespace detail {

Answer answer_with(const nlohmann::json& value) {
  try {
    return Answer::value(value.dump());
  } catch (const nlohmann::json::exception& error) {
    return Answer::failure_text(error.what());
  }
}

Answer null_answer() { return Answer::value("null"); }

}  // namespace detail

Registry::Registry(App& app) : app_(app), line_(std::make_shared<ServingLine>(app)) {}

Registry::~Registry() { line_->stop_reading(); }

void Registry::install(std::string_view name, const detail::Signature& signature, detail::Served served,
                       detail::Guards guards) {
  const CommandRow* row = find_command(name);
  if (row == nullptr) reject_registration(name, "no such command");
  if (entries_.contains(row->name)) reject_registration(name, "already served");
  if (signature.awaits && row->kind != Kind::Task) {
    reject_registration(name, "a command that runs on the main thread cannot be a coroutine");
  }
  if (signature.inputs.size() != row->inputs.size()) {
    reject_registration(name, fmt::format("the command takes {} inputs before its arguments, the function {}",
                                          row->inputs.size(), signature.inputs.size()));
  }
  for (std::size_t i = 0; i < row->inputs.size(); ++i) {
    if (!input_matches(signature.inputs[i], row->inputs[i])) {
      reject_registration(name, fmt::format("input {} (key {}) has the wrong type", i, input_key(row->inputs[i])));
    }
  }
  if (signature.arguments.size() != row->arguments.size()) {
    reject_registration(name, fmt::format("the command has {} arguments, the function {}", row->arguments.size(),
                                          signature.arguments.size()));
  }
  for (std::size_t i = 0; i < row->arguments.size(); ++i) {
    const Argument& argument = row->arguments[i];
    if (!argument.type.same_shape(signature.arguments[i])) {
      reject_registration(name, fmt::format("argument {} is {}, the function takes {}", argument.key,
                                            argument.type.describe(), signature.arguments[i].describe()));
    }
  }
  // A row that answers any JSON value may be served by a record, which its
  // own writer writes as one; a function that writes its answer's text
  // itself may serve a row of any answer.
  const bool record_as_json = row->answer.kind() == TypeKind::Json && signature.answer.kind() == TypeKind::Record &&
                              row->answer.is_optional() == signature.answer.is_optional();
  if (!signature.written && !record_as_json && !row->answer.same_shape(signature.answer)) {
    reject_registration(name, fmt::format("the command answers {}, the function returns {}", row->answer.describe(),
                                          signature.answer.describe()));
  }
  for (std::size_t i = 0; i < row->arguments.size(); ++i)
    if (signature.byte_arrays_at[i] > 0)
      guards.byte_arrays.push_back({row->arguments[i].key, signature.byte_arrays_at[i]});
  for (const Bound& bound : guards.bounds) {
    const bool named = std::ranges::any_of(row->arguments, [&](const Argument& argument) {
      return argument.key == bound.key || std::ranges::find(argument.members, bound.key, &Argument::key) != argument.members.end();
    });
    if (!named) reject_registration(name, fmt::format("a bound names {}, which is no argument", bound.key));
  }
  for (const Cap& cap : guards.caps) {
    const auto capped = std::ranges::find(row->arguments, cap.key, &Argument::key);
    if (capped == row->arguments.end())
      reject_registration(name, fmt::format("a cap names {}, which is no argument", cap.key));
    const TypeKind kind = capped->type.required().kind();
    if (cap.member.empty() ? kind != TypeKind::List && kind != TypeKind::TextMap : kind != TypeKind::Record)
      reject_registration(name, fmt::format("a cap on {} counts nothing of {}", cap.key, capped->type.describe()));
  }
  entries_.emplace(row->name, Entry{row, std::make_shared<const detail::Served>(std::move(served)),
                                    std::make_shared<const detail::Guards>(std::move(guards))});
}

bool Registry::invoke(InvokeRequest&& request, Reply&& reply) {
  const auto found_entry = entries_.find(request.name);
  if (found_entry == entries_.end()) return false;
  const Entry& entry = found_entry->second;
  if (entry.row->kind == Kind::Task) {
    asio::co_spawn(app_.runtime().tasks(),
                   run_task(entry.row, &app_, entry.served, entry.guards, std::move(request), std::move(reply)),
                   asio::detached);
    return true;
  }
  const bool read_ahead = size_of(request.payload) > read_where_served_most && app_.routes_main();
  if (!read_ahead && line_->empty()) {
    SyncCall call(app_, entry.row, entry.served, entry.guards, std::move(request), std::move(reply));
    call.serve(call.read());
    return true;
  }
  line_->take(std::make_shared<SyncCall>(app_, entry.row, entry.served, entry.guards, std::move(request),
                                         std::move(reply)),
              read_ahead);
  return true;
}

std::vector<const CommandRow*> Registry::served() const {
  std::vector<const CommandRow*> rows;
  for (const CommandRow& row : command_table()) {
    if (entries_.contains(row.name)) rows.push_back(&row);
  }
  std::ranges::sort(rows, {}, &CommandRow::position);
  return rows;
}

Bound Registry::bound(std::string_view name, const Argument& argument) const {
  return bound_of(entries_.at(name).guards->bounds, argument);
}

std::vector<Cap> Registry::caps(std::string_view name, std::string_view key) const {
  std::vector<Cap> named;
  for (const Cap& cap : entries_.at(name).guards->caps)
    if (cap.key == key) named.push_back(cap);
  return named;
}

std::vector<const CommandRow*> Registry::unserved() const {
  std::vector<const CommandRow*> rows;
  for (const CommandRow& row : command_table()) {
    if (!entries_.contains(row.name)) rows.push_back(&row);
  }
  std::ranges::sort(rows, {}, &CommandRow::position);
  return rows;
}

}  // namespace shell
