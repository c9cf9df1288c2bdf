// src/geo/: the project's geo plans, served by commands/geo.cpp and
// commands/geo_lifecycle.cpp.
//
// A plan is one JSON document stored whole, compact, members in ascending
// byte order, as the revisions of its row of geo_plans; every save or
// deletion is one operation named by the caller's operation id, kept with
// the document it wrote in the geo_plan_history view, so that a retried
// request answers what the first stored:
//
//   geo::validate(db, plan, now);           // the document's rules
//   geo::save(db, user, plan, operation_id, now);  // the next revision
//   geo::live_plans(db, project_id, now);   // the list's text, newest first, none deleted
//
// Every refusal is Validation unless said otherwise; a refused operation
// leaves geo_plans, the history, audit_events and sync_outbox as they were.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "projects/management.hpp"
#include "projects/projects.hpp"
#include "sqlite/sqlite.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/geo.hpp"
#include "sync_protocol/project_document.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace geo {

/// The Validation error carrying a message.
using projects::invalid;

/// The kilometre point of a text in metres, the synchronisation records' own reader.
using sync_protocol::geo::normalized_pk;

/// The longest stored document text.
inline constexpr std::size_t max_document_bytes = 8'000'000;

/// Whether an object sits on a track (a joint or a track-side shape), the
/// synchronisation records' own rule.
using sync_protocol::geo::on_rail;

/// Checks the whole document in one go before anything is written: schema,
/// id, name, project and site, then each object (id, kind, decision, label,
/// coordinates, kilometre point, installation), then the links between
/// objects and the sources their evidence cites. The first failure answers.
void validate(const sqlite::Connection& db, const nlohmann::json& plan, std::int64_t now);

/// Forbidden when this profile may not use the project; "Chantier
/// inaccessible dans ce profil." without its row. Neither role nor status.
void project_exists(const sqlite::Connection& db, std::string_view project_id, std::int64_t now);

/// The input document `document_id` of the project: a live document of a
/// "200." section, else "Document absent des Données d’entrée de ce
/// chantier."; the loader's own refusals as they are.
projects::management::StoredDocument input_document(const sqlite::Connection& db, std::string_view project_id,
                                          std::string_view document_id, std::int64_t now);

/// The version `version_id` of that document; "Version introuvable.".
sync_protocol::project_document::DocumentVersion input_version(const sqlite::Connection& db,
                                                               std::string_view project_id,
                                                               std::string_view document_id,
                                                               std::string_view version_id, std::int64_t now);

/// Stores the document as the next revision of its plan for `user` (a
/// writer): the write guard, sharing only when bound, the document's rules,
/// the replay of an operation id already used, the revision test, then the
/// row, its history, the audit event and the journal in one transaction.
/// Answers the stored document, or on a replay the one first stored.
nlohmann::json save(sqlite::Connection& db, const domain::User& user, nlohmann::json plan,
                    std::string_view operation_id, std::int64_t now);

/// The JSON text of the list of the project's plans whose document is not
/// deleted, last saved first.
std::string live_plans(const sqlite::Connection& db, std::string_view project_id, std::int64_t now);

// ---- What a save and a deletion share

/// Whether the document's member `name` is the boolean true.
bool is_true(const nlohmann::json& document, const char* name);

/// The document's member `name` when it is a text, else none.
const std::string* text_member(const nlohmann::json& document, const char* name);

/// The document's `revision` when it is a JSON integer from 0 to 2^63 - 1.
std::optional<std::int64_t> stored_revision(const nlohmann::json& document);

/// "First Last": the author a save or deletion writes.
std::string author_of(const domain::User& user);

/// A stored document's text read strictly; `unreadable` when it does not read.
nlohmann::json read_document(std::string_view text, std::string_view unreadable);

/// The document an operation id stored, when it was used.
std::optional<nlohmann::json> operation_document(const sqlite::Connection& db, std::string_view operation_id,
                                                 std::string_view unreadable);

/// A stored document's text vouched for as exactly what nlohmann's dump
/// writes of its reading (common::is_written_form with dumped doubles): it
/// reads, each name once and unescaped, so its top-level members are found
/// in the text without building the document.
class WrittenDocument {
 public:
  /// None when the text gives no such verdict; the caller reads it then.
  static std::optional<WrittenDocument> of(std::string_view text);
  /// The text of the value of the top-level member `name`; empty when the
  /// document is no object or has no such member.
  std::string_view member(std::string_view name) const;

 private:
  explicit WrittenDocument(std::string_view text) : text_(text) {}
  std::string_view text_;
  std::vector<std::size_t> members_;  // offset of each member's opening quotation mark
};

/// The compact text of the document; `too_large` above max_document_bytes.
std::string stored_text(const nlohmann::json& document, std::string_view too_large);

/// After the row change, inside its transaction: the history row of the
/// operation, the audit event `action` and the journal of a shared plan.
void record_operation(sqlite::Connection& db, const domain::User& user, std::string_view operation_id,
                      std::string_view plan_id, const nlohmann::json& document, std::int64_t revision,
                      const std::string& text, const std::string& at, std::string_view action);

/// What the synchronisation writes (received.cpp), inside its transaction:
/// an accepted plan at its local `revision` over the stored one, and its
/// history row (once per operation and revision).
void materialize_plan(sqlite::Connection& db, const sync_protocol::State& state, std::int64_t revision,
                      std::string_view document_json);

}  // namespace geo
