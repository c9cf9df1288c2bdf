// Connections: plain, and keyed with a raw 256-bit key through the
// SQLCipher-format layer and verified before they are handed out.
#pragma once

#include "memory/secret.hpp"
#include "sqlite/sqlite.hpp"

#include <filesystem>

namespace local_storage::cipher {

/// Opens `path` read-write, created if missing, URI names allowed, without
/// SQLite's per-connection mutex (the caller serialises its use); ":memory:"
/// opens a private in-memory database. Throws sqlite::Error.
sqlite::Connection open_plain(const std::filesystem::path& path);

/// Keys an open connection with `key` and verifies it: the layer answers
/// cipher_version, memory security is on and temporary data stays in memory,
/// the first read succeeds and the integrity check answers "ok". Throws the
/// sealed-storage error otherwise.
void key_connection(sqlite::Connection& connection, memory::Key key);

/// raw_connection (failures as the generic database error), then key_connection.
sqlite::Connection open_keyed(const std::filesystem::path& path, memory::Key key);

}  // namespace local_storage::cipher
