#include "account/errors.hpp"

#include "domain/log.hpp"

#include <spdlog/logger.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace account {
namespace {

constexpr std::array<std::string_view, 13> failure_names{
    "lock", "shell", "http", "uuid", "keychain", "file", "url", "base64", "json", "io", "none", "bytes", "text"};

// Words after which the next value is a secret, whatever it looks like.
constexpr std::array<std::string_view, 16> secret_words{
    "token",  "secret", "password", "passwd", "bearer",    "authorization", "apikey", "api_key",
    "key",    "code",   "verifier", "cookie", "credential", "proof",        "signature", "assertion"};

constexpr std::string_view redacted = "[redacted]";
constexpr std::size_t detail_limit = 300;
constexpr std::size_t long_run = 16;

bool run_character(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '+' || c == '/' || c == '-' || c == '_' || c == '~' || c == '.';
}

bool word_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Separators between a secret word and its value: quotes, colons, equals
// signs and spaces (as in `"token": "..."`, `token=...`, `Bearer ...`). An
// equals sign is no part of a run, so base64 padding ends one.
bool separator(char c) { return c == '"' || c == '\'' || c == ':' || c == '=' || c == ' ' || c == '\t'; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// True when the word ends in one of the secret words ("access_token",
// "refreshToken", "client_secret" all count).
bool secret_word(std::string_view word) {
  const std::string folded = lower(word);
  return std::any_of(secret_words.begin(), secret_words.end(),
                     [&](std::string_view secret) { return std::string_view(folded).ends_with(secret); });
}

}  // namespace

domain::AppError error(std::string message) { return domain::AppError::session(std::move(message)); }

std::string redact_detail(std::string_view detail) {
  std::string out;
  std::size_t i = 0;
  bool value_is_secret = false;
  while (i < detail.size()) {
    if (!run_character(detail[i])) {
      if (!separator(detail[i])) value_is_secret = false;
      out.push_back(detail[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < detail.size() && run_character(detail[end])) ++end;
    const std::string_view run = detail.substr(i, end - i);
    const bool has_digit = std::any_of(run.begin(), run.end(), [](unsigned char c) { return std::isdigit(c); });
    if (value_is_secret || (run.size() >= long_run && has_digit)) {
      out += redacted;
      value_is_secret = false;
    } else {
      out += run;
      // The word part of the run decides whether what follows is secret.
      std::size_t word_end = run.size();
      while (word_end > 0 && !word_character(run[word_end - 1])) --word_end;
      std::size_t word_start = word_end;
      while (word_start > 0 && word_character(run[word_start - 1])) --word_start;
      value_is_secret = word_end == run.size() && secret_word(run.substr(word_start, word_end - word_start));
    }
    i = end;
  }
  if (out.size() > detail_limit) {
    std::size_t cut = detail_limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;  // whole UTF-8 characters
    out.resize(cut);
  }
  return out;
}

domain::AppError io_error(Failure kind, std::string_view detail, std::source_location where) {
  domain::logger("corvantile_studio_lib::cloud")
      ->error("Stockage local refusé ({}:{}) [{}] {}", where.file_name(), where.line(),
              failure_names[static_cast<std::size_t>(kind)], redact_detail(detail));
  return domain::AppError::storage(std::string(io_error_message));
}

domain::AppError io_error(std::span<const std::uint8_t>, std::source_location where) {
  return io_error(Failure::bytes, {}, where);
}

}  // namespace account
