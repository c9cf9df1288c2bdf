// Database opening: the one connection the application works with, its schema
// brought to schema_version in one transaction after a verified backup, then
// start-up maintenance and the size report. The program's own steps of the
// opening (Opening) come from above: startup::open_database names them.
//
//   auto db = database::open(data_dir / "corvantile.sqlite", steps);  // or ":memory:"
//
// A caller never receives a connection whose schema is older than the
// program's; every failure is an AppError of kind Storage, and a failed
// opening leaves the database at the version it had.
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace database {

/// The steps an opening runs beside the schema's: `in_migration` inside the
/// migration's transaction, before the retired tables are cleared;
/// `purge_geo_duplicates` the one-time task of the start-up maintenance
/// (maintenance::run_once); `in_maintenance` in the start-up maintenance,
/// after the packing's compaction and before the migration backups are
/// pruned.
struct Opening {
  std::function<void(sqlite::Connection&)> in_migration;
  std::function<void(sqlite::Connection&)> purge_geo_duplicates;
  std::function<void(sqlite::Connection&)> in_maintenance;
};

/// Opens `path`, migrates it and runs start-up maintenance with `steps`.
/// Foreign keys are on and the busy timeout is 5 seconds on the returned
/// connection.
sqlite::Connection open(const std::string& path, const Opening& steps);

/// The connection behind open() and the check of its backups: a plain
/// connection, ":memory:" giving a private in-memory database. Failures are
/// the converted database error.
sqlite::Connection connect(const std::string& path);

/// The newest version recorded in schema_migrations, 0 without any.
std::int64_t applied_schema_version(const sqlite::Connection& db);


}  // namespace database
