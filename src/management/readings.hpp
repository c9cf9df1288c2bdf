// What the management folder reads from outside bytes and texts, apart from
// the store so that the fuzz target links it alone: an imported file's
// signature and names, the words of a search, the passages of a text
// extract, the OCR service's answer and the name offered for a download.
//
//   if (!management::signature_matches("pdf", bytes)) throw ...;
//   for (const management::Passage& p : management::passages(markdown)) ...
//   const management::OcrAnswer read = management::ocr_answer(body);
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace management {

/// The largest file imported or sent to OCR: 45 MiB, itself accepted.
inline constexpr std::uint64_t max_file_bytes = 47'185'920;
/// The largest answer read from the OCR service.
inline constexpr std::size_t max_ocr_answer_bytes = 16'777'216;

/// Whether `bytes` start with the signature of the lower-case extension
/// `kind` ("pdf", "png", "jpg" or "jpeg"); false for any other kind.
bool signature_matches(std::string_view kind, std::span<const std::uint8_t> bytes);

/// The name a file is stored under: `last_component` when it is UTF-8, else
/// "Document"; NUL, slash and backslash as underscores; at most 255
/// characters.
std::string stored_name(std::string_view last_component);

/// The revision mark read from a stored name: after the last "-" of the name
/// without its extension, when the part before it holds a "-" too, one to
/// three ASCII letters or digits, upper-cased; "" otherwise.
std::string indice_from_name(std::string_view name);

/// `text` cut to its first `characters` characters (code points).
std::string first_characters(std::string_view text, std::size_t characters);

/// The search terms of a query: pieces of letters, digits, "-", "." and
/// "/" without those three at either end, of at least two characters; the
/// first 12.
std::vector<std::string> search_terms(std::string_view query);

/// The FTS5 expression of the terms: each a double-quoted prefix query
/// without its double quotes, joined by " AND ".
std::string match_expression(const std::vector<std::string>& terms);

/// A piece of a text extract: its page and its text (at most 1800 bytes).
struct Passage {
  std::uint32_t page = 1;
  std::string text;
  friend bool operator==(const Passage&, const Passage&) = default;
};

/// The passages of a Markdown extract whose pages begin "<!-- page N -->":
/// consecutive paragraphs of a page gathered up to 900 bytes, longer
/// paragraphs cut into pieces of at most 1800 bytes on character
/// boundaries.
std::vector<Passage> passages(std::string_view markdown);

/// What the OCR service answered, as the management OCR reads it.
struct OcrAnswer {
  std::string extract;  // the pages, each after its marker; "" without pages
  nlohmann::json annotation;  // null when absent
};

/// The answer body read as JSON (std::invalid_argument when it is not),
/// its `pages` turned into the text extract and its `annotation` kept.
OcrAnswer ocr_answer(std::string_view body);

/// The name offered in the save dialog of a download: "/", "\", NUL and ":"
/// as "-", at most 200 characters.
std::string offered_name(std::string_view file_name);

}  // namespace management
