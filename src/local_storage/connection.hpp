// Plain database connections of the storage layer. Every connection it opens
// carries the two history functions, history_pack and history_unpack, that
// the packed history tables' views and triggers call.
//
// Keyed connections (Context::open_db, and open_db choosing between the two
// by place) open through raw_connection() and are then keyed and verified by
// the cipher layer.
#pragma once

#include "sqlite/sqlite.hpp"

#include <filesystem>
#include <string>

namespace local_storage {

/// A read-write connection, created if missing, URI names allowed, without
/// SQLite's per-connection mutex (the caller serialises its use); ":memory:"
/// is a fresh private in-memory database. Throws sqlite::Error.
sqlite::Connection raw_connection(const std::string& path);

/// The database at `path`: keyed through the context of the registered
/// profile directory that holds it, plain otherwise (a plain failure is the
/// generic database error of AppError::from). Both make their commits durable.
sqlite::Connection open_db(const std::string& path);

/// A commit answered is on the disk: the rollback journal's deletion, its
/// commit point, is followed by a flush of its folder (synchronous=EXTRA),
/// so a power cut or a disk turned read-only cannot bring the leftover
/// journal back to undo it. Throws sqlite::Error (inside a transaction).
void make_commits_durable(sqlite::Connection& connection);

/// Copies the database of `source`, opened from `source_path`, to
/// `destination`: a sealed export with the profile's key when a registered
/// profile directory holds `source_path`, the plain online backup otherwise.
void backup_db(sqlite::Connection& source, const std::filesystem::path& destination, const std::string& source_path);

/// Registers history_pack and history_unpack on the connection `db`.
void register_history_functions(sqlite3* db);

}  // namespace local_storage
