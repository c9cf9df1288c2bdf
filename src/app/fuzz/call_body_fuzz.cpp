// Fuzzes the reading of binary call bodies: whatever the bytes, a body is
// refused or read within the bound, and reading it in chunks of any size
// (the first byte sets it) reads the same.
#include "app/call_wire.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

constexpr std::size_t limit = 1 << 16;

std::optional<shell::JsonText> read(std::span<const std::uint8_t> body, std::size_t chunk) {
  try {
    app::CallBodyReader reader(limit);
    while (!body.empty()) {
      const std::size_t count = std::min(chunk, body.size());
      reader.feed(body.first(count));
      body = body.subspan(count);
    }
    return reader.take();
  } catch (const app::CallBodyError& error) {
    if (error.declared() && *error.declared() <= limit) std::abort();
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 17 + 1;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  const auto whole = read(body, body.size() + 1);
  const auto chunked = read(body, chunk);
  if (whole.has_value() != chunked.has_value()) std::abort();
  if (!whole) return 0;
  std::size_t taken = whole->text.size();
  for (const auto& member : whole->byte_members)
    for (const auto& value : member.values) taken += value.size();
  if (taken > body.size() || body.size() > limit) std::abort();
  if (whole->text != chunked->text || whole->byte_members.size() != chunked->byte_members.size()) std::abort();
  for (std::size_t i = 0; i < whole->byte_members.size(); ++i) {
    const auto& a = whole->byte_members[i];
    const auto& b = chunked->byte_members[i];
    if (a.key != b.key || a.list != b.list || a.values != b.values) std::abort();
    if (!a.list && a.values.size() != 1) std::abort();
  }
  return 0;
}
