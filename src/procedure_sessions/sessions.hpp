// Execution sessions of published procedures: the rows of procedure_sessions
// (the record at its last revision) and the append-only history in
// procedure_session_events, each accepted revision also queued for the
// central service as an operation of kind procedure_session.
//
//   const json started = procedure_sessions::start(db, user, {project, revision, equipment, location}, now);
//   const json saved = procedure_sessions::save(db, user, id, expected_revision, record, now);
//   const json rows = procedure_sessions::list(db, project_id, now);
//   const auto snapshot = procedure_sessions::export_snapshot(db, id, expected_revision, now);
//
// Every function works on the caller's connection with the store held; the
// writes of one revision (row, event, outbox operation) are one transaction,
// so a refusal leaves the three tables as they were. Database errors are
// AppError::from; the refusals of the rules are Validation in French.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <sync_protocol/envelope.hpp>
#include <sync_protocol/procedure.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace procedure_sessions {

using sync_protocol::procedure::ProcedureSession;

/// The longest the cached catalogue's confirmation may be old at a start.
inline constexpr std::int64_t max_proof_age_seconds = 86'400;

/// The central account of the binding row, else the local user's id.
std::string actor(const sqlite::Connection& db, std::string_view local_user_id);

/// Block id -> {"withinBounds", "unit", "ruleVersion"} for every measurement
/// block whose result carries a value and a unit that its criterion
/// evaluates; the others are left out.
nlohmann::json evaluations(const ProcedureSession& session);

struct Start {
  std::string project_id;
  std::string revision_id;
  std::string equipment;
  std::string location;
};

/// A new session in state "draft" of a revision that the cached catalogue,
/// confirmed less than a day before `now` (Unix seconds), lists as
/// published, its document hydrated; revision 1. A reader is refused.
nlohmann::json start(sqlite::Connection& db, const domain::User& user, const Start& start, std::int64_t now);

/// `proposed` in place of the stored record at `expected_revision`, its
/// updatedAt stamped here; revision expected_revision + 1.
nlohmann::json save(sqlite::Connection& db, const domain::User& user, std::string_view id,
                    std::int64_t expected_revision, ProcedureSession proposed, std::int64_t now);

/// The project's sessions, newest update first, each with its evaluations
/// and the status of its newest outbox operation (null when never queued).
nlohmann::json list(const sqlite::Connection& db, std::string_view project_id, std::int64_t now);

/// What the proof export asks the documentary service for, read together.
struct Snapshot {
  std::string organization_id;
  std::string project_id;
  std::int64_t base_revision = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

/// The snapshot of a session whose local revision is `expected_revision`,
/// every operation of it settled and its state accepted centrally.
Snapshot export_snapshot(const sqlite::Connection& db, std::string_view id, std::int64_t expected_revision,
                         std::int64_t now);

/// What the synchronisation writes (received.cpp), inside its transaction:
/// an accepted state's session, `payload` its record's text, over the
/// stored one with the local revision grown by one, and its history row
/// (once per operation).
void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload);

/// The export request's body: its four members in name order.
std::string export_request(std::string_view session_id, const Snapshot& snapshot);

/// The project deletion's erasure of the project's rows: its sessions and their
/// events, inside the caller's transaction, after the tombstone that lets the
/// retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace procedure_sessions
