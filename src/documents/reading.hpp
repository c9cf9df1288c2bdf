// Reading the documents of an ITE sheet: the published documents of a
// project or of one sheet, newest first, and the draft preview of a sheet
// or of one of its versions through the render cache.
//
//   store held:  std::vector<documents::Artifact> all = documents::list(db, project_id, std::nullopt, now);
//   documents::Preview preview = documents::preview_document(state, sheet_id, std::nullopt);
//
// preview_document takes the store to assemble the data and again after the
// cache answered, to check that the same user is signed in and still has
// the project; the cache's work runs without it.
#pragma once

#include "documents/cache.hpp"
#include "documents/published.hpp"
#include "shell/app_state.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace documents {

/// The project's documents (of the sheet when given), by created_at then
/// revision, both descending; the project access refusal first.
std::vector<Artifact> list(const sqlite::Connection& db, std::string_view project_id,
                           const std::optional<std::string>& sheet_id, std::int64_t now);

/// The draft PDF of the sheet (or of its version `version`); Session "La
/// session a changé." when another user signed in meanwhile.
Preview preview_document(shell::AppState& state, std::string_view sheet_id, std::optional<std::int64_t> version,
                         const DocumentRenderer& renderer = IteRenderer());

}  // namespace documents
