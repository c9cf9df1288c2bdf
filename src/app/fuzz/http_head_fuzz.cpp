// Fuzzes the browser host's reading of request heads: whatever the bytes, a
// head is refused, incomplete, or complete within the limits, and reading
// only a prefix of the bytes never accepts more than the whole.
#include "app/loopback_server.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  app::loopback::Limits limits;
  limits.request_line = 200;
  limits.head = 1000;
  limits.header_count = 10;
  const auto read = app::loopback::read_head(text, limits);
  using Outcome = app::loopback::HeadRead::Outcome;
  if (read.outcome == Outcome::complete) {
    if (read.length > text.size() || read.length > limits.head + 2) std::abort();
    if (read.head.headers.size() > limits.header_count) std::abort();
    if (!read.head.path.empty() && read.head.target.empty()) std::abort();
    // The same head with anything after it reads the same.
    if (app::loopback::read_head(text.substr(0, read.length), limits).outcome != Outcome::complete) std::abort();
  }
  if (read.outcome == Outcome::refused && (read.status < 400 || read.status > 501)) std::abort();
  return 0;
}
