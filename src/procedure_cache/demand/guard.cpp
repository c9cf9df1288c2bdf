/*
 * Ties a download to the user who started it. guard() captures the local user id and the central
 * session epoch before the network exchange, and same() reads both again before a result is kept.
 * The store is held only while the identity is read. Network refusals go through unavailable(),
 * which folds the offline conditions into one message.
 */
#include "procedure_cache/demand/guard.hpp"

#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "shell/security_session.hpp"

#include <common/text.hpp>
#include <nlohmann/json.hpp>

#include <array>

namespace procedure_cache::demand {
namespace {

// Searched for as substrings of a lower-cased message, so each entry must itself be in lower case.
constexpr std::array<std::string_view, 5> offline_words = {"hors ligne", "connexion interrompue",
                                                           "serveur indisponible", "réseau",
                                                           "serveur documentaire impossible"};

}  // namespace

shell::AppState& state_of(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw domain::AppError::storage("Service local indisponible.");
  return *state;
}

std::string identity(shell::App& app) {
  return doors::locked(state_of(app),
                [](shell::Store& store) { return security::require_documentary(store, "procedures").id; });
}

Guard guard(shell::App& app) {
  std::string user = identity(app);
  return {std::move(user), account::EPOCH.load()};
}

// The same user with an epoch gone from 4 to 5 is refused too.
void same(shell::App& app, const Guard& guard) {
  if (identity(app) != guard.identity || account::EPOCH.load() != guard.epoch) throw invalid();
}

void progress(shell::App& app, std::string_view revision_id, std::uint64_t done, std::uint64_t total) {
  try {
    app.emit(progress_event, nlohmann::json{{"revisionId", revision_id}, {"done", done}, {"total", total}}.dump());
  } catch (const std::exception&) {  // the gauge misses one step; the download goes on
  }
}

domain::AppError offline() { return domain::AppError::validation(std::string(offline_message)); }

domain::AppError unavailable(const domain::AppError& error) {
  // Other kinds return before the words are looked at, so a storage failure that mentions the
  // network keeps its own message.
  if (error.kind() != domain::ErrorKind::Session && error.kind() != domain::ErrorKind::Validation) return error;
  const std::string lowered = common::to_lower_full(error.message());
  for (const std::string_view word : offline_words)
    if (lowered.find(word) != std::string::npos) return offline();
  return error;
}

}  // namespace procedure_cache::demand
