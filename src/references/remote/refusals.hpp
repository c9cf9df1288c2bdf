// The French messages of the documentary service's refusals: an HTTP status,
// a failure before any answer, a refused answer explained by its path, and
// the publication refusals a 422 answer may name.
//
//   throw references::remote::transfer::response_error(422, "/api/publications/x/commit", first_bytes);
#pragma once

#include "net/http.hpp"
#include "domain/app_error.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace references::remote::transfer {

/// The most of a refused answer's body that response_error looks at.
inline constexpr std::size_t refusal_read_cap = 4096;

/// Forbidden for 403; the update message for 426; otherwise Validation "Le
/// serveur documentaire a répondu HTTP {status}. Aucune activation
/// partielle.".
domain::AppError http_error(long status);

/// The time-limit, connection or general sentence, followed by the
/// reassurance that the installed library stays.
domain::AppError transport_error(const net::HttpFailure& failure);

/// The known refusal a publication answer's JSON member "error" names, or
/// none for any other body.
std::optional<domain::AppError> publication_refusal(std::string_view body);

/// A refused answer to `path` (its query ignored): the 403 messages of the
/// glossary, the assistant, the NS1 catalogue and the procedures; for 422 a
/// known publication refusal in `body` (the first bytes read, longer than
/// refusal_read_cap when the answer went on); otherwise http_error.
domain::AppError response_error(long status, std::string_view path, std::string_view body);

}  // namespace references::remote::transfer
