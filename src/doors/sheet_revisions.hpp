// What the maintenance and cable life sheet stores share about revisions: a
// payload written or refused, the history row of a revision, and the read of
// a sheet's history.
//
//   const std::string payload = doors::sheet_revisions::written([&] { return common::to_text(cable); }, "Fiche câble invalide.");
//   doors::sheet_revisions::record(db, {"cable_life_history", "cable_id"}, id, revision, payload, by, by_name, at);
#pragma once

#include "domain/app_error.hpp"
#include "shell/app_state.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <string_view>

namespace doors::sheet_revisions {

/// A history table and its column naming the sheet.
struct HistoryTable {
  std::string_view table;
  std::string_view sheet_column;
};

/// The text `write` returns; Validation `refusal` when it throws, but for
/// lack of memory.
template <class Write>
std::string written(Write&& write, std::string_view refusal) {
  try {
    return write();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw domain::AppError::validation(std::string(refusal));
  }
}

/// Adds the revision's row to the history; a revision already there is kept.
void record(sqlite::Connection& db, const HistoryTable& history, std::string_view sheet_id, std::int64_t revision,
            std::string_view payload, std::string_view by, std::string_view by_name, std::string_view at);

/// Holds the store for the signed-in user, refuses a project out of reach,
/// and steps `each` over the rows of `query`, its ?1 the sheet and ?2 the
/// project.
void read_history(shell::AppState& state, std::string_view project_id, std::string_view sheet_id,
                  std::string_view query, const std::function<void(const sqlite::Statement&)>& each);

}  // namespace doors::sheet_revisions
