/*
 * Answers one action on a project's impact models from what is installed locally. act first
 * resolves the organization, which also checks access to the project, then reads the stored
 * history or has load rebuild a Context from the database. load verifies the installed envelope
 * again, checks the clock and merges the proofs. status then judges each binding, turning an
 * unreadable installation state into "not applicable", while run evaluates one binding and saves
 * the outcome before answering.
 */
#include "project_models/analysis.hpp"

#include "project_models/models.hpp"

#include "common/json.hpp"
#include "common/record.hpp"

#include "knowledge/project_evaluation.hpp"

#include <utility>

namespace project_models {
namespace {

using domain::AppError;
using nlohmann::json;

// What every action but "history" works on.
struct Context {
  std::string organization;
  // release is the library's and bundle the project's own: a binding in the bundle names a model
  // of the release by id.
  knowledge::bundle::Bundle release;
  knowledge::project::Bundle bundle;
  bool stale = false;
  knowledge::ProofMap proofs;
  knowledge::Access access;
};

Context load(sqlite::Connection& db, std::string_view project, std::string organization, std::int64_t now) {
  Context context{.organization = std::move(organization)};
  context.release = library_release(db);
  const common::VerifyingKey key = verification_key();
  // Comes before the expiry test below: with the clock set back, an expired release would
  // otherwise look current again.
  observe_clock(db, context.organization, project, now);
  // The stored envelope passes the signature, content and scope checks on each load, not just when
  // it is installed.
  context.bundle = decode(current(db, context.organization, project), key, context.release);
  scoped(context.bundle, context.organization, project);
  // Either expiry is enough. With expires_at 1000 the release still counts at now 1000 and is
  // stale from 1001.
  context.stale = context.bundle.expires_at < now || context.release.expires_at < now;
  // Library proofs come first, then the project proofs that local sheets still back replace those
  // of the same id.
  context.proofs = context.release.proofs;
  for (auto& [id, proof] : available_proofs(db, context.organization, project, context.bundle.proofs))
    context.proofs.insert_or_assign(id, std::move(proof));
  context.access.library = true;
  context.access.projects.emplace(context.organization, std::string(project));
  return context;
}

// Gives the first model with this id, or null. The pointer goes into release.models, so the
// release must outlive it unchanged.
const knowledge::impact::Model* model_named(const knowledge::bundle::Bundle& release, std::string_view id) {
  for (const knowledge::impact::Model& model : release.models)
    if (model.id == id) return &model;
  return nullptr;
}

json optional_value(const auto& value) { return value ? json(*value) : json(nullptr); }

json status(const sqlite::Connection& db, std::string_view project, const Context& context, std::int64_t now) {
  json models = json::object();
  for (const knowledge::impact::Model& model : context.release.models) {
    bool named = false;
    for (const auto& entry : context.bundle.bindings) named = named || entry.second.model_id == model.id;
    // Lists just the models a binding names; a repeated id keeps its first model, the one
    // model_named also finds.
    if (!named || models.contains(model.id)) continue;
    models[model.id] = {{"configuration", model.configuration},
                        {"facts", model.facts},
                        {"id", model.id},
                        {"revision", model.revision}};
  }
  json bindings = json::array();
  for (const auto& [id, binding] : context.bundle.bindings) {
    bool applicable = false;
    // A stale context leaves every binding inapplicable without looking at its installation.
    if (!context.stale) {
      bool installed = false;
      try {
        installed = installation_current(db, project, binding);
      } catch (const AppError&) {
        // One unreadable state marks this binding inapplicable instead of failing the answer for
        // all the others.
        installed = false;
      }
      const knowledge::impact::Model* model = model_named(context.release, binding.model_id);
      applicable = installed && model != nullptr &&
                   binding.current(*model, context.release.assertions, context.proofs, context.access, now);
    }
    bindings.push_back({{"applicable", applicable},
                        {"binding",
                         {{"actor", optional_value(binding.actor)},
                          {"id", binding.id},
                          {"installationId", binding.installation_id},
                          {"modelId", binding.model_id},
                          {"reviewedAt", optional_value(binding.reviewed_at)},
                          {"revision", binding.revision},
                          {"validFrom", binding.valid_from},
                          {"validUntil", binding.valid_until}}}});
  }
  return {{"bindings", std::move(bindings)},
          {"expiresAt", context.bundle.expires_at},
          {"models", std::move(models)},
          {"referenceVersion", context.bundle.reference_version},
          {"stale", context.stale},
          {"version", context.bundle.version}};
}

json run(sqlite::Connection& db, std::string_view project, Context& context, const std::optional<std::string>& binding_id,
         const std::optional<knowledge::impact::Scenario>& scenario, std::int64_t now) {
  if (context.stale) throw AppError::validation("Connaissances expirées : synchronisez avant une nouvelle analyse");
  const auto found = context.bundle.bindings.find(binding_id.value_or(""));
  if (found == context.bundle.bindings.end()) throw AppError::validation("Liaison publiée introuvable");
  const knowledge::project::Binding& binding = found->second;
  const knowledge::impact::Model* model = model_named(context.release, binding.model_id);
  if (model == nullptr) throw AppError::validation("Modèle publié introuvable");
  if (!scenario) throw AppError::validation("Scénario requis");
  // An installation that changed locally does not stop the run: the binding's evidence is
  // withdrawn, so evaluate works without those proofs. The removal touches this call's Context,
  // which is why it is taken by mutable reference.
  if (!installation_current(db, project, binding))
    for (const std::string& id : binding.evidence_ids()) context.proofs.erase(id);
  const auto outcome = knowledge::project::evaluate(binding, *model, *scenario, context.access,
                                                    context.release.assertions, context.proofs);
  if (!outcome) throw AppError::validation(std::string(outcome.error().text()));
  // Saved before the answer is built, so a result the history refuses, too large or under a
  // scenario id already used for other content, is not returned either.
  save_history(db, context.organization, project, context.bundle, *scenario, *outcome, now);
  return {{"bundleVersion", context.bundle.version},
          {"historical", false},
          {"referenceVersion", context.bundle.reference_version},
          {"result", common::parse_json(common::to_text(*outcome))}};
}

}  // namespace

json act(sqlite::Connection& db, std::string_view project, std::string_view action,
         const std::optional<std::string>& binding_id, const std::optional<knowledge::impact::Scenario>& scenario,
         std::int64_t now) {
  std::string organization = project_models::context(db, project).first;
  // Answered before load, so past analyses stay readable when the release is expired or no longer
  // verifies.
  if (action == "history") return history(db, organization, project);
  Context context = load(db, project, std::move(organization), now);
  if (action == "status") return status(db, project, context, now);
  if (action == "run") return run(db, project, context, binding_id, scenario, now);
  throw AppError::validation("Action inconnue");
}

}  // namespace project_models
