// What the project documents kept whole as one JSON object share (the work
// sheets, the safety documents and the battery tests): the listed item, the
// stored payload written and read back, the authors' stamps, and the
// opening of a writing command. Each area keeps its own checks, table and
// refusals.
//
//   const domain::User user = project_documents::writer(store, project_id);
//   project_documents::stamp(doc, stored ? &before : nullptr, domain::author_label(user), database::rfc3339_utc_now());
//   return project_documents::item(id, revision, std::move(doc));
#pragma once

#include "domain/user.hpp"
#include "shell/app_state.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace commands::project_documents {

/// One document as the front end reads it: {"doc", "id", "revision"}.
nlohmann::json item(std::string id, std::int64_t revision, nlohmann::json doc);

/// The document as stored: compact, its text strictly UTF-8 (a json
/// exception otherwise).
std::string compact(const nlohmann::json& document);

/// The stored document; Validation `unreadable` when the payload is not JSON.
nlohmann::json decode(std::string_view payload, std::string_view unreadable);

/// The member `key` when it is a text, else "".
std::string text_member(const nlohmann::json& doc, std::string_view key);

/// Stamps `doc` with its authors: "createdBy" and "createdAt" taken from
/// `before` (null where it has none) or, for a new document (no `before`),
/// `author` and `at`; "updatedBy" and "updatedAt" always `author` and `at`.
void stamp(nlohmann::json& doc, const nlohmann::json* before, std::string_view author, std::string_view at);

/// The items of `query` (its ?1 the project; its columns id, revision,
/// payload) and whether the user may edit: {"canEdit", "items"}.
nlohmann::json listing(const sqlite::Connection& db, std::string_view query, std::string_view project_id,
                       const domain::User& user, std::string_view unreadable);

/// The signed-in user who may write to `project_id`: no reader, the project
/// allowed, existing and writable.
domain::User writer(shell::Store& store, std::string_view project_id);

}  // namespace commands::project_documents
