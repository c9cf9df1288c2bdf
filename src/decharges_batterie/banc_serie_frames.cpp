// What the bench link does to bytes and texts without a port: the frames cut
// from the stream, the journal's rendering, the autosave's name and line ends.
#include "decharges_batterie/banc_serie.hpp"

#include <fmt/format.h>

namespace decharges_batterie::banc_serie {
namespace {

constexpr std::size_t max_pending = 1024;
constexpr std::size_t max_stem = 80;

}  // namespace

// Meant to be called after each append to `pending`. With bytes 01 41 42 02 01 43 it returns "AB"
// and leaves 01 43, which a later read can complete.
std::vector<std::string> extract_frames(std::string& pending) {
  std::vector<std::string> frames;
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = pending.find('\x01', from);
    if (start == std::string::npos) {
      pending.clear();
      break;
    }
    const std::size_t end = pending.find('\x02', start + 1);
    if (end == std::string::npos) {
      // Erasing up to the open marker also removes the frames already taken; without it the next
      // call would return them again.
      pending.erase(0, start);
      if (pending.size() > max_pending) pending.clear();
      break;
    }
    std::string frame = pending.substr(start + 1, end - start - 1);
    // Masking comes after the cut, so a raw 0x81 or 0x82 does not act as a marker; inside a frame
    // it becomes 0x01 or 0x02.
    for (char& c : frame) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    frames.push_back(std::move(frame));
    from = end + 1;
  }
  return frames;
}

std::string lisible(std::span<const unsigned char> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const unsigned char byte : bytes) {
    // "<" itself is written "<3C>", so a "<" in the result opens a hex code and nothing else.
    if (byte >= 0x20 && byte <= 0x7E && byte != '<')
      text.push_back(static_cast<char>(byte));
    else
      text += fmt::format("<{:02X}>", byte);
  }
  return text;
}

std::optional<std::string> autosave_stem(std::string_view name) {
  std::string stem;
  for (const char c : name) {
    if (stem.size() == max_stem) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      stem.push_back(c);
  }
  if (stem.empty()) return std::nullopt;
  return stem;
}

std::string crlf(std::string_view text) {
  std::string widened;
  widened.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    // Every LF gains a CR first, so an existing CR LF becomes CR CR LF, which the second loop
    // folds back to CR LF; a lone LF ends as CR LF.
    if (c == '\n') widened += '\r';
    widened.push_back(c);
  }
  std::string result;
  result.reserve(widened.size());
  for (std::size_t at = 0; at < widened.size(); ++at) {
    if (widened.compare(at, 3, "\r\r\n") == 0) {
      result += "\r\n";
      at += 2;
    } else {
      result.push_back(widened[at]);
    }
  }
  return result;
}

}  // namespace decharges_batterie::banc_serie
