// The pure part of the project team: the role names, the team replies the
// workstation builds itself, the reading of the central service's answers
// and of the cached ones, the central unavailability test and the search
// text sent for candidates. Needs no shell (fuzzed alone).
#pragma once

#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cloud::team {

/// "agent", "responsable" or "admin" for the authority levels 0, 1 and 2.
std::string_view role_name(std::uint8_t level);

/// {"members": [], "offline": true, "requests": [], "role": role}.
nlohmann::json unbound_reply(std::string_view role);
/// {"members": [], "pendingSync": true, "requests": [], "role": role}.
nlohmann::json pending_reply(std::string_view role);

/// A fresh answer as it is stored: a JSON object; failed() otherwise.
nlohmann::json fresh_answer(nlohmann::json answer);
/// The stored answer served offline: role set, offline true, requests [].
nlohmann::json offline_reply(nlohmann::json stored, std::string_view role);
/// A stored payload: {"members": [], "requests": []} without one; Storage
/// through io_error when it is no JSON object.
nlohmann::json stored_answer(const std::optional<std::string>& payload);

/// Whether the error is one of the five central unavailability errors.
bool team_unavailable(const domain::AppError& error);

/// The query trimmed at both ends and cut to its first 100 characters
/// (code points); none when fewer than 2 remain.
std::optional<std::string> candidate_query(std::string_view query);

}  // namespace cloud::team
