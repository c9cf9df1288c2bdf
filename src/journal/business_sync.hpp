// The synchronisation outbox: every saved change of a synchronised record on
// a bound workstation becomes one immutable `pending` row of `sync_outbox`,
// with the revision it was based on and the operation it must follow.
//
//   sqlite::Transaction transaction(db);
//   ... the record's row change, the audit event ...
//   journal::enqueue_after(db, project_id, entity_id, Payload{record});
//   transaction.commit();  // a throw above abandons record and journal row
//
//   journal::enqueue_project(db, project_id);        // the whole project tree
//   journal::enqueue_geo(db, plan_document);         // chunks, then the plan
//   journal::project_document(db, project, id, document);  // chunks, then the document
//   journal::enqueue_sheet_change(db, sheet_id, snapshot, false);  // an ITE sheet
//   journal::cahier_vt_act(db, project_id, act);     // after the notebook traffic
//   const auto batch = journal::pending(db);         // the next push batch
//
// Only a workstation bound to a central account journals. Every routine runs
// on the caller's connection inside the caller's transaction and opens none
// of its own. Failures are AppError: Validation `invalid_data` for every data
// fault (a stored text that does not read, a refused payload, an oversize
// request), Storage (logged) for every database fault.
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include "common/json_codec.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/geo.hpp"
#include "sync_protocol/project.hpp"
#include "sync_protocol/project_document.hpp"
#include "sync_protocol/pull.hpp"

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

inline constexpr std::string_view invalid_data = "Données de synchronisation invalides ; saisie conservée.";

/// The longest request_json of an ordinary operation (1 MiB less 1 KiB).
inline constexpr std::size_t request_limit = 0xFFC00;
/// The longest request_json of a notebook, a battery test or a start act.
inline constexpr std::size_t large_request_limit = 0x3FFFC00;

/// Validation `invalid_data`, the one data fault of the outbox.
domain::AppError invalid();

/// A stored identifier; `invalid()` when it is no UUID.
common::Uuid uuid(std::string_view text);

/// The compact JSON of a journal value; `invalid()` when it cannot be written.
template <class T>
std::string json(const T& value) {
  try {
    return common::to_text(value);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid();
  }
}

