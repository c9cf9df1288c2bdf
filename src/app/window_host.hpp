// The window host: the window "main" with a WebKitGTK web view that loads the
// embedded front end from the "corvantile" URI scheme, carries the page's
// calls to the dispatcher as POST requests of the same scheme, bytes as bytes
// (app/window_calls.hpp), and dispatches native events into the page. WebKit
// stays inside the host's own sources.
//
// Only the top frame of the host's own pages can call: a bridge script,
// injected into that frame alone, holds the invocation key made at launch
// and adds it to every call; a request without the key (a sub-frame's, a
// remote page's) is dropped before admission, unanswered by the host.
//
//   WindowHost host(context, dispatcher, options);
//   if (!host.open()) ...;             // no display
//   ... setup; on failure host.alert(title, message) ...
//   return host.run();
//
// The window is created and its page starts loading before the setup step
// runs; no call is served before run(), so none meets an application that is
// not set up.
#pragma once

#include "app/context.hpp"
#include "app/platform_calls.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace shell {
class Dispatcher;
}
namespace cloud::native {
class SignInWindows;
}

namespace app {

/// The page origin of the window: 'self' of its content security policy.
inline constexpr std::string_view window_origin = "corvantile://localhost";

struct WindowHostOptions {
  std::filesystem::path data_dir;  // the web view keeps its storage in data_dir/webview
  bool exit_after_load = false;    // smoke tests: console to standard output, end once the first page has drawn
  /// Asked on a close request of the window and on an exit request: true
  /// holds it back. Empty: nothing is held back.
  std::function<bool()> hold_exit;
};

class WindowHost {
 public:
  /// Registers the host's shell calls with `dispatcher`. `context` and
  /// `dispatcher` must outlive the host.
  WindowHost(const Context& context, shell::Dispatcher& dispatcher, WindowHostOptions options);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  /// Connects to the display, creates and shows the window and starts
  /// loading the entry page; its calls wait for run(). False when there is no
  /// display.
  bool open();

  /// Shows a modal warning alert, over the window once it is open, and
  /// returns once the user has dismissed it; false, at once, when there is no
  /// display. The texts are shown as they are, never as markup.
  bool alert(std::string_view title, std::string_view message);

  /// Serves the page's calls and runs the event loop until the window is gone.
  /// Answers the exit status: the code of the exit request that ended it, 0
  /// when the window was closed, 1 when the page failed to load in the
  /// exit-after-load mode.
  int run();

  /// Delivers {event, payload} to the page when it listens to `event`;
  /// callable from any thread.
  void emit(std::string_view event, std::string_view payload_json);

  /// The file dialog of plugin:dialog, for a native command; callable from
  /// any thread. `done` is dropped uncalled once the window is gone.
  void show_file_dialog(FileDialog dialog, DialogDone done);

  /// A close request of the window, as its close button makes; callable from
  /// any thread.
  void close();

  /// An exit request with `code`; callable from any thread.
  void request_exit(int code);

  /// Runs `work` on the window's main loop, from any thread, while the host
  /// runs (work handed before run() waits for it): false once run() has
  /// ended. Work still queued when the loop ends is destroyed uncalled before
  /// run() returns, while what it refers to is still there: the main loop
  /// outlives the host and would run it for whatever loop comes next.
  bool run_on_main(std::move_only_function<void()> work);

  /// The sign-in windows of this host, to be managed as the application's
  /// state: each a second window (820 × 860) on the identity provider's pages,
  /// with its own web storage and no bridge, that decides every navigation and
  /// refuses new windows and downloads.
  std::shared_ptr<cloud::native::SignInWindows> sign_in_windows();

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<cloud::native::SignInWindows> sign_in_;
};

}  // namespace app
