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
#include <utility>
#include <variant>
#include <vector>

namespace domain {
class AppError;
}

namespace shell {

using Bytes = std::vector<std::uint8_t>;

/// The largest payload of one call: 800 MiB for the largest argument, the
/// PDFs of a sheet export (up to 2,000 sheets sent as bytes, with no total of
/// their own: 410 KiB a sheet), which also holds the largest single file
/// written as numbers (134,217,728 bytes, four characters a byte), and 1 MiB
/// for the rest of the arguments.
inline constexpr std::size_t max_call_payload = std::size_t{801} << 20;

/// A binary body: a raw call payload, or an answer the front end receives as
/// an array buffer.
struct RawBytes {
  Bytes bytes;
};

/// A member of the argument object that travelled as binary, apart from the
/// JSON text: one byte string, or a list of them. It stands for the array of
/// byte values (or the array of such arrays) the text would otherwise hold.
struct ByteMember {
  std::string key;
  bool list = false;
  std::vector<Bytes> values;  // exactly one unless `list`
};

/// A call's arguments as the page sent them: JSON text, in practice one
/// object of camelCase members, and the members that travelled as binary,
/// each in place of a member of the text of the same name. It is parsed
/// where the command is decoded, so a task command's arguments are never
/// read on the delivering thread.
struct JsonText {
  explicit JsonText(std::string text_, std::vector<ByteMember> byte_members_ = {})
      : text(std::move(text_)), byte_members(std::move(byte_members_)) {}

  std::string text;
  std::vector<ByteMember> byte_members;

  /// The bytes of the call: the text and every byte string.
  std::size_t size() const noexcept;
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
  /// Whether the caller has gone (closed or reset its connection) while its
  /// call waited; empty for a caller that cannot go. Callable from any thread.
  std::function<bool()> gone;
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
