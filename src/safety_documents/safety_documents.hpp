// src/safety_documents/: the safety documents; served by
// commands/safety_documents.cpp.
//
// Safety documents: a project's safety briefings, "Installation en service"
// notices and isolation sheets, each a JSON object stored whole in
// `safety_documents` on this workstation only (no synchronisation operation,
// deletion final), with its kind, date and logo checked, its author and times
// stamped and a revision against concurrent edits; and the PDF the front end
// draws for one, saved where the user chooses. The store writes on the
// project documents' save road.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace safety_documents {

/// The project's documents, newest date first, then most recently updated:
/// {"canEdit", "items"}.
nlohmann::json list(const sqlite::Connection& db, std::string_view project_id, const domain::User& user);

/// Checks the proposed document (kind, date, logo), stamps its authors (those
/// of its creation kept) and writes it with its audit event in one
/// transaction; a stored one must be of the project, at `expected_revision`
/// and of the same kind. The answer {doc, id, revision}.
nlohmann::json save(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                    const std::optional<std::string>& id, std::int64_t expected_revision, nlohmann::json doc);

/// Erases the stored document at `expected_revision` for good, with its audit
/// event, in one transaction.
void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t expected_revision);

/// The largest document, as compact JSON text.
inline constexpr std::size_t max_document_bytes = 2'097'152;
/// Validation for a document past max_document_bytes.
domain::AppError document_too_large();

/// The stored document; Validation "Document de sécurité local illisible."
/// when the payload is not JSON.
nlohmann::json decode(std::string_view payload);

/// The PDF file name proposed for `file_name`: unsafe characters replaced by
/// "_", trimmed, leading dots dropped, at most 150 characters, "Document
/// sécurité" when nothing is left, ".pdf" appended when missing.
std::string pdf_name(std::string_view file_name);

/// The project deletion's erasure of the project's rows: its safety documents,
/// inside the caller's transaction, after the tombstone that lets the retained
/// history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace safety_documents
