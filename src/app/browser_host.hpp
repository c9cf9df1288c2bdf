// The browser host (--serve): the same front end and invoke protocol over a
// loopback HTTP server for headless machines and end-to-end tests. It listens
// on 127.0.0.1 only. A secret made at launch is required on every request: the
// printed address carries it once, then an HttpOnly, SameSite=Strict cookie; a
// request whose Origin is not the host's own is refused.
//
// Only the top frame of the host's pages can call. The host writes a bridge
// script holding the invocation key (a second launch secret) into the HTML
// pages it serves as top-level documents (Sec-Fetch-Dest: document, which a
// page cannot forge); a sub-frame's page never holds it. Invokes are
// POST /__invoke/<name> with the arguments as body, JSON text or a binary
// call body (app/call_wire.hpp), and the key in X-Corvantile-Key; a byte
// answer is the answer's body as it is. Events are server-sent events on
// /__events?key=<key>.
// A call without the key is refused before admission (403) and nothing runs.
//
// Calls are dispatched on the thread that runs run(), which reads the
// requests, never on the server's workers; the thread that answers a call
// writes its answer. The dialogs answer from a script of answers, given by
// the caller (the host has no screen of its own); the window calls only
// record the state they set.
//
// Hardening: the Host header must name the host (127.0.0.1:PORT or
// localhost:PORT), against DNS rebinding; every answer says nosniff; pages
// may be framed by nobody; the page holding the key is not stored. The
// server (app/loopback_server.hpp) bounds what it reads before reading it,
// closes a refused request without reading its body, and serves the event
// streams apart from the calls.
#pragma once

#include "app/context.hpp"
#include "app/platform_calls.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class Dispatcher;
}

namespace app {

struct BrowserHostOptions {
  std::optional<std::uint16_t> port;  // none: the preferred port when free, else a free one
  /// The answers of the file dialogs, one per dialog in the order they are
  /// opened: the chosen paths, none for a cancelled dialog. Once they are
  /// used up every dialog is cancelled.
  std::deque<std::vector<std::string>> dialog_answers;
  /// Asked on an exit request: true holds it back. Empty: nothing is held back.
  std::function<bool()> hold_exit;
  /// Without `port`: the port tried first, a free one when it is taken.
  std::optional<std::uint16_t> preferred_port;
};

class BrowserHost {
 public:
  /// Binds 127.0.0.1:`port`, or the preferred port when it is free, or a free
  /// port; throws std::runtime_error when it cannot. Registers the host's shell calls with `dispatcher`. `context` and
  /// `dispatcher` must outlive the host.
  BrowserHost(const Context& context, shell::Dispatcher& dispatcher, BrowserHostOptions options);
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  /// The address to open, with the secret: "http://127.0.0.1:PORT/?secret=…".
  std::string address() const;
  /// "http://127.0.0.1:PORT", the only Origin admitted.
  std::string origin() const;
  /// The port it listens on.
  std::uint16_t port() const;

  /// Serves, dispatching the calls on this thread, until stop() or an exit
  /// request goes ahead. Answers the exit status: the code of that request,
  /// 0 after stop().
  int run();
  /// Ends run() and every event stream; callable from any thread.
  void stop();
  /// An exit request with `code`; callable from any thread.
  void request_exit(int code);

  /// Sends {event, payload} to every open event stream when the page listens
  /// to `event`; callable from any thread.
  void emit(std::string_view event, std::string_view payload_json);

  /// Runs `work` on the thread of run(), from any thread; false once the
  /// host is ending (work posted but not yet run is then dropped unrun).
  bool run_on_main(std::move_only_function<void()> work);

  /// The scripted dialog of plugin:dialog, for a native command; callable
  /// from any thread. `done` is dropped uncalled once run() has ended.
  void show_file_dialog(FileDialog dialog, DialogDone done);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// Reads a dialog script: one JSON value per line, null for a cancelled
/// dialog, a path, or an array of paths. The error names the line.
std::expected<std::deque<std::vector<std::string>>, std::string> read_dialog_script(std::string_view text);

}  // namespace app
