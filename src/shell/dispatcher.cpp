#include "shell/dispatcher.hpp"

#include "shell/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace shell {
namespace {

std::size_t payload_size(const JsonText& text) { return text.size(); }
std::size_t payload_size(const RawBytes& raw) { return raw.bytes.size(); }

}  // namespace

std::string payload_refusal(std::string_view name, std::size_t size, std::size_t limit) {
  return fmt::format("Command {} refused: its arguments take {} bytes, more than the {} allowed", name, size, limit);
}

void Dispatcher::handle(std::string_view key, ShellHandler handler) {
  const auto keys = access_.keys();
  if (key != channel_data_command && !std::ranges::binary_search(keys, key)) {
    throw std::logic_error("no grant admits the shell command " + std::string(key));
  }
  handlers_.insert_or_assign(std::string(key), std::move(handler));
}

void Dispatcher::dispatch(InvokeRequest request, Reply reply) {
  const Caller& caller = request.caller;
  if (!access_.admits(request.name, caller.window_label, caller.webview_label, caller.origin)) {
    reply(Answer::failure_text("Command " + request.name + " not allowed by ACL"));
    return;
  }
  const std::size_t size = std::visit([](const auto& payload) { return payload_size(payload); }, request.payload);
  if (size > max_payload_) {
    reply(Answer::failure_text(payload_refusal(request.name, size, max_payload_)));
    return;
  }
  if (request.name.starts_with("plugin:")) {
    const auto found = handlers_.find(request.name);
    if (found == handlers_.end()) {
      const std::size_t bar = request.name.find('|');
      const std::string command = bar == std::string::npos ? std::string() : request.name.substr(bar + 1);
      reply(Answer::failure_text("Command " + command + " not found"));
      return;
    }
    found->second(std::move(request), std::move(reply));
    return;
  }
  const std::string name = request.name;
  if (!registry_.invoke(std::move(request), std::move(reply))) {
    // Not handled: the registry left the reply with us.
    reply(Answer::failure_text("Command " + name + " not found"));
  }
}

}  // namespace shell
