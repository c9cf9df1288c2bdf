// Fuzzes the texts of the sheet files. The first byte picks what the rest
// feeds: the header word (ASCII unchanged, else one word that decodes back),
// the base64 lines (76-character lines that decode back), the 18 MiB split
// over sizes read eight bytes each (file 0 heads every message, every other
// file appears once and in order, and a message passes the limit only with
// file 0 and one other), or the two file-name rules (no separator, no
// leading full stop, at most 150 characters before ".pdf").
#include "fiches_anomalie/fa_mail.hpp"
#include "doors/sheet_file_names.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <cstring>

namespace {

namespace mail = fiches_anomalie::fa_mail;
namespace files = doors::sheet_files;

std::string unwrapped(std::string lines) {
  std::erase(lines, '\r');
  std::erase(lines, '\n');
  return lines;
}

void header_word(std::string_view text) {
  const std::string word = mail::header_word(text);
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (word != text) __builtin_trap();
    return;
  }
  if (!word.starts_with("=?UTF-8?B?") || !word.ends_with("?=")) __builtin_trap();
  const auto decoded = common::base64_decode(std::string_view(word).substr(10, word.size() - 12));
  if (!decoded || std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()) != text)
    __builtin_trap();
}

void base64_lines(std::span<const std::uint8_t> bytes) {
  const std::string lines = mail::b64_lines(bytes);
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = std::min(lines.find("\r\n", start), lines.size());
    if (end - start > 76 || (end < lines.size() && end - start != 76)) __builtin_trap();
    start = end + 2;
  }
  const auto decoded = common::base64_decode(unwrapped(lines));
  if (!decoded || !std::ranges::equal(*decoded, bytes)) __builtin_trap();
}

void split(std::span<const std::uint8_t> bytes) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at, 4);
    sizes.push_back(size);
  }
  const auto messages = mail::batches(sizes);
  if (sizes.empty() != messages.empty()) __builtin_trap();
  std::size_t next = 1;
  for (const auto& message : messages) {
    if (message.empty() || message[0] != 0) __builtin_trap();
    std::size_t total = 0;
    for (std::size_t i = 1; i < message.size(); ++i)
      if (message[i] != next++) __builtin_trap();
    for (const std::size_t file : message) total += sizes[file];
    if (total > mail::batch_limit && message.size() > 2) __builtin_trap();
  }
  if (!sizes.empty() && next != sizes.size()) __builtin_trap();
}

void names(std::string_view text) {
  for (const std::string_view fallback : {files::maintenance_fallback, files::cable_fallback}) {
    const std::string name = files::pdf_name(text, fallback);
    const std::u32string characters = common::to_code_points(name);
    if (name.find_first_of("/\\:*?<>|\"") != std::string::npos || name.starts_with('.') ||
        !common::to_lower_full(name).ends_with(".pdf") || characters.size() > 154)
      __builtin_trap();
    if (std::ranges::any_of(characters, [](char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }))
      __builtin_trap();
  }
  const std::string safe = files::safe_name(text);
  if (common::to_code_points(safe).size() != common::to_code_points(text).size() ||
      safe.find_first_of("/\\:*?<>|\"\r\n") != std::string::npos)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (data[0] % 4) {
    case 0: header_word(text); break;
    case 1: base64_lines(rest); break;
    case 2: split(rest); break;
    default: names(text); break;
  }
  return 0;
}
