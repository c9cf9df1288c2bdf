// The save road of the project documents kept whole as one JSON object (the
// work sheets, the safety documents and the battery tests): the listing, the
// stored row checked against the revision read, the authors' stamps, the
// payload written and read back, the row written or erased with its audit
// event, the listed item, and the opening of a writing command. Each area
// keeps its own fields, checks, journal operations and printables.
//
//   const domain::User user = project_documents::writer(store, project_id);  // the command
//   sqlite::Transaction transaction(db);                                       // the area's store
//   project_documents::stamp(doc, stored ? &before : nullptr, domain::author_label(user), database::rfc3339_utc_now());
//   project_documents::write(db, table, row, stored.has_value());
//   project_documents::audit(db, table, user.id, "save", row.id);
//   transaction.commit();
//   return project_documents::item(id, revision, std::move(doc));
#pragma once

#include "domain/user.hpp"
#include "shell/app_state.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace project_documents {

/// One kind of document: its table, its audit words and its refusal of an
/// unreadable payload.
struct Table {
  std::string_view name;         // "battery_tests"
  std::string_view type_column;  // the column of the document's type, "" when the table keeps none
  std::string_view date_column;  // the column of the document's date, the listing's order
  std::string_view action;       // the audit action's stem: "<action>.save", "<action>.delete"
  std::string_view entity;       // the audit event's entity type
  std::string_view unreadable;   // the refusal of a stored payload that is not JSON
};

/// The stored row of a document as the save and the deletion read it: its
/// project, its type (when the table keeps one and it is asked), its
/// revision and `read`, the expression asked of the payload (none when "").
struct Stored {
  std::string project_id;
  std::string type;
  std::int64_t revision = 0;
  std::optional<std::string> read;  // null when the expression is
};

/// The stored row of `id`, none when there is none.
std::optional<Stored> stored(const sqlite::Connection& db, const Table& table, std::string_view id, bool with_type,
                             std::string_view read);

/// A document's row as the save writes it.
struct Row {
  std::string_view id;
  std::string_view project_id;
  std::string_view type;  // written at creation when the table keeps one
  std::optional<std::string_view> date;
  std::int64_t revision;
  std::string_view payload;
  std::string_view updated_at;
};

/// Updates the row when `stored`, else inserts it.
void write(sqlite::Connection& db, const Table& table, const Row& row, bool stored);

/// Erases the row of `id`.
void erase(sqlite::Connection& db, const Table& table, std::string_view id);

/// The audit event "<action>.<verb>" of `user_id` on the document `id`.
void audit(sqlite::Connection& db, const Table& table, std::string_view user_id, std::string_view verb,
           std::string_view id);

/// One document as the front end reads it: {"doc", "id", "revision"}.
nlohmann::json item(std::string id, std::int64_t revision, nlohmann::json doc);

/// The document as stored: compact, its text strictly UTF-8; Validation
/// `refusal` otherwise.
std::string compact(const nlohmann::json& document, std::string_view refusal);

/// The stored document; Validation `unreadable` when the payload is not JSON.
nlohmann::json decode(std::string_view payload, std::string_view unreadable);

/// The member `key` when it is a text, else "".
std::string text_member(const nlohmann::json& doc, std::string_view key);

/// Stamps `doc` with its authors: "createdBy" and "createdAt" taken from
/// `before` (null where it has none) or, for a new document (no `before`),
/// `author` and `at`; "updatedBy" and "updatedAt" always `author` and `at`.
void stamp(nlohmann::json& doc, const nlohmann::json* before, std::string_view author, std::string_view at);

/// Steps `each` over the documents of `project_id`, newest date first, then
/// last updated first: their id, type ("" unless `with_type`), revision and
/// stored document.
void each(const sqlite::Connection& db, const Table& table, std::string_view project_id, bool with_type,
          const std::function<void(std::string id, std::string type, std::int64_t revision, nlohmann::json doc)>& step);

/// The project's documents and whether the user may edit: {"canEdit", "items"}.
nlohmann::json listing(const sqlite::Connection& db, const Table& table, std::string_view project_id,
                       const domain::User& user);

/// The signed-in user who may write to `project_id`: no reader, the project
/// allowed, existing and writable.
domain::User writer(shell::Store& store, std::string_view project_id);

}  // namespace project_documents
