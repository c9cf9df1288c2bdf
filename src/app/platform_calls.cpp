// Each handler reads its arguments, refusing the first bad one with the
// shell's argument text, then hands the work to the host's Platform.
#include "app/platform_calls.hpp"

#include "shell/dispatcher.hpp"

#include "common/json.hpp"
#include "common/json_members.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace app {

namespace {

using nlohmann::json;

// The refusal of one argument; the text the caller receives.
struct Refusal {
  std::string text;
};

// One call's arguments, read member by member.
class Arguments {
 public:
  Arguments(std::string_view command, const shell::Payload& payload) : command_(command) {
    const auto* text = std::get_if<shell::JsonText>(&payload);
    if (text == nullptr) return;  // raw bytes: every member is missing
    // The strict reader: nesting is bounded before anything recurses.
    try {
      object_ = common::parse_json(text->text, common::Duplicates::keep_last);
    } catch (const common::ReadError& error) {
      not_json_ = error.what();
      // Which member holds the fault, to refuse the call under its key.
      try {
        common::object_members(text->text, &failing_member_);
      } catch (const common::ReadError&) {
      }
    }
  }

  // The member `key`; null when it is missing and `optional`.
  const json* member(std::string_view key, bool optional) const {
    if (!not_json_.empty())
      refuse(failing_member_.empty() ? key : std::string_view(failing_member_),
             fmt::format("the arguments are not valid JSON: {}", not_json_));
    if (object_.is_object()) {
      const auto found = object_.find(key);
      if (found != object_.end() && !(optional && found->is_null())) return &*found;
    }
    if (!optional) refuse(key, fmt::format("command {} missing required key {}", command_, key));
    return nullptr;
  }

  std::string text(std::string_view key) const {
    const json& value = *member(key, false);
    if (!value.is_string()) refuse(key, "expected a string");
    return value.get<std::string>();
  }

  std::optional<std::string> optional_text(std::string_view key) const {
    const json* value = member(key, true);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) refuse(key, "expected a string");
    return value->get<std::string>();
  }

  [[noreturn]] void refuse(std::string_view key, std::string_view detail) const {
    throw Refusal{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail)};
  }

 private:
  std::string_view command_;
  json object_;
  std::string not_json_;  // why the payload is not JSON
  std::string failing_member_;  // the member whose value is at fault, if any
};

// The longest event name a page may listen to; the program's own are far shorter.
constexpr std::size_t max_event_name = 255;
// The zoom factors a web view is asked for, as browsers bound theirs.
constexpr double min_zoom = 0.25;
constexpr double max_zoom = 5.0;

// Event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > max_event_name) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

std::string event_name(const Arguments& arguments) {
  std::string name = arguments.text("event");
  if (!valid_event_name(name))
    arguments.refuse("event", fmt::format("only alphanumeric, '-', '/', ':', '_' permitted for event names, "
                                          "at most {} of them",
                                          max_event_name));
  return name;
}

// The window calls name their window by `label`; this host has only "main".
void check_label(const Arguments& arguments) {
  const auto label = arguments.optional_text("label");
  if (label && *label != "main") arguments.refuse("label", "window not found");
}

std::optional<bool> optional_boolean(const Arguments& arguments, const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_boolean()) arguments.refuse("options", fmt::format("`{}` expects a boolean", key));
  return found->get<bool>();
}

std::optional<std::string> optional_string(const Arguments& arguments, const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) arguments.refuse("options", fmt::format("`{}` expects a string", key));
  return found->get<std::string>();
}

FileDialog dialog_of(const Arguments& arguments, FileDialog::Mode mode) {
  FileDialog dialog;
  dialog.mode = mode;
  const json* options = arguments.member("options", true);
  if (options == nullptr) return dialog;
  if (!options->is_object()) arguments.refuse("options", "expected an object");
  dialog.title = optional_string(arguments, *options, "title");
  dialog.default_path = optional_string(arguments, *options, "defaultPath");
  if (mode == FileDialog::Mode::Open) {
    dialog.multiple = optional_boolean(arguments, *options, "multiple").value_or(false);
    dialog.directory = optional_boolean(arguments, *options, "directory").value_or(false);
  }
  const auto filters = options->find("filters");
  if (filters == options->end() || filters->is_null()) return dialog;
  if (!filters->is_array()) arguments.refuse("options", "`filters` expects an array");
  for (const json& filter : *filters) {
    const auto name = filter.is_object() ? filter.find("name") : filter.end();
    const auto extensions = filter.is_object() ? filter.find("extensions") : filter.end();
    if (name == filter.end() || !name->is_string() || extensions == filter.end() || !extensions->is_array())
      arguments.refuse("options", "a filter expects {name, extensions}");
    FileFilter read{name->get<std::string>(), {}};
    for (const json& extension : *extensions) {
      if (!extension.is_string()) arguments.refuse("options", "a filter's extensions expect strings");
      read.extensions.push_back(extension.get<std::string>());
    }
    dialog.filters.push_back(std::move(read));
  }
  return dialog;
}

