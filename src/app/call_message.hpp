// The window host's byte road: calls whose body is binary (app/call_wire.hpp)
// travel between the page and the host as WebKit user messages that carry
// the body in a sealed memfd (app/sealed_memory.hpp), so that the bytes
// never pass through WebKit's own messages. The host's web-process extension
// (bytes_extension/) gives the bridge script of the host's own top frame one
// function, which the bridge takes and removes from the page's window:
//
//   window.__CORVANTILE_BYTES__(command, key, parts, done)
//     parts: Uint8Arrays whose bytes, one after the other, are the call body
//     done(status, contentType, arrayBuffer), or done(0) when refused
//
// The call message is named "corvantile:call", its parameters (command, key)
// of type (ss), with exactly one fd: the body. A short body (at most
// inline_call_bytes) travels instead in the head, of type (ssay): command,
// key, body, with no fd. The answer is a reply named
// "corvantile:answer" of type (usay): the status, the content type, and the
// answer's bytes when they are short; longer ones come in the reply's one
// fd instead, and the bytes of the head are then empty.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace app {

inline constexpr const char* bytes_function = "__CORVANTILE_BYTES__";
inline constexpr const char* call_message_name = "corvantile:call";
inline constexpr const char* answer_message_name = "corvantile:answer";
inline constexpr const char* call_head_type = "(ss)";
inline constexpr const char* inline_call_head_type = "(ssay)";
inline constexpr const char* answer_head_type = "(usay)";
/// Answers up to this size travel in the reply's head.
inline constexpr std::size_t inline_answer_bytes = std::size_t{64} << 10;
/// Call bodies up to this size travel in the call's head.
inline constexpr std::size_t inline_call_bytes = inline_answer_bytes;
/// Longer command names are no command's.
inline constexpr std::size_t max_command_name = 256;

struct CallHead {
  std::string command;
  std::string key;
};

/// The head of a call message, or nothing when it is of another type, or its
/// command name is empty or too long.
std::optional<CallHead> read_call_head(GVariant* parameters);

/// A short call: its head and its body, which points into the parameters.
struct InlineCall {
  CallHead head;
  std::span<const std::uint8_t> body;
};

/// The head of a short call, or nothing when it is of another type, its
/// command name is empty or too long, or its body longer than
/// inline_call_bytes.
std::optional<InlineCall> read_inline_call(GVariant* parameters);

}  // namespace app
