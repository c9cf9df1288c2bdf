#include "doors/file_names.hpp"

#include "common/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace doors::file_names {

std::string replace_unsafe(std::string_view text) {
  std::string cleaned;
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(text.size());) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    const bool control = (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
    if (control || (c >= 0 && c < 0x80 && std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) !=
                                               std::string_view::npos)) {
      cleaned.push_back('_');
    } else if (c < 0) {
      cleaned += "\uFFFD";
    } else {
      cleaned.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  return cleaned;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::int32_t end = 0;
  for (std::size_t k = 0; k < count && end < static_cast<std::int32_t>(text.size()); ++k)
    U8_FWD_1(text.data(), end, static_cast<std::int32_t>(text.size()));
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string pdf_file_name(std::string_view hint, std::string_view fallback) {
  constexpr std::size_t max_characters = 150;
  const std::string cleaned = replace_unsafe(hint);
  std::string_view name = common::trim_unicode_whitespace(cleaned);
  while (name.starts_with('.')) name.remove_prefix(1);
  std::string result(first_characters(name, max_characters));
  if (result.empty()) result = fallback;
  std::string tail = result.size() >= 4 ? result.substr(result.size() - 4) : result;
  std::ranges::transform(tail, tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (tail != ".pdf") result += ".pdf";
  return result;
}

namespace {

bool kept_in_export_name(UChar32 c) {
  if (c == ' ' || c == '-' || c == '_' || c == '.') return true;
  if (c < 0) return false;
  const std::int8_t category = u_charType(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
         category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool ends_with_extension(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  return std::ranges::equal(name.substr(name.size() - ending.size()), ending, [](unsigned char a, unsigned char b) {
    return std::tolower(a) == std::tolower(b);
  });
}

}  // namespace

std::string export_file_name(std::string_view hint, std::string_view extension) {
  constexpr std::size_t max_name_bytes = 255;
  std::string cleaned;
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(hint.size());) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(hint.data(), at, static_cast<std::int32_t>(hint.size()), c);
    if (kept_in_export_name(c))
      cleaned.append(hint.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    else
      cleaned.push_back('_');
  }
  const std::string ending = "." + std::string(extension);
  std::string ending_kept = ending;
  if (ends_with_extension(cleaned, ending)) {
    ending_kept = cleaned.substr(cleaned.size() - ending.size());
    cleaned.resize(cleaned.size() - ending.size());
  }
  if (cleaned.size() + ending_kept.size() > max_name_bytes) {
    std::size_t end = max_name_bytes - ending_kept.size();
    while (end > 0 && U8_IS_TRAIL(cleaned[end])) --end;
    cleaned.resize(end);
  }
  return cleaned + ending_kept;
}

}  // namespace doors::file_names
