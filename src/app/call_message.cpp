/*
 * Turns the parameters of a call message into a command name and key, plus a view of the body when
 * it travels inline. Both readers test the variant's type before unpacking, because g_variant_get
 * needs a format that matches, and answer nothing for a null variant or an unacceptable name.
 */
#include "app/call_message.hpp"

namespace app {

std::optional<CallHead> read_call_head(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(call_head_type))) return std::nullopt;
  const char* command = nullptr;
  const char* key = nullptr;
  // "&s" lends pointers into the variant, so nothing is freed here; the returned head owns its
  // copies.
  g_variant_get(parameters, "(&s&s)", &command, &key);
  const std::string_view name(command);
  if (name.empty() || name.size() > max_command_name) return std::nullopt;
  return CallHead{std::string(name), key};
}

std::optional<InlineCall> read_inline_call(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(inline_call_head_type)))
    return std::nullopt;
  const char* command = nullptr;
  const char* key = nullptr;
  GVariant* body = nullptr;
  g_variant_get(parameters, "(&s&s@ay)", &command, &key, &body);
  gsize size = 0;
  const void* bytes = g_variant_get_fixed_array(body, &size, 1);
  g_variant_unref(body);  // the parameters hold its bytes
  const std::string_view name(command);
  if (name.empty() || name.size() > max_command_name || size > inline_call_bytes) return std::nullopt;
  return InlineCall{{std::string(name), key}, {static_cast<const std::uint8_t*>(bytes), size}};
}

}  // namespace app
