// Database opening: the one connection the application works with, its schema
// brought to schema_version in one transaction after a verified backup, then
// start-up maintenance and the size report.
//
//   auto db = database::open(data_dir / "corvantile.sqlite");  // or ":memory:"
//
// A caller never receives a connection whose schema is older than the
// program's; every failure is an AppError of kind Storage, and a failed
// opening leaves the database at the version it had.
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace database {

/// Opens `path`, migrates it and runs start-up maintenance. Foreign keys are
/// on and the busy timeout is 5 seconds on the returned connection.
sqlite::Connection open(const std::string& path);

/// The connection behind open() and the check of its backups: a plain
/// connection, ":memory:" giving a private in-memory database. Failures are
/// the converted database error.
sqlite::Connection connect(const std::string& path);

/// The newest version recorded in schema_migrations, 0 without any.
std::int64_t applied_schema_version(const sqlite::Connection& db);


}  // namespace database
