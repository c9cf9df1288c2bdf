#include "app/call_message.hpp"

namespace app {

std::optional<CallHead> read_call_head(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(call_head_type))) return std::nullopt;
  const char* command = nullptr;
  const char* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &command, &key);
  const std::string_view name(command);
  if (name.empty() || name.size() > max_command_name) return std::nullopt;
  return CallHead{std::string(name), key};
}

}  // namespace app
