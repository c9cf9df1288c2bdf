// The shared operations every management command goes through, under the
// store held by the command and, for writes, inside its transaction: the
// document as the front end receives it, the actor of the folder, the
// write under the change rule with its journal entry and audit event, the
// refusals of that rule in French, and the files of the project's store.
// Loading a document is in projects/management.hpp, which the other areas
// read.
//
//   sqlite::Transaction transaction(db);
//   const StoredDocument stored = management::load(db, id, now);
//   DocumentView view = management::commit(db, {user, administrator, now}, stored.project_id, id,
//                                          stored.revision, &stored.document, proposed);
//   transaction.commit();
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "projects/management.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"
#include "common/uuid.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/project_document.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace management {

// What the other areas read of the folder, declared beside the projects.
using projects::management::decode;
using projects::management::load;
using projects::management::StoredDocument;

using sync_protocol::project_document::DocumentVersion;
using sync_protocol::project_document::ProjectDocument;

inline constexpr std::string_view stale_revision =
    "Le document a été modifié ailleurs : rechargez-le avant de continuer.";
inline constexpr std::string_view file_not_received =
    "Fichier pas encore reçu sur ce poste : synchronisez puis réessayez.";
inline constexpr std::string_view reader_refused = "Le compte lecteur est en consultation seule.";

/// A document as every command returns it: {document, id, revision, sync},
/// `sync` the status of its newest journal operation.
struct DocumentView {
  ProjectDocument document;
  std::string id;
  std::int64_t revision = 0;
  std::optional<std::string> sync;

  static const common::Record<DocumentView>& record();
};

/// Who writes: the signed-in user, whether the central service counts it
/// an administrator (asked without the store held), and the clock.
struct Writer {
  const domain::User& user;
  bool administrator = false;
  std::int64_t now = 0;
};

DocumentView view(const sqlite::Connection& db, std::string id, std::int64_t revision, ProjectDocument document);

/// The bound central account, else the local user's identifier.
std::string actor(const sqlite::Connection& db, const domain::User& user);

/// Writes `proposed` over `stored` (none: creates the row) after the reader
/// refusal, the project guard and the change rule; journals it and records
/// "project_document.save". Answers its view.
DocumentView commit(sqlite::Connection& db, const Writer& writer, std::string_view project_id,
                    std::string_view document_id, std::int64_t stored_revision, const ProjectDocument* stored,
                    const ProjectDocument& proposed);

/// The error of a refusal code of the change rule.
domain::AppError refusal(std::string_view code);

/// A new file of the project's store: its identifier and SHA-256. The same
/// bytes stored twice are two files.
std::pair<common::Uuid, std::string> store_file(sqlite::Connection& db, std::string_view project_id,
                                               std::string_view name, std::string_view kind,
                                               std::span<const std::uint8_t> bytes);

/// First and last names, each trimmed, joined by one space, trimmed.
std::string display_name(const domain::User& user);

/// The name of the project's installation, or none.
std::optional<std::string> poste_name(const sqlite::Connection& db, std::string_view project_id,
                                      std::string_view installation_id);

/// The trimmed text when `value` is a text that reads as "%Y-%m-%d".
std::optional<std::string> iso(const nlohmann::json& value);

/// Whether the user manages the folder of the project: not a reader, and a
/// standing of manager or administrator.
bool can_manage(const sqlite::Connection& db, const Writer& writer, std::string_view project_id);

/// The collection's erasure of a document's cached page readings
/// (collection::erase_pages), handed in by the callers above: the collection
/// reads this folder.
using ErasePages = void (*)(sqlite::Connection& db, std::string_view document_id);

/// Erases, inside the caller's transaction, the document's passages, their
/// full-text rows and (`erase_pages`) its cached page readings, then each
/// file its versions cite (with its received chunks) that no other
/// document, geo plan or plan history entry of the project cites.
void purge_local(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                 const ProjectDocument& stored, ErasePages erase_pages);

/// What the synchronisation writes (received.cpp), inside its transaction:
/// an accepted state's document, `payload` its record's text, over the
/// stored one with the local revision grown by one.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload);
/// The project's document `document_id` given `payload` in place, its
/// revision and time kept: the journal's repair of a purged file's identity
/// moving its versions to the new id.
void rewrite_payload(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                     std::string_view payload);

/// The project deletion's erasure of the project's rows: its management
/// documents and their search rows, inside the caller's transaction, after the
/// tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace management
