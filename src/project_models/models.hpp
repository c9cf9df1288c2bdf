// A project's impact models on the workstation: the signed project releases
// installed per (organisation, project) without rollback, the clock guard,
// whether an installation is still as the central service last accepted it,
// and the history of the analyses run on them.
//
//   const auto [organization, account] = project_models::context(db, project);
//   const json summary = project_models::install(db, project, envelope, key, release, now);
//   const auto bundle = project_models::decode(project_models::current(db, organization, project), key, release);
//
// Every function takes the open connection with the store mutex already held
// by its caller and refuses with domain::AppError; a database error is thrown
// as sqlite::Error, which the store turns into its Storage refusal.
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include "knowledge/bundle.hpp"
#include "knowledge/project.hpp"
#include "knowledge/project_evaluation.hpp"
#include "knowledge/scenario.hpp"

#include <common/verifying_key.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace project_models {

inline constexpr std::string_view inconsistent = "Connaissances de chantier indisponibles ou incohérentes";
inline constexpr std::string_view not_installed = "Synchronisez les connaissances de ce chantier";
inline constexpr std::string_view no_library = "Synchronisez les connaissances correspondant à cette bibliothèque";

/// Validation "Connaissances de chantier indisponibles ou incohérentes"; the cause is dropped.
domain::AppError internal();

/// The organisation and account of the central profile binding, once the
/// project may be used (Forbidden otherwise); no binding is a Storage refusal.
std::pair<std::string, std::string> context(const sqlite::Connection& db, std::string_view project);

/// Validation "Paquet d’un autre chantier" unless the bundle is scoped to
/// exactly this organisation and project.
void scoped(const knowledge::project::Bundle& bundle, std::string_view organization, std::string_view project);

/// Whether the installation the binding was reviewed against is, unchanged,
/// in the project's last accepted state with no local change pending.
bool installation_current(const sqlite::Connection& db, std::string_view project,
                          const knowledge::project::Binding& binding);

/// Validation "Recul d’horloge détecté" when `now` is more than 60 s behind
/// the pair's last reading; otherwise raises that reading to `now`.
void observe_clock(sqlite::Connection& db, std::string_view organization, std::string_view project, std::int64_t now);

/// Stores one analysis under its scenario identifier, once.
void save_history(sqlite::Connection& db, std::string_view organization, std::string_view project,
                  const knowledge::project::Bundle& bundle, const knowledge::impact::Scenario& scenario,
                  const knowledge::project::BoundOutcome& outcome, std::int64_t now);

/// The newest analyses, at most 50 and 8 MiB of stored text:
/// {"entries", "historical": true, "partial"}.
nlohmann::json history(const sqlite::Connection& db, std::string_view organization, std::string_view project);

/// The verified project bundle of a signed envelope, checked against the
/// library release; every refusal is internal().
knowledge::project::Bundle decode(std::string_view envelope, const common::VerifyingKey& key,
                                  const knowledge::bundle::Bundle& release);

/// Verifies and stores a release for the project: {"bindings", "referenceVersion", "version"}.
nlohmann::json install(sqlite::Connection& db, std::string_view project, std::string_view envelope,
                       const common::VerifyingKey& key, const knowledge::bundle::Bundle& release, std::int64_t now);

/// The envelope of the installed release; Validation "Synchronisez les
/// connaissances de ce chantier" without one.
std::string current(const sqlite::Connection& db, std::string_view organization, std::string_view project);

/// The proofs of `proofs` whose ITE evidence (version, state digest) is the
/// accepted state of the newest version of a live sheet of the project with
/// no local change pending.
knowledge::ProofMap available_proofs(const sqlite::Connection& db, std::string_view organization,
                                     std::string_view project, const knowledge::ProofMap& proofs);

/// The key that verifies project releases: the documentary key setting.
common::VerifyingKey verification_key();

/// The installed library knowledge release, verified and validated again.
/// The knowledge service installs its reader at start-up; without one the
/// answer is Validation "Synchronisez les connaissances correspondant à
/// cette bibliothèque".
using LibrarySource = std::function<knowledge::bundle::Bundle(const sqlite::Connection&)>;
void use_library_source(LibrarySource source);
knowledge::bundle::Bundle library_release(const sqlite::Connection& db);

/// The project deletion's erasure of the project's rows: its model's history,
/// releases and state, inside the caller's transaction, after the tombstone
/// that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace project_models
