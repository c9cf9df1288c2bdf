// The reference library's object store: one file per PDF in the folder
// "reference-objects" of the current data root, named by the SHA-256 of the
// PDF's bytes ("<64 lowercase hex>.pdf"), written sealed inside an activated
// profile. An object is written once and never replaced; every read checks
// the bytes against the digest a `reference_files` row records.
//
//   const std::filesystem::path folder = references::objects(app);
//   references::store_object(folder, references::checksum(pdf), pdf);
//   std::vector<std::uint8_t> bytes = references::verified_pdf_bytes(db, folder, file_id);
//
// The callers hold the store, whose connection the readers use.
#pragma once

#include "domain/app_error.hpp"
#include "local_storage/posix_file.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace shell {
class App;
}

namespace references {

/// The most PDF bytes an object may hold (the sealed form may be larger).
inline constexpr std::uint64_t max_object_bytes = 104'857'600;

/// "reference-objects" in account::root (not created); Storage "Dossier
/// documentaire indisponible." when the root cannot be had.
std::filesystem::path objects(shell::App& app);

/// SHA-256 of the bytes in 64 lowercase hexadecimal characters.
std::string checksum(std::span<const std::uint8_t> bytes);

/// Storage "Impossible de lire ou conserver le fichier local. Vérifiez son
/// accès."; the operating system's error is dropped.
domain::AppError io_error(std::error_code error = {});

/// The canonical form of `path`, links resolved; io_error when it has none.
std::filesystem::path resolved_path(const std::filesystem::path& path);

/// `path` lies below `folder`, comparing whole components of both.
bool inside(const std::filesystem::path& folder, const std::filesystem::path& path);

/// Makes sure the object `digest` holds exactly `bytes`: an existing one is
/// re-hashed and kept (Validation "Une copie conservée est corrompue. Import
/// interrompu." when it no longer matches); otherwise a temporary file made
/// with exclusive creation is written, read back as it is flushed (Validation
/// "Échec de vérification de la copie.") and linked to its final name, the
/// folder then flushed. A data folder without hard links takes the name by a rename
/// that never replaces a file. No temporary file is left behind.
void store_object(const std::filesystem::path& folder, std::string_view digest, std::span<const std::uint8_t> bytes);

/// Objects stored into one folder as store_object does, one after another,
/// with their flushes gathered: `add` checks an existing object or writes the
/// temporary file; `finish` makes every pending file durable at once (one
/// syncfs of the folder's file system, or the fsync of a lone file) while it
/// reads each back on two threads, then links them and flushes the folder, so that the
/// objects and their names are durable when it returns. A full batch finishes by itself
/// before taking more; temporary files still pending go with the batch.
class ObjectBatch {
 public:
  static constexpr std::size_t max_pending = 4096;  // temporary files at once

  explicit ObjectBatch(std::filesystem::path folder);  // io_error when it cannot be made
  ObjectBatch(const ObjectBatch&) = delete;
  ObjectBatch& operator=(const ObjectBatch&) = delete;
  ~ObjectBatch();

  void add(std::string_view digest, std::span<const std::uint8_t> bytes);
  void finish();

 private:
  struct Pending {
    std::filesystem::path temp;
    local_storage::posix::UniqueFd file;  // kept by the first only, for a lone file's fsync
    std::string digest;
  };
  std::filesystem::path folder_;
  local_storage::posix::UniqueFd folder_descriptor_;
  std::deque<Pending> pending_;
};

/// The object a `reference_files` row names, found but not yet read.
struct KeptObject {
  std::filesystem::path path;  // canonical, inside the canonical folder
  std::string digest;          // the row's sha256
};

/// The object folder resolved once, to locate many of its objects.
class ObjectFolder {
 public:
  explicit ObjectFolder(const std::filesystem::path& folder);  // io_error when it cannot be resolved

  /// The object named by `digest`, located without reading it, with the
  /// refusals of located_object after its row is found.
  KeptObject locate(std::string digest) const;

 private:
  std::filesystem::path canonical_;
};

/// The object of the row `file_id`, located without reading it. Validation
/// "Document introuvable." (no row), "Empreinte enregistrée invalide." (not
/// 64 hex digits, before any path is built), "Intégrité du document non
/// vérifiée. Ouverture refusée." (outside the folder); io_error when a path
/// cannot be resolved.
KeptObject located_object(const sqlite::Connection& db, const std::filesystem::path& folder, std::string_view file_id);

/// The object's bytes, read once and hashed: the very bytes that match its
/// digest, or Validation "Intégrité du document non vérifiée. Ouverture
/// refusée."; the storage read's own refusals. Needs no store.
std::vector<std::uint8_t> verified_bytes(const KeptObject& object);

/// The object re-hashed as it is read, never held whole: Validation
/// "Intégrité du document non vérifiée. Ouverture refusée." when it differs;
/// the storage read's own refusals. Needs no store.
void verify_object(const KeptObject& object);

/// located_object, then verify_object: the object's canonical path.
std::filesystem::path verified_path(const sqlite::Connection& db, const std::filesystem::path& folder,
                                    std::string_view file_id);

/// located_object, then verified_bytes.
std::vector<std::uint8_t> verified_pdf_bytes(const sqlite::Connection& db, const std::filesystem::path& folder,
                                             std::string_view file_id);

}  // namespace references
