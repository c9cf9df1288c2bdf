// Fuzzes what the bench link does to line bytes: the stream cut into reads
// of the first byte's size, each read's frames taken and rendered for the
// journal. What stays pending is an unfinished frame of at most 1024 bytes,
// frames are 7-bit, and the journal's text is printable ASCII.
#include "decharges_batterie/banc_serie.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read = std::max<std::size_t>(1, data[0]);
  const std::span<const std::uint8_t> line(data + 1, size - 1);
  std::string pending;
  for (std::size_t at = 0; at < line.size(); at += read) {
    const std::span<const std::uint8_t> bytes = line.subspan(at, std::min(read, line.size() - at));
    pending.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const std::string& frame : decharges_batterie::banc_serie::extract_frames(pending))
      if (std::ranges::any_of(frame, [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; }))
        __builtin_trap();
    if (pending.size() > 1024 || (!pending.empty() && pending.front() != '\x01')) __builtin_trap();
    const std::string journal = decharges_batterie::banc_serie::lisible(bytes);
    if (std::ranges::any_of(journal, [](char c) { return c < 0x20 || c > 0x7E; })) __builtin_trap();
  }
  return 0;
}
