/*
 * Lays out mail drafts as text and decides which files travel in which message. `eml` builds one
 * draft, passing the subject and file names through `header_word` and the content of each part
 * through `b64_lines`. `recipients` and `batches` stand apart from it: they prepare the address
 * list and the file positions from which a caller makes its drafts. Nothing here sends mail or
 * keeps state between calls.
 */
#include "fiches_anomalie/fa_mail.hpp"

#include "doors/sheet_file_names.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"

#include <algorithm>
#include <cstdint>

namespace fiches_anomalie::fa_mail {
namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::size_t line_characters = 76;

// A header value cannot break its line: C0 controls, DEL and C1 controls go.
std::string without_controls(std::string_view text) {
  // Filtered by character, not by byte: "É" is C3 89 in UTF-8, and dropping bytes 80 to 9F would
  // break it.
  std::u32string characters = common::to_code_points(text);
  std::erase_if(characters, [](char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); });
  return common::from_code_points(characters);
}

// A fresh 39-character separator for each draft. Base64 has no "-", so no line of an encoded part
// can be taken for a delimiter.
std::string boundary() {
  std::string hex = common::Uuid::v4().to_string();
  std::erase(hex, '-');
  return "cvs-fa-" + hex;
}

std::span<const std::uint8_t> utf8_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::vector<std::string> recipients(std::string_view text) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  // Without a further ";" `end` is the text's size and `start` moves one past it, which ends the
  // loop. "a;;b" gives "a" and "b".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view piece = common::trim_unicode_whitespace(text.substr(start, end - start));
    if (!piece.empty()) addresses.emplace_back(piece);
    start = end + 1;
  }
  return addresses;
}

std::string header_word(std::string_view text) {
  // The cast matters where `char` is signed: bytes from 0x80 up would be negative and pass as
  // ASCII.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(text);
  return "=?UTF-8?B?" + common::base64_encode(text) + "?=";
}

std::string b64_lines(std::span<const std::uint8_t> bytes) {
  const std::string encoded = common::base64_encode(bytes);
  std::string lines;
  lines.reserve(encoded.size() + encoded.size() / line_characters * crlf.size());
  for (std::size_t at = 0; at < encoded.size(); at += line_characters) {
    if (at > 0) lines += crlf;
    lines.append(encoded, at, line_characters);
  }
  return lines;
}

std::vector<std::vector<std::size_t>> batches(std::span<const std::size_t> sizes) {
  std::vector<std::vector<std::size_t>> messages;
  if (sizes.empty()) return messages;
  messages.push_back({0});
  std::size_t running = sizes[0];
  for (std::size_t file = 1; file < sizes.size(); ++file) {
    // running + size > limit, without overflow.
    const bool over = running > batch_limit || sizes[file] > batch_limit - running;
    // A message holding only file 0 takes the next file whatever its size, or a large file would
    // never find a place. With 10, 6 and 5 MiB, the first two make 16; 5 more would pass 18, so
    // the result is {0, 1} and {0, 2}.
    if (over && messages.back().size() >= 2) {
      messages.push_back({0});
      running = sizes[0];
    }
    messages.back().push_back(file);
    // The sum stops at `SIZE_MAX` instead of wrapping to a small value that would let more files
    // in.
    running = sizes[file] > SIZE_MAX - running ? SIZE_MAX : running + sizes[file];
  }
  return messages;
}

std::string eml(std::span<const std::string> recipients, std::string_view subject, std::string_view body,
                std::span<const Attachment> attachments) {
  const std::string separator = boundary();
  std::string to;
  for (const std::string& address : recipients) {
    if (!to.empty()) to += ", ";
    to += without_controls(address);
  }
  std::string message;
  const auto line = [&message](std::string_view text) {
    message += text;
    message += crlf;
  };
  // Mail programs that know this header open the file as a draft still to be sent.
  line("X-Unsent: 1");
  line("MIME-Version: 1.0");
  line("To: " + to);
  line("Subject: " + header_word(without_controls(subject)));
  line("Content-Type: multipart/mixed; boundary=\"" + separator + "\"");
  // The empty line ends the headers; what follows belongs to the parts.
  line("");
  line("--" + separator);
  line("Content-Type: text/plain; charset=utf-8");
  line("Content-Transfer-Encoding: base64");
  line("");
  line(b64_lines(utf8_bytes(body)));
  for (const Attachment& attachment : attachments) {
    const std::string name = header_word(doors::sheet_files::safe_name(attachment.name));
    line("--" + separator);
    line("Content-Type: " + attachment.mime_type + "; name=\"" + name + "\"");
    line("Content-Disposition: attachment; filename=\"" + name + "\"");
    line("Content-Transfer-Encoding: base64");
    line("");
    line(b64_lines(attachment.bytes));
  }
  // The trailing "--" marks the end of the last part, and is written even without attachments.
  line("--" + separator + "--");
  return message;
}

}  // namespace fiches_anomalie::fa_mail
