// database::open, in the order the opening runs: connect, pragmas, version
// check, migration backup, the pending scripts with the clean-ups of every
// opening and the foreign-key check in one transaction, then start-up
// maintenance.
#include "database/open.hpp"

#include "local_storage/connection.hpp"

#include "common/log_event.hpp"
#include "database/maintenance.hpp"
#include "database/schema.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "platform/folders.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>

namespace database {
namespace {

namespace fs = std::filesystem;
using domain::AppError;

constexpr const char* log_target = "corvantile_studio_lib::database";
constexpr const char* memory_path = ":memory:";
constexpr int busy_timeout_milliseconds = 5000;
constexpr std::int64_t packing_version = 53;
constexpr std::uint64_t backups_kept = 2;

constexpr std::string_view create_schema_migrations =
    "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);";

// Run at every opening: the retired tables are emptied after every ITE sheet
// is detached from them.
constexpr std::string_view clear_retired_tables = R"sql(
UPDATE ite_sheets SET intervention_id=NULL, input_json=json_remove(input_json,'$.interventionId')
WHERE intervention_id IS NOT NULL OR json_type(input_json,'$.interventionId') IS NOT NULL;
DELETE FROM interventions;
DELETE FROM equipment;
)sql";

// Row count, unpacked bytes and packed bytes of the two packed histories.
constexpr std::string_view packed_history_statistics = R"sql(
SELECT count(*), coalesce(sum(unpacked),0), coalesce(sum(packed),0) FROM (
  SELECT length(CAST(v.document_json AS BLOB)) AS unpacked, length(p.document_json) AS packed
  FROM geo_plan_history v JOIN geo_plan_history_packed p ON p.operation_id=v.operation_id
  UNION ALL
  SELECT length(v.payload)+coalesce(length(v.signed_envelope),0),
         length(p.payload)+coalesce(length(p.signed_envelope),0)
  FROM reference_sync_journal v JOIN reference_sync_journal_packed p ON p.version=v.version
))sql";

std::optional<std::string> read_whole(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0)
    bytes.append(buffer, static_cast<std::size_t>(stream.gcount()));
  if (stream.bad()) return std::nullopt;
  return bytes;
}

// Byte-identical copies of the regular files directly inside
// reference-objects; subfolders and symbolic links are left out.
void copy_reference_objects(const fs::path& parent, const fs::path& copy_folder) {
  const fs::path objects = parent / "reference-objects";
  std::error_code error;
  if (!fs::exists(objects, error)) return;
  platform::make_folders_below(copy_folder.parent_path(), copy_folder, error);
  if (error) throw AppError::storage("Sauvegarde des PDF impossible : migration annulée.");
  fs::directory_iterator entries(objects, error);
  if (error) throw AppError::storage("Stockage PDF inaccessible.");
  for (const fs::directory_iterator end; entries != end;) {
    const fs::directory_entry& entry = *entries;
    const fs::file_status status = entry.symlink_status(error);
    if (error) throw AppError::storage("Lecture du stockage impossible.");
    if (fs::is_regular_file(status)) {
      const fs::path copy = copy_folder / entry.path().filename();
      if (!fs::copy_file(entry.path(), copy, error) || error)
        throw AppError::storage("Sauvegarde des PDF impossible : migration annulée.");
      const auto original = read_whole(entry.path());
      const auto copied = read_whole(copy);
      if (!original || !copied) throw AppError::storage("Lecture de sauvegarde impossible.");
      if (*original != *copied) throw AppError::storage("Sauvegarde PDF non conforme.");
    }
    entries.increment(error);
    if (error) throw AppError::storage("Lecture du stockage impossible.");
  }
}

// The parent folder of the database file; a bare file name lies in the
// current folder, whose path is empty.
fs::path parent_folder(const std::string& path) {
  const fs::path file(path);
  if (!file.has_filename()) throw AppError::storage("Dossier de base invalide.");
  return file.parent_path();
}

