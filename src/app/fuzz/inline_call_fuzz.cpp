// Fuzzes the reading of the byte road's short calls: whatever the bytes,
// taken as a GVariant of the short call's type or of another, a call is
// refused or read with a command name and a body within their bounds.
#include "app/call_message.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the type the bytes are read as.
  const char* types[] = {app::inline_call_head_type, app::call_head_type, "(ssays)", "(say)", "ay"};
  const char* type = types[data[0] % std::size(types)];
  GBytes* bytes = g_bytes_new(data + 1, size - 1);
  GVariant* parameters = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), bytes, FALSE));
  g_bytes_unref(bytes);
  if (const auto call = app::read_inline_call(parameters)) {
    if (std::string_view(type) != app::inline_call_head_type) std::abort();
    if (call->head.command.empty() || call->head.command.size() > app::max_command_name) std::abort();
    if (call->body.size() > app::inline_call_bytes) std::abort();
    volatile std::uint8_t sum = 0;
    for (const std::uint8_t byte : call->body) sum = sum + byte;  // every byte readable
  }
  g_variant_unref(parameters);
  return 0;
}
