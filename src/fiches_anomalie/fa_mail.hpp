// The e-mail drafts of the anomaly sheets: the message layout of an .eml
// draft, its header words and base64 lines, and the split of a dispatch into
// messages of at most 18 MiB of files, the first file heading each one.
//
//   const std::string message = eml(recipients("a@x.fr; b@y.fr"), subject, body, {{name, "application/pdf", pdf}});
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fiches_anomalie::fa_mail {

struct Attachment {
  std::string name;
  std::string mime_type;
  std::span<const std::uint8_t> bytes;
};

inline constexpr std::size_t batch_limit = 18'874'368;

/// The recipients of a `faRecipients` text: split at ";", each piece
/// trimmed, the empty ones dropped; the addresses are not checked.
std::vector<std::string> recipients(std::string_view text);

/// ASCII text unchanged, whatever its length; any other text one RFC 2047
/// word "=?UTF-8?B?...?=", never split or folded.
std::string header_word(std::string_view text);

/// The standard base64 of `bytes` in lines of 76 characters joined by CRLF,
/// without a CRLF after the last line.
std::string b64_lines(std::span<const std::uint8_t> bytes);

/// The messages of a dispatch, each a list of file positions: file 0 heads
/// every message, and a message grows past `batch_limit` only when it holds
/// file 0 and a single other file.
std::vector<std::vector<std::size_t>> batches(std::span<const std::size_t> sizes);

/// The whole draft in CRLF lines: X-Unsent, MIME-Version, To, Subject, a
/// multipart/mixed body of the base64 text part and the attachments, each
/// named by header_word of its safe name. Control characters are dropped
/// from the To and Subject headers.
std::string eml(std::span<const std::string> recipients, std::string_view subject, std::string_view body,
                std::span<const Attachment> attachments);

}  // namespace fiches_anomalie::fa_mail
