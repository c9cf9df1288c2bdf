// What travels between a host and the native side for one call: the request
// (name, payload, who calls) and its one answer. Both hosts build an
// InvokeRequest per call and hand it, with a Reply, to the Dispatcher
// (shell/dispatcher.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace domain {
class AppError;
}

namespace shell {

using Bytes = std::vector<std::uint8_t>;

/// The largest payload of one call: the largest input a command takes, a
/// PDF of 209,715,200 bytes written as an array of numbers (at most four
/// characters a byte), and 1 MiB for the rest of the arguments.
inline constexpr std::size_t max_call_payload = 4 * std::size_t{209'715'200} + 1'048'576;

/// A binary body: a raw call payload, or an answer the front end receives as
/// an array buffer.
struct RawBytes {
  Bytes bytes;
};

/// A call's arguments as the page sent them: JSON text, in practice one
/// object of camelCase members. It is parsed where the command is decoded,
/// so a task command's arguments are never read on the delivering thread.
struct JsonText {
  std::string text;
};

using Payload = std::variant<JsonText, RawBytes>;

/// Where the calling page comes from: a page the shell serves itself (the
/// embedded front end) or any other, remote page.
enum class Origin : std::uint8_t { Local, Remote };

/// The host's window. A host derives its own window type from it; commands
/// that take the calling window receive it as this base.
class Window {
 public:
  virtual ~Window() = default;
};

/// Who calls. Sub-frames never get this far: the hosts deliver calls of the
/// top-level page only.
struct Caller {
  std::string window_label;
  std::string webview_label;
  Origin origin = Origin::Local;
  /// The calling window; null when the calling web view is not a window.
  Window* window = nullptr;
};

struct InvokeRequest {
  std::string name;
  Payload payload;
  Caller caller;
};

/// The one answer of a call.
struct Answer {
  enum class Form : std::uint8_t {
    Value,    // resolves the call with the JSON text in `json`
    Binary,   // resolves the call with `bytes` as an array buffer
    Failure,  // rejects the call with the JSON text in `json`
  };

  Form form = Form::Value;
  std::string json;
  Bytes bytes;

  static Answer value(std::string json_text);
  static Answer binary(Bytes bytes);
  /// {"code", "message"}; the serialiser's error text as a JSON string
  /// should the error not serialise.
  static Answer failure(const domain::AppError& error);
  /// A plain text, as a JSON string.
  static Answer failure_text(std::string_view text);
};

/// Receives a call's answer, exactly once. It may be called on any thread
/// (a task command answers from a worker of the runtime); the host moves the
/// answer to its page from there.
using Reply = std::move_only_function<void(Answer)>;

}  // namespace shell
