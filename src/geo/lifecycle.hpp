// The end of a geo plan's editable life: the write guard every save passes
// first, and the deletion, which writes a last revision saying the plan is
// deleted (nothing is removed; listings leave it out):
//
//   geo::ensure_writable(db, plan);  // before the save's transaction
//   geo::delete_plan(db, user, request, now);
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace geo {

/// Refuses a document flagged deleted, one without a text id or project, a
/// save over a stored plan that is deleted or does not read, and a save that
/// would make a shared plan private. Reads only.
void ensure_writable(const sqlite::Connection& db, const nlohmann::json& plan);

/// What the user confirmed: the plan, the revision and the name they saw.
struct Deletion {
  std::string project_id;
  std::string id;
  std::int64_t expected_revision = 0;
  std::string expected_name;
  std::string operation_id;
};

/// Deletes the plan for `user` (a writer) as one operation: answers the
/// document stored, the one a replay first stored, or the stored document
/// already deleted at a revision the request has passed (nothing written).
nlohmann::json delete_plan(sqlite::Connection& db, const domain::User& user, const Deletion& request,
                           std::int64_t now);

}  // namespace geo
