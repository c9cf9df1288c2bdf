/*
 * Shapes and checks the JSON of the team view without any state, store or network. On a good call
 * fresh_answer vets the reply before it is saved; on an unavailable service stored_answer reads
 * the saved text and offline_reply marks it. Replies are passed by value, so marking one leaves
 * the saved row as it was.
 */
#include "cloud/team/team_answers.hpp"

#include "cloud/business_answers.hpp"
#include "account/errors.hpp"

#include "common/text.hpp"

#include <array>
#include <optional>

namespace cloud::team {
namespace {

constexpr std::size_t query_characters = 100;

// Compared with the whole message, character for character: rewording one where it is raised,
// without changing it here, would turn the offline view into an error.
constexpr std::array<std::string_view, 5> unavailability = {
    "Session centrale requise",
    "Renouvellement interrompu : reconnectez-vous en ligne.",
    "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.",
    "Serveur indisponible : copies locales accessibles selon votre autorisation hors ligne",
    "Réauthentification requise après un renouvellement interrompu. Vos données sont conservées.",
};

nlohmann::json empty_reply(std::string_view role) {
  return {{"members", nlohmann::json::array()}, {"requests", nlohmann::json::array()}, {"role", role}};
}

}  // namespace

std::string_view role_name(std::uint8_t level) {
  switch (level) {
    case 0: return "agent";
    case 1: return "responsable";
    default: return "admin";
  }
}

nlohmann::json unbound_reply(std::string_view role) {
  nlohmann::json reply = empty_reply(role);
  reply["offline"] = true;
  return reply;
}

nlohmann::json pending_reply(std::string_view role) {
  nlohmann::json reply = empty_reply(role);
  reply["pendingSync"] = true;
  return reply;
}

nlohmann::json fresh_answer(nlohmann::json answer) {
  if (!answer.is_object()) throw business::failed();
  return answer;
}

nlohmann::json offline_reply(nlohmann::json stored, std::string_view role) {
  stored["role"] = role;
  stored["offline"] = true;
  // Members are served from the copy, but pending requests are emptied because they may have been
  // settled since.
  stored["requests"] = nlohmann::json::array();
  return stored;
}

nlohmann::json stored_answer(const std::optional<std::string>& payload) {
  if (!payload) return {{"members", nlohmann::json::array()}, {"requests", nlohmann::json::array()}};
  // With exceptions off, malformed text gives a discarded value, which is not an object, so it
  // meets the same error as valid JSON of another type.
  nlohmann::json stored = nlohmann::json::parse(*payload, nullptr, false);
  if (!stored.is_object()) throw account::io_error(account::Failure::json, "cached team is no JSON object");
  return stored;
}

bool team_unavailable(const domain::AppError& error) {
  if (error.kind() != domain::ErrorKind::Session) return false;
  for (std::string_view message : unavailability)
    if (error.message() == message) return true;
  return false;
}

std::optional<std::string> candidate_query(std::string_view query) {
  const std::string_view trimmed = common::trim_unicode_whitespace(query);
  std::size_t end = 0;
  std::size_t characters = 0;
  // Each turn steps over one whole UTF-8 character, so the cut never splits one: "é" (C3 A9) moves
  // end by 2 and characters by 1, and 150 of them stop at end 200.
  for (; end < trimmed.size() && characters < query_characters; ++characters) {
    ++end;  // past the lead byte, then its continuation bytes
    while (end < trimmed.size() && (static_cast<unsigned char>(trimmed[end]) & 0xC0) == 0x80) ++end;
  }
  // Counts characters, not bytes: " é " trims to one character of two bytes and gives none.
  if (characters < 2) return std::nullopt;
  return std::string(trimmed.substr(0, end));
}

}  // namespace cloud::team
