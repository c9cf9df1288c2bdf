#include "references/backup.hpp"

#include "account/rights.hpp"
#include "common/json.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "local_storage/connection.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/replace_file.hpp"
#include "local_storage/stored_files.hpp"
#include "platform/folders.hpp"
#include "references/catalog_rows.hpp"
#include "references/object_store.hpp"

#include <optional>

namespace references::catalog {

namespace fs = std::filesystem;
using domain::AppError;

namespace {

struct StoredDigest {
  std::string sha256;
  bool local = false;  // a local row names it
};

std::vector<StoredDigest> stored_digests(const sqlite::Connection& db) {
  std::vector<StoredDigest> digests;
  try {
    sqlite::Statement row = db.prepare(
        "SELECT sha256,max(created_by IS NOT NULL) FROM reference_files GROUP BY sha256 ORDER BY sha256");
    while (row.step()) digests.push_back({row.column_text(0), row.column_int(1) != 0});
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  return digests;
}

bool absent(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

void make_folder(const fs::path& folder) {
  std::error_code error;
  platform::make_folders(folder, error);
  if (error) throw io_error(error);
}

void copy_objects(const sqlite::Connection& db, const fs::path& objects, const fs::path& copies) {
  ObjectBatch copied(copies);
  std::optional<ObjectFolder> stored;  // resolved at the first object copied
  std::size_t skipped = 0;
  for (StoredDigest& digest : stored_digests(db)) {
    if (!digest.local && absent(objects / (digest.sha256 + ".pdf"))) {
      ++skipped;
      continue;
    }
    if (!stored) stored.emplace(objects);
    // Read once: the bytes copied are the very bytes found intact.
    const KeptObject object = stored->locate(std::move(digest.sha256));
    copied.add(object.digest, verified_bytes(object));
  }
  copied.finish();
  if (skipped > 0)
    domain::logger()->info("Library backup without {} official PDF(s) never downloaded to this workstation", skipped);
}

void write_manifest(const fs::path& folder) {
  const nlohmann::json manifest = {{"clock", "local-unverified"}, {"createdAt", now()},
                                   {"database", "corvantile.sqlite"}, {"format", "corvantile-backup"},
                                   {"objects", "reference-objects"},  {"version", 1}};
  const std::string text = common::write_json(manifest);  // the members' byte order is the manifest's
  if (local_storage::replace_file(folder / "manifest.json",
                                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) !=
      local_storage::Replaced::done)
    throw io_error();
}

}  // namespace

fs::path backup(sqlite::Connection& db, const fs::path& objects, const domain::User& user, const fs::path& destination) {
  account::require_editor_permission("references.edit");
  if (user.role != domain::Role::admin)
    throw AppError::forbidden("Gestion documentaire réservée aux administrateurs.");
  std::error_code error;
  if (!fs::is_directory(destination, error)) throw io_error(error);
  const fs::path folder = destination / ("corvantile-backup-" + common::Uuid::v4().to_string());
  make_folder(folder);
  try {
    if (const local_storage::SharedContext context = local_storage::context(objects))
      local_storage::register_directory(folder, context);
    try {
      local_storage::backup_db(db, folder / "corvantile.sqlite", objects.string());
    } catch (const sqlite::Error& failure) {
      throw AppError::from(failure);
    }
    copy_objects(db, objects, folder / "reference-objects");
    write_manifest(folder);
    database::audit(db, user.id, "reference_backup_created", "reference", std::nullopt);
  } catch (...) {
    fs::remove_all(folder, error);
    throw;
  }
  return folder;
}

}  // namespace references::catalog
