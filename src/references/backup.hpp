// The library's backup: a folder "corvantile-backup-<uuid>" inside a
// destination the administrator chose, holding a copy of the whole database
// ("corvantile.sqlite"), a verified copy of every stored PDF
// ("reference-objects/<digest>.pdf") and a plain "manifest.json":
//
//   const std::filesystem::path folder = references::catalog::backup(db, objects, user, "/media/cle");
//
// Inside an activated profile the database copy is an encrypted export and
// the objects are sealed, as the stored ones are. The caller holds the store
// for the whole run, so the copies describe one state.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <filesystem>

namespace references::catalog {

/// The new backup folder's path. Refusals: the central permission
/// "references.edit"; Forbidden "Gestion documentaire réservée aux
/// administrateurs."; the file error for a destination that is not an
/// existing folder or a copy that cannot be written; an altered object, or
/// a missing one that a local file row names, as references::verified_path
/// refuses it; AppError::from. A refusal after the folder is made removes
/// it. An official file's object that was never downloaded is skipped (it
/// can be fetched again against the signed catalogue), and the skips logged.
std::filesystem::path backup(sqlite::Connection& db, const std::filesystem::path& objects, const domain::User& user,
                             const std::filesystem::path& destination);

}  // namespace references::catalog
