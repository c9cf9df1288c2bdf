// A call as it crosses between the page's transport and either host: the
// request body, JSON text or a binary call body, and the answer as an HTTP
// status, type and body. Both hosts take calls as POST /__invoke/<name> with
// the invocation key in X-Corvantile-Key.
//
// A binary call body (Content-Type application/vnd.corvantile.call) carries
// the argument object with its byte members apart, as binary:
//
//   u32 n, then n bytes: the JSON text of the object without its byte members
//   u32 m: the number of byte members, then for each of them
//     u32 k, then k bytes: its name
//     u32 c: how many byte strings it holds, with the top bit set for a list
//     c times u32: their lengths
//   the byte strings, member after member, in order
//
// every number little-endian, nothing after the last byte string. A member
// that is no list holds exactly one byte string; names are not repeated.
// A list member named "<key>[].<member>" holds the member <member> of each
// object of the list <key> of the text, one byte string per object in list
// order (`files: [{name, bytes}]`); the registry puts them back.
// The reader checks each declared size against the bound, and against the
// size of the whole body when the host knows it, before it makes room for
// it, and writes each byte string straight into its own buffer.
//
//   CallBodyReader reader(shell::max_call_payload, body_size);
//   while (!reader.complete()) { auto room = reader.room(); n = read(into room); reader.advance(n); }
//   shell::JsonText arguments = reader.take();   // after finish()
#pragma once

#include "shell/invoke.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr std::string_view invoke_path = "/__invoke/";
// The request header that carries the invocation key.
inline constexpr const char* key_header = "X-Corvantile-Key";
inline constexpr std::string_view json_call_type = "application/json";
inline constexpr std::string_view binary_call_type = "application/vnd.corvantile.call";
// The arguments of a call posted without a body (the browser host's bridge
// posts none for these).
inline constexpr std::string_view no_arguments = "{}";

/// A body that is no binary call body. `declared` is set when the body
/// declares more bytes than the bound: the door's own refusal then applies.
class CallBodyError : public std::runtime_error {
 public:
  explicit CallBodyError(const std::string& what, std::optional<std::size_t> declared = std::nullopt)
      : std::runtime_error(what), declared_(declared) {}
  std::optional<std::size_t> declared() const noexcept { return declared_; }

 private:
  std::optional<std::size_t> declared_;
};

class CallBodyReader {
 public:
  /// `limit`: the most bytes the whole body may take; `size`: how many it
  /// holds, when known. A body that declares more than it holds is then
  /// refused before any room is made for what it lacks.
  explicit CallBodyReader(std::size_t limit, std::optional<std::size_t> size = std::nullopt)
      : limit_(limit), size_(size), declared_(std::min<std::size_t>(4, limit)) {
    if (size_ && *size_ < declared_) throw CallBodyError("the body ends early");
  }

  /// Where the next bytes of the body go; empty once every declared byte has
  /// come.
  std::span<std::uint8_t> room();
  /// `count` bytes (at most room().size()) have been written into room().
  /// Throws CallBodyError as soon as the bytes come to no call body.
  void advance(std::size_t count);
  /// Copies `bytes` in; throws CallBodyError for bytes past the end.
  void feed(std::span<const std::uint8_t> bytes);
  bool complete() const noexcept { return phase_ == Phase::done; }
  /// The arguments; throws CallBodyError when the body ended early.
  shell::JsonText take();

 private:
  enum class Phase : std::uint8_t { text_length, text, count, name_length, name, values, lengths, bytes, done };

  void next_field();
  void next_descriptor();
  void seek_string();
  void expect(Phase phase, std::size_t size);
  void claim(std::size_t bytes);
  std::uint32_t number() const;

  std::size_t limit_;
  std::optional<std::size_t> size_;
  std::size_t declared_;  // bytes the body has declared so far, the numbers included; at most limit_
  Phase phase_ = Phase::text_length;
  std::uint8_t field_[4] = {};
  std::size_t filled_ = 0;  // of the current field, number or text
  std::string text_;
  std::vector<shell::ByteMember> members_;
  std::uint32_t members_left_ = 0;
  std::uint32_t lengths_left_ = 0;     // of the member being described
  std::size_t strings_pending_ = 0;    // declared by counts, their lengths still to come
  std::vector<std::uint32_t> lengths_; // of every byte string, in order
  std::size_t member_ = 0;             // the byte string being read, and its length's place
  std::size_t value_ = 0;
  std::size_t next_length_ = 0;
};

/// Reads a whole body, whose size is known; throws CallBodyError.
shell::JsonText read_call_body(std::span<const std::uint8_t> body, std::size_t limit);

/// An answer as HTTP: status, type and body, text or binary.
struct HttpAnswer {
  int status = 200;
  std::string_view content_type;
  std::string text;
  shell::Bytes bytes;
};

/// 200 with the JSON value, 200 with the bytes (application/octet-stream),
/// 400 with a plain text refusal as text, 400 with the program's
/// {code, message} as JSON.
HttpAnswer http_answer(shell::Answer answer);

}  // namespace app
