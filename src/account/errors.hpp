// The central account's two error makers. account::error is a Session refusal
// with its own message; account::io_error turns any low-level failure (file,
// keychain, JSON, HTTP client, URL, base64, UUID, shell, a byte buffer, a
// text, or nothing at all) into the one Storage refusal with the fixed
// message, after one error line under the target "corvantile_studio_lib::cloud":
//
//   Stockage local refusé (<file>:<line>) [<kind>] <detail>
//
//   throw account::io_error(account::Failure::file, error.message());
//   throw account::io_error(key_bytes);  // a byte buffer: no detail at all
//
// The detail is filtered before it is logged (redact_detail): a failure's
// description can quote a token, a key or a password, and none may reach
// the log.
#pragma once

#include "domain/app_error.hpp"

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

namespace account {

inline constexpr std::string_view io_error_message =
    "Coffre natif indisponible ou accès refusé. Déverrouillez le trousseau de clés de la session puis "
    "reconnectez-vous. Aucune donnée effacée.";

/// The kinds of low-level failure, named in the log line.
enum class Failure : std::uint8_t { lock, shell, http, uuid, keychain, file, url, base64, json, io, none, bytes, text };

/// Session with `message`.
domain::AppError error(std::string message);

/// Logs the failure and answers Storage with io_error_message.
domain::AppError io_error(Failure kind, std::string_view detail = {},
                          std::source_location where = std::source_location::current());
/// A failure that carries raw bytes: logged without any detail.
domain::AppError io_error(std::span<const std::uint8_t> bytes,
                          std::source_location where = std::source_location::current());

/// The detail as it may be logged: secret-looking values replaced by
/// "[redacted]" (the value after a word such as token, secret, password,
/// key, code, bearer or authorization; any run of 16 or more letters,
/// digits and the signs + / - _ ~ . that holds a digit), then cut to its
/// first 300 characters.
std::string redact_detail(std::string_view detail);

}  // namespace account
