// The knowledge commands over the signed release of the library:
// knowledge_sync (downloads, verifies and installs the current release),
// knowledge_status (the release in force and its impact models),
// knowledge_graph (the walk a question asks for, with the proofs of the
// mentions it started from), knowledge_impact (one model evaluated for a
// scenario, kept in the history) and knowledge_history (the analyses kept).
// The store is never held during the download.
#include "knowledge_service/documentary_call.hpp"
#include "knowledge_service/history.hpp"
#include "knowledge_service/releases.hpp"

#include "cloud/access.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <common/record.hpp>
#include <knowledge/evaluation.hpp>
#include <knowledge/traversal.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>

namespace commands::knowledge_service {
using namespace ::knowledge_service;
namespace {

using domain::AppError;
using ::knowledge::bundle::Bundle;

// Compared with std::string::size, so the cap counts bytes: an accented letter takes two in UTF-8.
// The refusal in knowledge_graph spells the figure out, so both change together.
constexpr std::size_t question_cap = 200;

// Needed by the one handler here that receives the App instead of the AppState. The lookup gives a
// null pointer when no state is registered, which becomes a storage error before anything is
// dereferenced.
shell::AppState& app_state(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

// Takes the store just long enough to read the user's id, then releases it, so that knowledge_sync
// can await the download without holding it.
std::string knowledge_user(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) { return security::require_documentary(store, "knowledge").id; });
}

asio::awaitable<std::string> download(shell::App& app) {
  // The token is fetched through shell::blocking and awaited, so this coroutine is suspended
  // meanwhile.
  const auto access = co_await shell::blocking(app.runtime(), [&app] { return cloud::access_token(app); });
  const Exchange exchange{.path = "/knowledge.json", .cap = envelope_cap};
  Reply reply;
  try {
    reply = co_await call_on_pool(app, access, exchange);
  } catch (const CallFailure& failure) {
    // An answer over envelope_cap gets its own message; every other CallFailure becomes the
    // internal error.
    if (failure.failure == Failure::too_large) throw invalid("Paquet trop volumineux");
    throw internal();
  }
  // Tested before the general range, which would otherwise swallow it: 403 gives the access
  // refusal, while 404 or 500 gives the message about no accessible package.
  if (reply.status == 403) throw AppError::forbidden("Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur");
  if (reply.status < 200 || reply.status > 299)
    throw invalid("Aucun paquet de connaissances accessible pour le corpus courant");
  // The body is a member of a local, which a plain co_return would copy; the move spares a second
  // copy of the envelope.
  co_return std::move(reply.body);
}

asio::awaitable<nlohmann::json> knowledge_sync(shell::App& app) {
  shell::AppState& state = app_state(app);
  // Read before the user, so that any move of the counter from here on shows in the comparison
  // made after the download.
  const std::uint64_t epoch = account::EPOCH.load();
  const std::string user = knowledge_user(state);
  const std::string envelope = co_await download(app);
  co_return doors::locked(state, [&](shell::Store& store) {
    // The store was free during the download, so access and identity are established again. The id
    // alone would miss a counter that moved while the user stayed the same, hence both tests. They
    // come before install, so a changed session installs nothing.
    if (security::require_documentary(store, "knowledge").id != user || account::EPOCH.load() != epoch)
      throw invalid("Session modifiée");
    return install(store.connection, envelope, key(), store.clock().unix_seconds());
  });
}

// The release in force and whether it expired, read under the store.
struct InForce {
  Bundle release;
  // Expiry is only reported here; the caller decides whether it matters.
  bool stale = false;
};

// Checks access before reading the release. An expired release is still returned: knowledge_status
// and knowledge_graph answer with the flag, while knowledge_impact does its own reading because it
// refuses.
InForce in_force(shell::Store& store) {
  security::require_documentary(store, "knowledge");
  InForce held{current(store.connection), false};
  // The comparison is strict: with expires_at at 1000, the release is in force at 1000 and stale
  // from 1001.
  held.stale = held.release.expires_at < store.clock().unix_seconds();
  return held;
}

nlohmann::json knowledge_status(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) {
    const InForce held = in_force(store);
    return nlohmann::json{{"corpusVersion", held.release.corpus_version},
                          {"expiresAt", held.release.expires_at},
                          {"models", common::to_value(held.release.models)},
                          {"stale", held.stale},
                          {"version", held.release.version}};
  });
}

