// Fuzzes the reading of the byte road's call heads: whatever the bytes, taken
// as a GVariant of the head's type or of another, a head is refused or read
// with a command name within its bound.
#include "app/call_message.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the type the bytes are read as.
  const char* types[] = {app::call_head_type, "(sss)", "s", "(say)", "a{sv}"};
  const char* type = types[data[0] % std::size(types)];
  GBytes* bytes = g_bytes_new(data + 1, size - 1);
  GVariant* parameters = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), bytes, FALSE));
  g_bytes_unref(bytes);
  const auto head = app::read_call_head(parameters);
  if (head && (head->command.empty() || head->command.size() > app::max_command_name)) std::abort();
  if (head && type != app::call_head_type) std::abort();
  g_variant_unref(parameters);
  return 0;
}
