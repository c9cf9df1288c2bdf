// Local PDFs put into the library's structure: `attach` adds one chosen PDF
// to a local edition (checked, stored once, linked, approved by the
// administrator's own import when working alone, journalled); `adopt` files
// every local file row that no edition links into a document and an edition,
// found or made, inside the caller's transaction (the catalogue import's).
//
//   const nlohmann::json file = references::catalog::attach(db, objects, user, "ed-1", 4, "/home/a/IN 1.pdf", true);
//   // {"id": file identifier, "sha256": digest}; the edition's revision is now 5
//
// Official rows are never changed here.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace references::catalog {

/// The chosen file's last component when it is a valid UTF-8 name, else
/// Validation "Nom de fichier invalide.".
std::string chosen_file_name(const std::filesystem::path& path);

/// Attaches the PDF at `path` to the edition `edition_id` read at `revision`.
/// Refusals, all before anything is written: the central permission
/// "references.edit"; Forbidden "Gestion documentaire réservée aux
/// administrateurs."; Validation "Édition officielle en lecture seule.", the
/// reload message of a stale revision, the file error, the acceptance check's
/// text, "Nom de fichier invalide.", the name clash and, without `reuse`,
/// the stored-content confirmation. The object store is recovered before the
/// object is written, and again when the transaction fails, so a refused
/// attachment leaves no object; database failures are AppError::from's.
nlohmann::json attach(sqlite::Connection& db, const std::filesystem::path& objects, const domain::User& user,
                      const std::string& edition_id, std::int64_t revision, const std::filesystem::path& path,
                      bool reuse);

/// Files each local file row without edition: into the live document holding
/// a file of its number and kind (else a document named by the file), the
/// document's edition of its version (else a new one) and, for a new
/// document, its category as a tag. Opens no transaction.
void adopt(sqlite::Connection& db);

}  // namespace references::catalog