nlohmann::json knowledge_graph(shell::AppState& state, std::string query) {
  // Refused before the store is taken. A question of exactly 200 bytes passes, 201 does not.
  if (query.size() > question_cap) throw invalid("Recherche limitée à 200 octets");
  return doors::locked(state, [&](shell::Store& store) {
    const InForce held = in_force(store);
    const Bundle& release = held.release;
    ::knowledge::Access library;
    library.library = true;
    auto walk = ::knowledge::traversal::query_with_mentions(query, library, release.entities, release.assertions,
                                                            release.proofs, release.mentions);
    if (!walk) throw internal();
    // Keyed by proof id, so a proof shared by several mentions is sent once: three resolutions
    // citing p1, p1 and p2 give two entries.
    std::map<std::string, nlohmann::json> proofs;
    for (const auto& resolution : walk->resolutions) {
      // A mention whose proof is absent from the release is skipped, and the walk is still
      // answered.
      const auto found = release.proofs.find(resolution.mention.proof_id);
      if (found != release.proofs.end()) proofs.try_emplace(found->first, common::to_value(found->second));
    }
    nlohmann::json graph = common::to_value(*walk);
    // The resolutions served to collect the proofs above and are left out of the answer, which
    // carries mentionProofs beside the graph instead.
    graph.erase("resolutions");
    return nlohmann::json{{"graph", std::move(graph)},
                          {"mentionProofs", proofs},
                          {"stale", held.stale},
                          {"version", release.version}};
  });
}

::knowledge::impact::Outcome knowledge_impact(shell::AppState& state, std::string model_id,
                                              ::knowledge::impact::Scenario scenario) {
  return doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "knowledge");
    // Only hypotheses are evaluated: a scenario holding even one observation is refused, before
    // the release is read.
    if (!scenario.observations.empty())
      throw invalid("État constaté sans liaison validée : utiliser une hypothèse de scénario");
    const Bundle release = current(store.connection);
    // One reading of the clock serves both the expiry test and the date of the kept analysis, so
    // the two cannot disagree.
    const std::int64_t now = store.clock().unix_seconds();
    // The same strict limit as in in_force, but here it stops the command: no new analysis comes
    // from an expired release.
    if (release.expires_at < now)
      throw invalid("Connaissances expirées : historique consultable, nouvelle analyse à synchroniser");
    const auto model = std::ranges::find(release.models, model_id, &::knowledge::impact::Model::id);
    if (model == release.models.end()) throw invalid("Modèle publié introuvable");
    ::knowledge::Access library;
    library.library = true;
    auto outcome = ::knowledge::impact::evaluate(*model, scenario, library, release.assertions, release.proofs, 100);
    if (!outcome) throw internal();
    // Must stay before the move below, since it reads the outcome. A failed evaluation has already
    // thrown, so only completed analyses are kept, each with its scenario, model and release
    // version.
    keep_analysis(store.connection, {scenario, *model, *outcome, release.version, now});
    return std::move(*outcome);
  });
}

// Makes no expiry test, so past analyses stay readable when knowledge_impact refuses new ones.
nlohmann::json knowledge_history(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) {
    security::require_documentary(store, "knowledge");
    return history(store.connection);
  });
}

}  // namespace
}  // namespace commands::knowledge_service

namespace commands {

// The handlers sit in an unnamed namespace, so this registration is how the rest of the program
// reaches them.
void register_knowledge(shell::Registry& registry) {
  registry.serve("knowledge_sync", &knowledge_service::knowledge_sync);
  registry.serve("knowledge_status", &knowledge_service::knowledge_status);
  registry.serve("knowledge_graph", &knowledge_service::knowledge_graph);
  registry.serve("knowledge_impact", &knowledge_service::knowledge_impact);
  registry.serve("knowledge_history", &knowledge_service::knowledge_history);
}

}  // namespace commands
