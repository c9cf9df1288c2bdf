// The append-only history of impact analyses: one row per scenario id, kept
// with the release version and model fingerprint that produced it, and read
// back newest first within count and size budgets.
//
//   knowledge_service::keep_analysis(db, {scenario, model, outcome, release.version, now});
//   const nlohmann::json answer = knowledge_service::history(db);
#pragma once

#include "sqlite/sqlite.hpp"

#include <knowledge/history.hpp>
#include <knowledge/impact.hpp>
#include <knowledge/scenario.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace knowledge_service {

struct Analysis {
  const ::knowledge::impact::Scenario& scenario;
  const ::knowledge::impact::Model& model;
  const ::knowledge::impact::Outcome& outcome;
  std::uint64_t release_version = 0;
  std::int64_t now = 0;
};

/// Stores the analysis once under its scenario id; the same analysis again
/// is accepted and keeps its first row. Validation when it is too large or
/// when the id already names another analysis.
void keep_analysis(sqlite::Connection& db, const Analysis& analysis);

/// {"entries", "historical": true, "partial"}, newest first, within the
/// window of knowledge::history.
nlohmann::json history(const sqlite::Connection& db);

}  // namespace knowledge_service
