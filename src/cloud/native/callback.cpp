// The loopback callback's request check, apart from the socket so that the
// fuzz target can take it alone.
#include "cloud/native/loopback.hpp"

#include "net/curl_url.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace cloud::native {

namespace {

// Strict check by decoding: each sequence must be complete, in its shortest form, at most U+10FFFF
// and no surrogate. Empty text is valid.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xe0) == 0xc0) {
      length = 2;
      point = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3;
      point = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4;
      point = c & 0x07;
    } else {
      return false;
    }
    // Comes before the continuation bytes are read, so a sequence cut off at the end never reads
    // past the text.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    // Smallest code point for each length, indexed by length. C0 AF decodes to 0x2F, which is
    // below 0x80 for two bytes, so this overlong slash is refused.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

// ASCII header names compare without regard to case; the casts matter because tolower is undefined
// for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Turns "a+b%2Fc" into "a b/c". A percent sign without two hex digits after it stays as plain
// text, so "%2" and "%zz" pass through unchanged. The result always holds a value, which is why
// query_pairs dereferences it unchecked.
std::optional<std::string> form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The decoded query pairs of an accepted request, or none when the request
// breaks a rule before the query.
std::optional<std::vector<std::pair<std::string, std::string>>> query_pairs(std::string_view request,
                                                                             std::string_view host) {
  if (request.size() > max_request || !valid_utf8(request)) return std::nullopt;
  const std::size_t end = request.find("\r\n\r\n");
  // The first blank line must also be the end of the request: 4 is the length of the two line
  // breaks. Anything after it, such as a body, is refused.
  if (end == std::string_view::npos || end + 4 != request.size()) return std::nullopt;
  const std::string_view head = request.substr(0, end);
  std::vector<std::string_view> lines;
  // Splits at each line break; the last line has none after it and ends the loop.
  for (std::size_t start = 0;;) {
    const std::size_t next = head.find("\r\n", start);
    lines.push_back(head.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    if (next == std::string_view::npos) break;
    start = next + 2;
  }
  const std::string_view first = lines.front();
  // 13 is "GET " (4) plus " HTTP/1.1" (9), which keeps the subtraction below from wrapping. "GET
  // /?a=1 HTTP/1.1" has 18 characters, so the target is the 5 of "/?a=1".
  if (first.size() < 13 || !first.starts_with("GET ") || !first.ends_with(" HTTP/1.1")) return std::nullopt;
  const std::string_view target = first.substr(4, first.size() - 4 - 9);
  if (target.size() < 2 || !target.starts_with("/?") || target.find('#') != std::string_view::npos)
    return std::nullopt;
  if (lines.size() < 2) return std::nullopt;
  int hosts = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = lines[i].substr(0, colon);
    if (same_name(name, "Host")) {
      // The value must equal the expected host exactly once outer blanks are trimmed. Repeated
      // Host lines are counted, and the total must be one.
      if (trim(lines[i].substr(colon + 1)) != host) return std::nullopt;
      ++hosts;
    } else if (same_name(name, "Content-Length") || same_name(name, "Transfer-Encoding")) {
      // Either header would announce a body, which this callback does not take.
      return std::nullopt;
    }
  }
  if (hosts != 1) return std::nullopt;
  const std::string address = "http://" + std::string(host) + std::string(target);
  const net::Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* query = nullptr;
  std::string query_text;
  if (curl_url_get(url.get(), CURLUPART_QUERY, &query, 0) == CURLUE_OK && query != nullptr) {
    // Copied so that curl's buffer can be freed at once. The text is still percent-encoded, so an
    // encoded "&" or "=" cannot split a pair.
    query_text = query;
    curl_free(query);
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  // Empty pieces are skipped: "a=1&&b=2" gives two pairs. At the last piece next is the text's
  // size, so start moves one past it and the loop ends.
  for (std::size_t start = 0; start <= query_text.size();) {
    std::size_t next = query_text.find('&', start);
    if (next == std::string::npos) next = query_text.size();
    const std::string_view pair = std::string_view(query_text).substr(start, next - start);
    if (!pair.empty()) {
      const std::size_t equals = pair.find('=');
      // Without "=", the whole piece is the name and the value is empty.
      auto name = form_decode(pair.substr(0, equals));
      auto value = form_decode(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
      pairs.emplace_back(std::move(*name), std::move(*value));
    }
    start = next + 1;
  }
  return pairs;
}

}  // namespace

// Accepts a request only with one matching state, one non-empty code of at most 4096 bytes and no
// error parameter. Other names are ignored.
std::optional<std::string> callback_code(std::string_view request, std::string_view host, std::string_view state) {
  const auto pairs = query_pairs(request, host);
  if (!pairs) return std::nullopt;
  int states = 0, codes = 0;
  std::string code;
  for (const auto& [name, value] : *pairs) {
    if (name == "error") return std::nullopt;
    if (name == "state") {
      // Counting matters as well as comparing: with no state at all the comparison never runs, and
      // only the count refuses the request.
      ++states;
      if (value != state) return std::nullopt;
    }
    if (name == "code") {
      ++codes;
      code = value;
    }
  }
  // Two codes are refused even when equal, so the last one read can never win over an earlier one.
  if (states != 1 || codes != 1 || code.empty() || code.size() > 4096) return std::nullopt;
  return code;
}

}  // namespace cloud::native