// null when cancelled; the list of paths for a multiple choice, else the one path.
json dialog_answer(bool multiple, std::vector<std::string> paths) {
  if (paths.empty()) return nullptr;
  if (multiple) return paths;
  return std::move(paths.front());
}

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A handler that reads its arguments with `serve` and answers its result as
// JSON, or the refusal as plain text.
template <class Serve>
shell::Dispatcher::ShellHandler handler(std::string_view command, Serve serve) {
  return [command, serve](shell::InvokeRequest request, shell::Reply reply) {
    try {
      const Arguments arguments(command, request.payload);
      reply(shell::Answer::value(dump(serve(arguments))));
    } catch (const Refusal& refusal) {
      reply(shell::Answer::failure_text(refusal.text));
    }
  };
}

shell::Dispatcher::ShellHandler dialog_handler(std::string_view command, FileDialog::Mode mode, Platform& platform) {
  return [command, mode, &platform](shell::InvokeRequest request, shell::Reply reply) {
    FileDialog dialog;
    try {
      dialog = dialog_of(Arguments(command, request.payload), mode);
    } catch (const Refusal& refusal) {
      return reply(shell::Answer::failure_text(refusal.text));
    }
    const bool multiple = dialog.multiple;
    platform.show_file_dialog(std::move(dialog), [multiple, reply = std::move(reply)](std::vector<std::string> paths) mutable {
      reply(shell::Answer::value(dump(dialog_answer(multiple, std::move(paths)))));
    });
  };
}

}  // namespace

std::uint32_t EventListeners::listen(std::string event) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  listeners_[std::move(event)].insert(id);
  return id;
}

void EventListeners::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  found->second.erase(id);
  if (found->second.empty()) listeners_.erase(found);
}

bool EventListeners::wanted(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return listeners_.contains(event);
}

void EventListeners::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

void serve_platform_calls(shell::Dispatcher& dispatcher, Platform& platform, EventListeners& listeners) {
  dispatcher.handle("plugin:event|listen", handler("listen", [&listeners](const Arguments& arguments) {
                      return json(listeners.listen(event_name(arguments)));
                    }));
  dispatcher.handle("plugin:event|unlisten", handler("unlisten", [&listeners](const Arguments& arguments) {
                      const std::string event = event_name(arguments);
                      const json& id = *arguments.member("eventId", false);
                      if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX)
                        arguments.refuse("eventId", "expected a listener id");
                      listeners.unlisten(event, id.get<std::uint32_t>());
                      return json(nullptr);
                    }));

  dispatcher.handle("plugin:dialog|open", dialog_handler("open", FileDialog::Mode::Open, platform));
  dispatcher.handle("plugin:dialog|save", dialog_handler("save", FileDialog::Mode::Save, platform));

  dispatcher.handle("plugin:window|set_theme", handler("set_theme", [&platform](const Arguments& arguments) {
                      check_label(arguments);
                      const auto theme = arguments.optional_text("value");
                      if (theme && *theme != "light" && *theme != "dark")
                        arguments.refuse("value", "expected \"light\", \"dark\" or null");
                      platform.set_theme(!theme ? std::nullopt
                                                : std::optional(*theme == "dark" ? Theme::Dark : Theme::Light));
                      return json(nullptr);
                    }));
  dispatcher.handle("plugin:window|set_fullscreen", handler("set_fullscreen", [&platform](const Arguments& arguments) {
                      check_label(arguments);
                      const json& value = *arguments.member("value", false);
                      if (!value.is_boolean()) arguments.refuse("value", "expected a boolean");
                      platform.set_fullscreen(value.get<bool>());
                      return json(nullptr);
                    }));
  dispatcher.handle("plugin:window|is_fullscreen", handler("is_fullscreen", [&platform](const Arguments& arguments) {
                      check_label(arguments);
                      return json(platform.is_fullscreen());
                    }));
  dispatcher.handle("plugin:window|request_user_attention",
                    handler("request_user_attention", [&platform](const Arguments& arguments) {
                      check_label(arguments);
                      const json* value = arguments.member("value", true);
                      std::optional<Attention> attention;
                      if (value != nullptr) {
                        if (*value == 1) {
                          attention = Attention::Critical;
                        } else if (*value == 2) {
                          attention = Attention::Informational;
                        } else {
                          arguments.refuse("value", "expected 1 (critical), 2 (informational) or null");
                        }
                      }
                      platform.request_user_attention(attention);
                      return json(nullptr);
                    }));
  dispatcher.handle("plugin:webview|set_webview_zoom", handler("set_webview_zoom", [&platform](const Arguments& arguments) {
                      check_label(arguments);
                      const json& value = *arguments.member("value", false);
                      if (!value.is_number() || !(value.get<double>() >= min_zoom && value.get<double>() <= max_zoom))
                        arguments.refuse("value", fmt::format("expected a zoom factor from {} to {}", min_zoom, max_zoom));
                      platform.set_zoom(value.get<double>());
                      return json(nullptr);
                    }));
}

}  // namespace app
