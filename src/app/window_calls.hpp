// The page's calls in the window host: POST corvantile://localhost/__invoke/<name>
// through the window's own URI scheme, the body JSON text or a binary call
// body (app/call_wire.hpp), the answer an HTTP answer whose bytes reach the
// page as an array buffer. The bridge script, injected into the top frame of
// the host's own pages alone, holds the invocation key and sends it as
// X-Corvantile-Key; a request without it, with another Origin, of another
// method, or before the host serves, is dropped before admission: it fails
// as a network error and nothing is read or run.
//
// The body is read within shell::max_call_payload, each byte string straight
// into its own buffer, and the call dispatched, on the main loop's thread;
// its answer, from any thread, is carried back there to finish the request.
//
// Calls may come instead as user messages of the view that carry the body,
// always a binary call body, in a sealed memfd or, when short, in the
// message's head (app/call_message.hpp): the same checks hold for them, on
// the key the message carries and the page the view shows, and an admitted
// one is read and dispatched alike; its answer goes back in the message's
// reply.
#pragma once

#include "app/call_wire.hpp"
#include "shell/invoke.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace shell {
class Dispatcher;
}

namespace app {

/// Runs `work` on the main loop: at once when called on its thread while it
/// runs, else queued there (never on the calling thread, even before the
/// loop has started).
void on_main_thread(std::function<void()> work);

class WindowCalls {
 public:
  /// Everything given must outlive this object.
  WindowCalls(shell::Dispatcher& dispatcher, std::string_view key, std::string_view window_label,
              shell::Window* window)
      : dispatcher_(dispatcher), key_(key), window_label_(window_label), window_(window) {}

  /// True for the path of a call.
  static bool is_call(std::string_view path);

  /// The bridge script of the top frame, holding the key.
  std::string bridge_script() const;

  /// Serves one request of the scheme whose path is a call's.
  void serve(WebKitURISchemeRequest* request);

  /// A message of the view showing `page`: false when it is no call or is
  /// dropped, before anything of its body is read.
  bool serve_message(WebKitUserMessage* message, std::string_view page);

  /// What serve_message takes of a message: its command, and either its
  /// arguments or the refusal it is answered at once.
  struct Taken {
    std::string command;
    std::optional<shell::JsonText> arguments;
    std::optional<HttpAnswer> refused;
  };
  /// Nothing when the message is dropped. Takes the message's memfd.
  std::optional<Taken> take_message(WebKitUserMessage* message, std::string_view page) const;

  /// Calls are dropped until this is set.
  bool serving = false;

 private:
  shell::Dispatcher& dispatcher_;
  std::string_view key_;
  std::string window_label_;
  shell::Window* window_;
};

}  // namespace app