// A copy of the database and of its reference objects, each read back and
// checked, before any pending script runs.
void take_migration_backup(sqlite::Connection& db, const std::string& path) {
  const fs::path parent = parent_folder(path);
  const fs::path folder = parent / "migration-backups";
  std::error_code error;
  platform::make_folders_below(parent, folder, error);
  if (error) throw AppError::storage("Impossible de créer la sauvegarde avant migration.");

  const std::string stem = fmt::format("before-v{}-{}", schema_version, random_uuid());
  const fs::path backup = folder / (stem + ".sqlite");
  local_storage::backup_db(db, backup, path);
  {
    sqlite::Connection copy = connect(backup.string());
    copy.execute_batch("PRAGMA foreign_keys=ON");
    if (copy.query_optional_text("PRAGMA integrity_check") != "ok")
      throw AppError::storage("Sauvegarde de migration invalide : migration annulée.");
  }
  copy_reference_objects(parent, folder / (stem + ".objects"));
}

// Every script above `current`, the journal's and the lists' look-up indexes, the opening's
// step inside the migration, the clearing of the retired tables and the foreign-key check of the
// whole database, committed together or not at all.
void migrate(sqlite::Connection& db, std::int64_t current, const Opening& steps) {
  sqlite::Transaction transaction(db);
  for (const SchemaVersion& entry : schema_versions()) {
    if (static_cast<std::int64_t>(entry.version) <= current) continue;
    db.execute_batch(entry.script);
    db.execute("INSERT INTO schema_migrations VALUES (?1,?2)", static_cast<std::int64_t>(entry.version),
               rfc3339_utc_now());
  }
  db.execute_batch(journal_lookup_indexes);
  db.execute_batch(list_lookup_indexes);
  if (steps.in_migration) steps.in_migration(db);
  db.execute_batch(clear_retired_tables);
  if (db.query_int("SELECT count(*) FROM pragma_foreign_key_check") != 0)
    throw AppError::storage("Migration documentaire incohérente : restauration requise.");
  transaction.commit();
}

void log_packed_histories(const sqlite::Connection& db) {
  auto statistics = db.prepare(packed_history_statistics);
  statistics.step();
  const auto log = domain::logger(log_target);
  if (!log->should_log(spdlog::level::info)) return;
  log->info(common::log_event("history_compressed", {{"originalBytes", statistics.column_int(1)},
                                                     {"packedBytes", statistics.column_int(2)},
                                                     {"versionsRetained", statistics.column_int(0)}}));
}

void run_startup_maintenance(sqlite::Connection& db, const std::string& path, std::int64_t version_before,
                             std::chrono::steady_clock::time_point started, const Opening& steps) {
  maintenance::run_once(db, steps.purge_geo_duplicates);
  if (version_before >= 1 && version_before < packing_version) {
    log_packed_histories(db);
    maintenance::compact_if_worth(db);
  }
  if (steps.in_maintenance) steps.in_maintenance(db);
  if (path != memory_path) {
    try {
      maintenance::prune_migration_backups(parent_folder(path) / "migration-backups", backups_kept);
    } catch (const fs::filesystem_error& error) {
      domain::logger(log_target)->warn("Tri des sauvegardes de migration reporté : {}", error.code().message());
    }
  }
  maintenance::report(db, std::chrono::steady_clock::now() - started);
}

}  // namespace

sqlite::Connection connect(const std::string& path) { return local_storage::open_db(path); }

std::int64_t applied_schema_version(const sqlite::Connection& db) {
  return db.query_int("SELECT COALESCE(MAX(version),0) FROM schema_migrations");
}

sqlite::Connection open(const std::string& path, const Opening& steps) {
  const auto started = std::chrono::steady_clock::now();
  sqlite::Connection db = connect(path);
  try {
    db.execute_batch("PRAGMA foreign_keys=ON");
    sqlite::check(db.handle(), sqlite3_busy_timeout(db.handle(), busy_timeout_milliseconds));
    db.execute_batch(create_schema_migrations);
    const std::int64_t current = applied_schema_version(db);
    if (current > schema_version)
      throw AppError::storage("Cette base nécessite une version plus récente de Corvantile Studio.");
    if (current >= 1 && current < schema_version && path != memory_path) take_migration_backup(db, path);
    db.execute_batch("PRAGMA foreign_keys=OFF");
    migrate(db, current, steps);
    db.execute_batch("PRAGMA foreign_keys=ON");
    run_startup_maintenance(db, path, current, started, steps);
  } catch (const sqlite::Error& error) {
    throw AppError::from(error);
  }
  return db;
}

}  // namespace database