/// The whole of `text` read as a T; `invalid()` for anything else.
template <class T>
T decode(std::string_view text) {
  try {
    return common::from_text<T>(text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid();
  }
}

/// Whether row 1 of cloud_profile_binding exists.
bool bound(const sqlite::Connection& db);

/// The organisation of row 1 of cloud_profile_binding, none while unbound.
/// Database failures are thrown as they come.
std::optional<std::string> bound_organization(const sqlite::Connection& db);

/// When bound: appends one pending operation of `payload` for the entity,
/// based on the entity's accepted state in sync_bases (revision 0 without
/// one), after the newest unsettled operation of the same entity and kind
/// (for the nine record kinds without one, the newest pending or blocked
/// operation of the project), or after `dependency` when given.
void enqueue_after(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                   sync_protocol::Payload payload, std::optional<common::Uuid> dependency = std::nullopt);

/// enqueue_after without a dependency, for a payload that its caller has
/// just found valid by the same check (Payload::validate) and written:
/// `record_text` is its record's compact text (common::to_text). The check
/// is not run a second time, and the operation's text is made around it in
/// its own buffer (the envelope's start put in front), not copied.
void enqueue_checked_after(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                           sync_protocol::Payload payload, std::string record_text);

/// Appends `operation` as pending with `base` as base_json, once its text is
/// within its kind's limit and its payload passes the payload check.
void insert_operation(sqlite::Connection& db, const sync_protocol::Operation& operation,
                      std::optional<std::string_view> base);

/// Whether a payload may grow to `large_request_limit` and travels alone
/// above 1,048,512 bytes: a notebook, a battery test or a start act.
bool large_kind(const sync_protocol::Payload& payload);

// ---- Projects

/// The project payload of the stored project: its row, its company (none
/// when the row or its name is missing), its sites then its installations,
/// each in identifier order. `invalid()` for a stored value that does not
/// read; a missing project is a database error.
sync_protocol::Project project_payload(const sqlite::Connection& db, std::string_view project_id);

/// `invalid()` unless the payload check accepts `project`.
void check_project(const sync_protocol::Project& project);

/// When bound: journals the project's current tree, after its newest
/// unsettled operation.
void enqueue_project(sqlite::Connection& db, std::string_view project_id);

/// The projects in preparation or active that have a base or an operation of
/// kind project and that the access rule allows, in identifier order, as
/// stored; ids that are no UUID are skipped.
std::vector<std::string> synced_projects(const sqlite::Connection& db);

// ---- Push batch

/// The next push batch: pending operations, and blocked ones whose
/// dependency is accepted, in journal order; at most 32 within 1,048,575
/// bytes (counting 32 for the body and 1 per comma), a large operation over
/// 1,048,512 bytes alone; lightened bytes restored (an operation whose bytes
/// are gone is skipped), documents held back while a cited source is purged
/// or not fully accepted. Reads only.
std::vector<sync_protocol::Operation> pending(const sqlite::Connection& db);

/// Whether every chunk of the source has an accepted state of `project_id`
/// citing `sha256`, and they (or the local copy, when lightened) make up
/// the file.
bool received_source_complete(const sqlite::Connection& db, std::string_view project_id,
                              const common::Uuid& source_id, std::string_view sha256);

/// Whether an upload of the source was rejected or superseded with the
/// receipt code "source_purged".
bool source_purged(const sqlite::Connection& db, const common::Uuid& source_id);

// ---- Geo plans and management documents

/// When bound and the plan is shared: journals the chunks of its sources
/// not yet present, each after the one before, then the plan.
void enqueue_geo(sqlite::Connection& db, const nlohmann::json& plan);

/// When bound: journals the chunks of the files its versions cite not yet
/// present, each after the one before, then the document; a chunk already
/// present and unsettled becomes what follows waits for. The document waits
/// for its own unsettled operation instead when it has one.
void project_document(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                      const sync_protocol::project_document::ProjectDocument& document);

/// A stored file's name as its chunks carry it: "/", "\" and NUL become
/// "_", then the text is cut to 255 bytes on a character boundary.
std::string chunk_name(std::string_view stored);

// ---- ITE sheets and notebook acts

/// When bound: journals the stored ITE sheet as a `sheet` payload (its
/// title, inputs, result and completion; its newest frozen version when
/// `with_version`), or its deletion, after the default dependency.
void enqueue_sheet_change(sqlite::Connection& db, std::string_view sheet_id, bool with_version, bool deleted);

/// Journals the act (none when not bound) under its event id, after the
/// project's newest unsent project, notebook, act or photo operation.
void cahier_vt_act(sqlite::Connection& db, std::string_view project_id,
                   sync_protocol::cahier_collaboration::Received act);

// ---- Sheets, cables and mission entries
//
// Each builder retires the entity's earlier operations of its kind that the
// server refused (`rejected` or `quarantined`, and `conflict` for a
// deletion) with the unsent ones waiting on them, clears the open conflicts
// of a record being deleted, then enqueues the record after the default
// dependency. Not bound: nothing is written.

/// A work sheet; with a signed scan, the scan's chunks not yet present go
/// first, each after the one before (the first after the project's newest
/// unsent project, chunk or work sheet), and the sheet after the last.
void fiche_travail(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                   const sync_protocol::fiche_travail::FicheTravail& sheet);
void battery_test(sqlite::Connection& db, std::string_view project_id, std::string_view test_id,
                  const sync_protocol::battery_test::BatteryTest& test);
/// The same, taking the test over: a document of megabytes is not copied.
void battery_test(sqlite::Connection& db, std::string_view project_id, std::string_view test_id,
                  sync_protocol::battery_test::BatteryTest&& test);
void fiche_maintenance(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                       const sync_protocol::fiche_maintenance::FicheMaintenance& sheet);
/// A record the user saved whose kind has no builder of its own (an anomaly
/// sheet, a planning event, a map feature): its refused operations retired,
/// its conflicts left to their resolution.
void saved_record(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                  sync_protocol::Payload payload);
void fiche_vie_cable(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                     const sync_protocol::fiche_vie_cable::FicheVieCable& sheet);

/// A project's settings, under the entity derived from the project's id.
void maintenance_settings(sqlite::Connection& db, std::string_view project_id,
                          const sync_protocol::fiche_maintenance::MaintenanceSettings& settings);
void cable_settings(sqlite::Connection& db, std::string_view project_id,
                    const sync_protocol::fiche_vie_cable::CableSettings& settings);

/// The project's UUID XORed with "maintenance-sett", and with
/// "cable-settings-v".
common::Uuid maintenance_settings_entity(const common::Uuid& project);
common::Uuid cable_settings_entity(const common::Uuid& project);

/// A catalogue type that passes its check, in every synchronised project.
void cable_type(sqlite::Connection& db, const sync_protocol::fiche_vie_cable::CableType& type);
/// The type in one project, under its entity there; never where its
/// accepted state is a deletion, and a deletion only where the type has an
/// accepted state or an operation not retired. Makes no binding test.
void cable_type_for(sqlite::Connection& db, std::string_view project_id,
                    const sync_protocol::fiche_vie_cable::CableType& type);

/// Retires and journals one mission entry under its derived entity id. Makes
/// no binding test: the retiring runs, the enqueue journals nothing.
void mission_saisie(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                    const sync_protocol::mission::MissionSaisie& saisie);

// ---- Repairs after the server's answers
//
// Each runs inside the caller's transaction (at the database opening, the
// migration's) and writes only the journal rows it names; its first failure
// is the answer, and the caller's rollback undoes what it had written.

/// After `rejected` was rejected: every pending or blocked operation of its
/// entity and kind that depends on it, or on an operation replaced in the
/// same pass, is superseded by a pending copy with a new identifier, the
/// entity's current base revision (0 without a base, whose text becomes its
/// base_json) and, as dependency, what the rejected operation, or the
/// replacement, stands for (past the rejected operations it followed).
void relink_after_rejection(sqlite::Connection& db, const sync_protocol::Operation& rejected);

/// After `accepted` was accepted, of a record saved whole: the entity's
/// operations of its kind journalled before it that the server refused
/// (`rejected` or `quarantined`) are superseded, the accepted state holding
/// what the user saved since.
void retire_refused_before(sqlite::Connection& db, const sync_protocol::Operation& accepted);

/// Retires the notebook start acts that were never followed by any use
/// (`pending`, `blocked`, `rejected` or `superseded`): each is superseded,
/// the unsent operations of the same organisation and project that depended
/// on it are copied behind the first real dependency, then its conflict,
/// receipts, journal row and base are deleted, and its act row, when it was
/// never received, by `erase_local_act` (the notebook's, passed in from
/// above, given the act's id).
void retire_unused_vt_starts(sqlite::Connection& db,
                             const std::function<void(sqlite::Connection&, std::string_view act_id)>& erase_local_act);

/// When `accepted` is a start: supersedes the rejected start attempts of
/// the same notebook ("vt_snapshot_changed", "vt_already_started") whose
/// snapshot matches the accepted one.
void supersede_failed_vt_starts(sqlite::Connection& db, const sync_protocol::cahier_collaboration::Received& accepted);

/// What the repair of a purged file writes in the areas, passed in from
/// above: the checked copy stored under its new id (geo's insert_source),
/// and a local document's payload rewritten (management's).
struct PurgedSourceWrites {
  std::function<void(sqlite::Connection&, std::string_view id, std::string_view project_id, std::string_view name,
                     std::string_view digest, std::string_view kind, std::span<const std::uint8_t> bytes)>
      store_source;
  std::function<void(sqlite::Connection&, std::string_view project_id, std::string_view document_id,
                     std::string_view payload)>
      rewrite_document;
};

/// Gives a file the server refused as purged ("source_purged") a new
/// identity while an active local document cites it and no accepted
/// document or plan, nor an unsent plan, names it: its checked local copy is
/// stored again under the new id, queued again as a chain of chunks, and
/// the unsent operations and local documents that named the old id are
/// moved to the new one, the areas' rows through `writes`. Answers the files
/// repaired; a local copy that differs from the chunk's size or hash is
/// `invalid()`.
std::size_t repair_purged_document_sources(sqlite::Connection& db, const PurgedSourceWrites& writes);

/// Issues again, behind what the start depended on, the unsent plans, files
/// and documents queued behind a notebook start the server refused
/// ("vt_snapshot_changed", "vt_already_started"), and those queued behind
/// them. Answers the operations issued again.
std::size_t repair_document_activation_dependencies(sqlite::Connection& db);

/// For each document refused as "source_incomplete", not deleted here, citing
/// no purged file, whose every cited file is stored here: queues every file
/// again as one chain of chunks and issues the document again behind it,
/// then moves what waited behind the refused one. Answers the documents and
/// followers issued again; a copy that differs from its hash is `invalid()`.
std::size_t repair_incomplete_documents(sqlite::Connection& db);

/// Retires the unsent chunks of files refused as purged that no active
/// document nor unsent plan of the project cites, and the unsent operations
/// of documents deleted here that the server never accepted; their unsent
/// dependants are issued again behind what the retired rows depended on.
/// Answers the rows superseded.
std::size_t retire_unsendable_requests(sqlite::Connection& db);

/// Retires the unsent operations of documents whose accepted state is a
/// deletion, and the unsent chunks of files refused as purged that only such
/// documents cited, as `retire_unsendable_requests` does.
std::size_t retire_deleted_document_uploads(sqlite::Connection& db);

// ---- Status
//
// Read by the status command and answered at the end of a run (the
// conflicts and restorations: sync/accepted/conflicts.hpp). Operations of a
// project the signed-in account may not use are left out.

/// {"operations": [...]}: every unsettled operation in journal order, with
/// operationId, entityId, kind, status, receipt (its text or null) and
/// projectId; a rejection coded "source_purged" also carries repairHint.
nlohmann::json status(const sqlite::Connection& db);

/// What will become of a chunk refused as purged, in one French sentence;
/// empty for an operation that is no geo source chunk.
std::string purged_source_hint(const sqlite::Connection& db, std::string_view operation_id);

// ---- Journal scans

struct JournalEntry {
  sync_protocol::Operation operation;
  std::optional<std::string> base;
  std::string status;
  std::optional<std::string> receipt;
};

/// Every journal row in sequence order; `invalid()` when any request does
/// not read, with no partial list.
std::vector<JournalEntry> entries(const sqlite::Connection& db);

/// The rows a retirement can change (pending, blocked, rejected) and every
/// project document row whose entity has an accepted state, in sequence
/// order, as `entries` reads them.
std::vector<JournalEntry> repairable_journal(const sqlite::Connection& db);

struct PurgedUpload {
  common::Uuid organization;
  common::Uuid project;
  common::Uuid source;
  friend auto operator<=>(const PurgedUpload&, const PurgedUpload&) = default;
};

/// The (organisation, project, source) of every rejected chunk upload whose
/// receipt reads as JSON with the code "source_purged".
std::set<PurgedUpload> purged_source_uploads(std::span<const JournalEntry> entries);

/// The (source, SHA-256) pairs the versions cite, counted.
std::size_t cited_source_count(std::span<const sync_protocol::project_document::DocumentVersion> versions);

/// The received chunks of one source, in index order; `invalid()` when one
/// does not read.
std::vector<sync_protocol::geo::GeoSource> received_chunks(const sqlite::Connection& db, std::string_view project_id,
                                                           std::string_view source_id);

// ---- Unsent work dropped (the accepted states: sync/accepted/states.hpp)

/// Supersedes every unsettled operation of the entity and kind, and drops
/// its open conflicts of that kind.
void drop_unsent(sqlite::Connection& db, std::string_view kind, std::string_view entity_id);
void drop_unsent_battery(sqlite::Connection& db, std::string_view entity_id);
void drop_unsent_maintenance(sqlite::Connection& db, std::string_view entity_id);

}  // namespace journal
