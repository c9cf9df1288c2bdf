// The pure text functions of a collection reading: the comparison form of an
// OCR text, the codes, dossier keys, dates and page ranges read from it, and
// the keys and scores that compare names of equipment. None of them fails or
// logs; an unreadable input gives an empty value or a score of 0.
//
//   if (collection::fold(text).find("FOLIOS INSERES") != std::string::npos) ...
//   const std::string code = collection::code_of(cell, false);   // «e12-3» → «E12-3»
//   const float score = collection::resemblance("CV12", "CU12");
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace collection {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_letter(c); }

/// One CEP terminal strip found on a rack front.
struct Cep {
  std::string baie;    // rack name
  std::string panier;  // tray, «PEP3»
  std::string repere;  // mark of the equipment written with the strip
  std::string pip;     // PIP line without its prefix, «3-L2»
  std::string facade;  // «E12 f.3»
  std::uint32_t numero = 0;  // never 0 once kept
  std::uint32_t page = 0;
  friend bool operator==(const Cep&, const Cep&) = default;
};

/// Cyrillic letters that look like Latin ones (А, В, Е, К, М, Н, О, Р, С, Т,
/// У, Х in both cases) as the Latin capital; everything else unchanged.
std::string latin(std::string_view text);

/// The capitals OCR confuses with digits: I and L as 1, O and Q as 0, S as 5,
/// Z as 2; nothing else changes.
std::string confusable(std::string_view text);

/// Comparison form: `latin`, French accents removed (À Â Ä Ç È É Ê Ë Î Ï Ô Ö
/// Ù Û Ü), en and em dashes as "-", ASCII capitals, each run of white space
/// as one space, trimmed.
std::string fold(std::string_view text);

/// The word tokens of a text: cut at every character that is not an ASCII
/// letter, digit or "-", hyphens trimmed from each piece, empty pieces dropped.
std::vector<std::string_view> tokens(std::string_view text);

/// E, two or three ASCII digits, optionally "-" and one or two digits.
bool has_code_form(std::string_view token);

/// The code a text names: with `numeric`, its first run of digits as a 32-bit
/// number («007» gives «7»); otherwise its last token of the document-code
/// form, or a short tail after its last hyphen, or its last token.
std::string code_of(std::string_view text, bool numeric);

/// The ASCII letters (upper-cased) and digits of a dossier number.
std::string dossier_key(std::string_view text);

/// A JSON string holding a "%Y-%m-%d" date, trimmed; "" for anything else.
std::string iso(const nlohmann::json& value);

/// Ascending pages written compactly: «1-3, 5, 7-8».
std::string ranges(const std::vector<std::uint32_t>& pages);

/// The code of a page-footer reference «E00005-BORD…» → «E05»; nothing
/// for any other token.
std::optional<std::string> footer_code(std::string_view token);

/// The key of an equipment mark: ASCII letters in capitals and digit runs
/// without leading zeros, a leading "BSP" removed; with `drop_long`, runs of
/// three or more digits left out.
std::string repere_key(std::string_view text, bool drop_long);

/// Longest common subsequence of the two texts' characters over the larger
/// character count; 0 when either is empty.
float similarity(std::string_view a, std::string_view b);

/// The better of the raw similarity of the `confusable` texts and, when both
/// keys hold at least 6 characters, the similarity of their keys.
float resemblance(std::string_view a, std::string_view b);

/// ASCII letters (upper-cased) and digits of a rack or tray name.
std::string place_key(std::string_view text);

/// `latin`, then the ASCII letters and digits but I and T, upper-cased.
std::string schema_name_key(std::string_view text);

/// One CEP index per mark: first the strips whose mark has the same exact
/// key, then a single free strip with the same short key; a strip goes to
/// one mark at most.
std::vector<std::optional<std::size_t>> match_ceps(const std::vector<std::string>& marks,
                                                   const std::vector<Cep>& ceps);

/// The first `count` characters of `text` trimmed of white space.
std::string first_chars(std::string_view text, std::size_t count);

/// The text of a JSON string, "" for any other value.
std::string text_of(const nlohmann::json& value);

/// ASCII letters upper-cased, other bytes unchanged.
std::string ascii_upper(std::string_view text);

/// A text read as a 32-bit decimal number with an optional leading "+".
std::optional<std::uint32_t> parse_number(std::string_view text);

}  // namespace collection
