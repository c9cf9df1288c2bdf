// The document assistant's rules over the documentary service's answers: the
// answer check (whether a generated answer may be shown), the request body
// of an explanation, the refusal of each HTTP status and the timing record
// of a call. Pure functions, safe on any thread.
//
//   zorvin::validated_answer(answer["answer"], answer["passages"].size());  // or AppError
#pragma once

#include "domain/app_error.hpp"

#include <knowledge/discussion.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvin {

/// The most passages an answer may come with.
inline constexpr std::size_t max_passages = 8;

/// Accepts the answer when its text is present and bounded and either each
/// citation designates one of `passages` (1-based) or the text is one of the
/// fixed texts of its status; otherwise Validation with the reason.
void validated_answer(const nlohmann::json& answer, std::size_t passages);

/// {"discussion", "query", "requestId", "sourcesOnly"}, the query as given.
std::string explain_body(std::string_view query, const std::optional<std::string>& request_id,
                         const ::knowledge::discussion::Discussion& discussion, bool sources_only);

/// {"discussion", "query"}, the query as given.
std::string search_body(std::string_view query, const ::knowledge::discussion::Discussion& discussion);

/// Accepts a search answer whose "passages" are at most 20, each with a
/// valid library proof; otherwise Validation "Passages invalides", "Preuve
/// invalide" or "Périmètre incompatible", the first failing passage deciding.
void checked_passages(const nlohmann::json& answer);

/// The refusal of an explanation answered with `status` (outside 200 to 299).
std::string explain_refusal(long status);

/// The first 16 characters of the SHA-256 of the request identifier (of the
/// empty text without one): what the log says of a request.
std::string request_mark(const std::optional<std::string>& request_id);

struct Timings {
  std::int64_t authorization_ms = 0;
  std::int64_t transport_ms = 0;
  std::int64_t total_ms = 0;
};

/// The success record of an explanation whose parsed answer is `answer`: the
/// status of its generated "answer" and the service's own "elapsedMs".
nlohmann::json success_timings(const std::string& request, const Timings& timings, const nlohmann::json& answer);

}  // namespace zorvin
