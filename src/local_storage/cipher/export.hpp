// Copies of a database: the sealed export into a new keyed file, verified by
// an order-independent logical digest, and the plain online backup.
#pragma once

#include "memory/secret.hpp"
#include "sqlite/sqlite.hpp"

#include <array>
#include <cstdint>
#include <filesystem>

namespace local_storage::cipher {

using Digest = std::array<std::uint8_t, 32>;

/// The SHA-256 of the main schema's schema table and of every table's rows,
/// each table's row digests sorted so that the order of rows, their storage
/// and the row identifiers of tables without an integer primary key do not
/// count. Throws the sealed-storage error when a query fails.
Digest logical_digest(sqlite::Connection& connection);

/// Writes a copy of the source's main database to `destination` (where no
/// file exists yet), keyed with `key`, through an attached keyed database
/// and sqlcipher_export inside one savepoint, then reopens it keyed and
/// requires an "ok" integrity check and the source's logical digest. Leaves
/// the source with nothing attached and no savepoint open. Throws the
/// sealed-storage error, or the keyed open's own error. A failed export can
/// leave a file behind, which the caller discards.
void export_db(sqlite::Connection& source, const std::filesystem::path& destination, memory::Key key);

/// Copies the source's main database to a plain file at `destination` with
/// SQLite's online backup, 128 pages at a time with a 10 ms pause between
/// steps. Failures are the generic database error.
void plain_backup(sqlite::Connection& source, const std::filesystem::path& destination);

}  // namespace local_storage::cipher
