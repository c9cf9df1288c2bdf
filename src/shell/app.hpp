// The application handle: what a command taking the key `app` receives. It
// owns the managed states and the asynchronous runtime for the life of the
// process, and carries what native code sends the host: events for the page
// and requests to end the application.
#pragma once

#include "shell/runtime.hpp"
#include "shell/states.hpp"

#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

/// A save dialog asked by a command: its title, one filter and the file
/// name proposed; or, with `folder`, a folder chooser with its title only;
/// or, with `open`, the choice of one existing file under the filter.
struct SaveDialog {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot
  std::string file_name;
  bool folder = false;
  bool open = false;
};

/// The lost dialog of ask_save_path: the host went, or none was routed.
struct DialogLost : std::runtime_error {
  DialogLost() : std::runtime_error("the save dialog was lost") {}
};

class App {
 public:
  /// Delivers {event, payload} to the page; `payload_json` is JSON text.
  using EventRoute = std::function<void(std::string_view event, std::string_view payload_json)>;
  /// Asks the host to end the application with `code`; the host's close and
  /// exit rules may hold the request back.
  using ExitRoute = std::function<void(int code)>;

  App() : App(Runtime::default_workers(), Runtime::default_blocking_threads) {}
  App(std::size_t workers, std::size_t blocking_threads) : runtime_(workers, blocking_threads) {}

  States& states() noexcept { return states_; }
  Runtime& runtime() noexcept { return runtime_; }

  /// Set by the host before its page loads; empty routes when it goes.
  void route(EventRoute events, ExitRoute exit) {
    std::lock_guard lock(routes_mutex_);
    events_ = std::move(events);
    exit_ = std::move(exit);
  }

  /// Sends an event to the page, from any thread; dropped when no host is
  /// routed (emitting never fails the caller).
  void emit(std::string_view event, std::string_view payload_json) const {
    std::lock_guard lock(routes_mutex_);
    if (events_) events_(event, payload_json);
  }

  /// Shows the host's dialog and calls `done` once with the chosen path, or
  /// none when cancelled; dropping `done` uncalled means the dialog is lost.
  /// A host without dialogs throws instead: ask_save_path passes it on.
  using DialogRoute = std::function<void(SaveDialog dialog, std::move_only_function<void(std::optional<std::string>)> done)>;

  /// Set by the host beside route(); empty when it goes.
  void route_dialogs(DialogRoute dialogs) {
    std::lock_guard lock(routes_mutex_);
    dialogs_ = std::move(dialogs);
  }

  /// Shows a save dialog on the host and waits for the user: the chosen
  /// path, or none when cancelled. Called off the host's main thread (on the
  /// blocking pool); throws DialogLost when no host answers, and what the
  /// host's route throws.
  std::optional<std::string> ask_save_path(SaveDialog dialog) const {
    std::promise<std::optional<std::string>> chosen;
    std::future<std::optional<std::string>> answer = chosen.get_future();
    {
      std::lock_guard lock(routes_mutex_);
      if (!dialogs_) throw DialogLost();
      dialogs_(std::move(dialog), [chosen = std::move(chosen)](std::optional<std::string> path) mutable {
        chosen.set_value(std::move(path));
      });
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {
      throw DialogLost();
    }
  }

  /// Runs work on the host's main thread: false when it cannot be scheduled.
  /// Work the host drops unrun (it is ending) is destroyed there uncalled.
  using MainRoute = std::function<bool(std::move_only_function<void()> work)>;

  /// Set by the host beside route(); empty when it goes.
  void route_main(MainRoute main) {
    std::lock_guard lock(routes_mutex_);
    main_ = std::move(main);
  }

  /// Whether a host's main thread takes work (route_main).
  bool routes_main() const {
    std::lock_guard lock(routes_mutex_);
    return static_cast<bool>(main_);
  }

  /// Hands `work` to the host's main thread, from any thread; false when no
  /// host is routed or it refuses the work.
  bool run_on_main(std::move_only_function<void()> work) const {
    std::lock_guard lock(routes_mutex_);
    return main_ && main_(std::move(work));
  }

  /// Asks the application to end with `code`, from any thread.
  void request_exit(int code) const {
    std::lock_guard lock(routes_mutex_);
    if (exit_) exit_(code);
  }

 private:
  States states_;
  mutable std::mutex routes_mutex_;
  EventRoute events_;
  ExitRoute exit_;
  DialogRoute dialogs_;
  MainRoute main_;
  Runtime runtime_;  // declared last: its threads stop before the states go
};

}  // namespace shell
