// src/decharges_batterie/: the battery tests with the serial bench; served by
// commands/decharges_batterie.cpp and banc_serie.cpp, and used by the
// synchronisation (the back-fill asks the hold list).
//
// Battery discharge tests: a project's tests, each one JSON document stored
// whole in `battery_tests`, with the few members the native side relies on
// checked and stamped, a revision against concurrent edits, the audit trail,
// synchronisation operations of kind "battery_test", and permanent deletion
// that leaves a row of `battery_test_purges`.
//
// The store of the commands (list, save, remove) on the project documents'
// save road, what the engine that applies pulled pages calls (materialize,
// purge_local, purged), the hold list that the outbox's back-fill asks
// (held), and the file name of the saved PDF.
//
// The hold list keeps, in memory only, the tests last saved local only (while
// the bench is read live): the back-fill skips them until a normal save takes
// them out. It is empty at every launch, so a test saved local only before a
// restart may be sent by the back-fill.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "sync_protocol/battery_test.hpp"
#include "sync_protocol/envelope.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace decharges_batterie {

/// The project's tests, newest test date first, then most recently updated:
/// {"canEdit", "items"}.
nlohmann::json list(const sqlite::Connection& db, std::string_view project_id, const domain::User& user);

/// What a save wrote: the test's id, its revision and its stored payload, the
/// document's text as the answer writes it.
struct Saved {
  std::string id;
  std::int64_t revision = 0;
  std::string payload;
};

/// Checks the proposed test, stamps its authors (those of its creation kept)
/// and writes it with its operation (none when `local_only`) and its audit
/// event in one transaction. A new test (no `id`) takes a fresh id; a stored
/// one must be of the project and at `expected_revision`.
Saved save(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
           const std::optional<std::string>& id, std::int64_t expected_revision, nlohmann::json doc, bool local_only);

/// Erases the stored test at `expected_revision`, with its deletion queued,
/// its purge row and its audit event, in one transaction.
void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t expected_revision);

/// True while `id` is on the hold list (false once its lock is poisoned).
bool held(std::string_view id);

/// Takes `id` off the hold list, then puts it back when `local_only`.
void hold_sync(std::string_view id, bool local_only);

/// Writes a received version: a deletion erases the test (purge_local); a
/// purged test is left alone; an invalid record is Validation "Essai de
/// décharge reçu invalide."; otherwise the row is inserted, or updated with
/// its local revision grown by one and its project kept.
void materialize(sqlite::Connection& db, const sync_protocol::State& state,
                 const sync_protocol::battery_test::BatteryTest& test);

/// Leaves a purge row first, then erases the test, its synchronisation base,
/// its conflicts and its settled operations with their receipts. Pending and
/// blocked operations, those a pending or blocked one depends on, and the
/// test's standing deletion stay.
void purge_local(sqlite::Connection& db, std::string_view project_id, std::string_view id);

/// Erases the test alone, without a purge row: the service holds no
/// version of it, and one sent again brings it back.
void erase_local(sqlite::Connection& db, std::string_view id);

/// Whether a purge row exists for `id`.
bool purged(const sqlite::Connection& db, std::string_view id);

/// Forgets the test's purge row: the service refused its deletion and the
/// test comes back as the service holds it.
void unpurge(sqlite::Connection& db, std::string_view id);

/// The PDF file name proposed for the front end's hint: unsafe characters
/// replaced by "_", trimmed, leading dots dropped, at most 150 characters,
/// "Essai de décharge" when nothing is left, ".pdf" appended when missing.
std::string file_name(std::string_view hint);

/// The stored document; Validation "Essai de décharge local illisible."
/// when the payload is not JSON.
nlohmann::json decode(std::string_view payload);

/// Validation for a test past sync_protocol::battery_test::max_document_bytes.
domain::AppError test_too_large();

/// The project deletion's erasure of the project's rows: its tests and their
/// purge rows, inside the caller's transaction, after the tombstone that lets
/// the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace decharges_batterie
