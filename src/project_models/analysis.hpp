// The project impact models command's actions on the installed release:
// "status" (versions, stale flag, each binding with whether it applies now,
// the library models they use), "run" (one binding evaluated for a scenario
// and kept in the history) and "history".
//
//   const json answer = project_models::act(db, project, "status", std::nullopt, std::nullopt, now);
//
// The store mutex is held by the caller for the whole call.
#pragma once

#include "sqlite/sqlite.hpp"

#include "knowledge/scenario.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace project_models {

/// The answer of `action` for the project at `now`; Validation "Action
/// inconnue" for another action once the installed release is loaded.
nlohmann::json act(sqlite::Connection& db, std::string_view project, std::string_view action,
                   const std::optional<std::string>& binding_id,
                   const std::optional<knowledge::impact::Scenario>& scenario, std::int64_t now);

}  // namespace project_models
