// The front door both hosts call for every call of their page. It admits or
// refuses the call (shell/access_control.hpp), then carries it to the shell
// command handler the host registered for the key, or, for a bare name, to
// the command registry; it answers refusals and unknown names itself:
//   refused:            "Command " + name + " not allowed by ACL"
//   unknown shell call: "Command " + command + " not found" (the part after "|")
//   unknown bare name:  "Command " + name + " not found"
//   payload too large:  "Command " + name + " refused: its arguments take …"
// each as a plain JSON string in a Failure answer. A host bounds what it
// reads by the same limit (shell::max_call_payload) before reading it.
//
// A host, per call of its top-level page that carries its invocation key:
//   dispatcher.dispatch(shell::InvokeRequest{name, shell::JsonText{arguments}, caller}, reply);
// Calls are dispatched on the host's main thread: synchronous commands and
// shell command handlers run there, task commands answer from the runtime.
#pragma once

#include "shell/access_control.hpp"
#include "shell/invoke.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace shell {

class Registry;

/// The refusal of a call whose arguments take `size` bytes, more than `limit`.
std::string payload_refusal(std::string_view name, std::size_t size, std::size_t limit);

class Dispatcher {
 public:
  /// Serves one admitted shell command; answers through the reply, now or
  /// later.
  using ShellHandler = std::function<void(InvokeRequest request, Reply reply)>;

  /// `max_payload`: the largest payload of an admitted call.
  Dispatcher(const AccessTable& access, Registry& registry, std::size_t max_payload = max_call_payload)
      : access_(access), registry_(registry), max_payload_(max_payload) {}

  /// Gives the shell command `key` ("plugin:window|set_theme") its handler.
  /// Registered by the host before its page loads; a key the table never
  /// admits is a programming error (std::logic_error).
  void handle(std::string_view key, ShellHandler handler);

  /// Admits, routes and answers one call, exactly once.
  void dispatch(InvokeRequest request, Reply reply);

 private:
  const AccessTable& access_;
  Registry& registry_;
  std::size_t max_payload_;
  std::unordered_map<std::string, ShellHandler> handlers_;
};

}  // namespace shell
