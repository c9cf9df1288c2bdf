// Fuzzes the reading of binary call bodies at the door's own bound, the size
// of the body known as both hosts know it: whatever the bytes (lengths
// declared far past the body included), a body is refused or read, and
// reading it in chunks of any size (the first byte sets it) reads the same.
// With the size known nothing is made larger than the body, which the run
// line's -malloc_limit_mb checks. Small bodies are also read without their
// size, under a small bound, as a stream that cannot tell its size is.
#include "app/call_wire.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

constexpr std::size_t unsized_limit = 1 << 16;

std::optional<shell::JsonText> read(std::span<const std::uint8_t> body, std::size_t chunk, std::size_t limit,
                                    std::optional<std::size_t> size) {
  try {
    app::CallBodyReader reader(limit, size);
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

bool same(const shell::JsonText& a, const shell::JsonText& b) {
  if (a.text != b.text || a.byte_members.size() != b.byte_members.size()) return false;
  for (std::size_t i = 0; i < a.byte_members.size(); ++i) {
    const auto& x = a.byte_members[i];
    const auto& y = b.byte_members[i];
    if (x.key != y.key || x.list != y.list || x.values != y.values) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 17 + 1;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  const auto whole = read(body, body.size() + 1, shell::max_call_payload, body.size());
  const auto chunked = read(body, chunk, shell::max_call_payload, body.size());
  if (whole.has_value() != chunked.has_value()) std::abort();
  if (body.size() <= unsized_limit) {
    const auto unsized = read(body, chunk, unsized_limit, std::nullopt);
    if (whole.has_value() != unsized.has_value() || (whole && !same(*whole, *unsized))) std::abort();
  }
  if (!whole) return 0;
  std::size_t taken = whole->text.size();
  for (const auto& member : whole->byte_members)
    for (const auto& value : member.values) taken += value.size();
  if (taken > body.size()) std::abort();
  if (!same(*whole, *chunked)) std::abort();
  for (const auto& member : whole->byte_members)
    if (!member.list && member.values.size() != 1) std::abort();
  return 0;
}
