// The SQLCipher-format layer over the system SQLite: a VFS shim that stores
// the pages of a keyed database, of its rollback journal and of its WAL in
// the SQLCipher page format (see page_codec.hpp), and passes every call of an
// unkeyed file straight through, so plain databases stay plain SQLite files.
//
// A database is keyed with `PRAGMA key = 'x''<64 hex digits>'''` (answered
// through SQLITE_FCNTL_PRAGMA) or with the URI parameter key=x'<64 hex>' of
// its file name, which is how an attached database gets its key: SQLite 3.40
// parses ATTACH … KEY but drops the key. `PRAGMA cipher_version` answers
// the layer's version, `PRAGMA cipher_memory_security` turns the wiping of
// freed memory on or off (memory.hpp).
//
// Keying an empty file writes its first page at once, an empty database with
// the layer's page size and reserved bytes, so SQLite takes both from the
// file as it does for any existing database; a write of page 1 that would
// change them is refused.
//
// The journal and WAL keep their layout; only their page images are stored
// encrypted, and the checksums SQLite computes over the plaintext are masked
// with a keyed pad. A journal page record whose HMAC fails is an I/O error;
// a WAL frame whose HMAC fails reads as an invalid frame, so recovery stops
// there as it does at a frame torn by a crash. Temporary files pass through:
// keyed connections keep temporary data in memory (temp_store=MEMORY).
#pragma once

#include "local_storage/cipher/parameters.hpp"

#include <string_view>

namespace local_storage::cipher {

/// The name of the default shim, which uses SQLCipher 4's parameters.
inline constexpr const char* vfs_name = "corvantile-cipher";
/// The answer of `PRAGMA cipher_version`.
inline constexpr std::string_view cipher_version = "4.0.0 corvantile";

/// Registers a shim named `name` over the current default VFS (over the VFS
/// below it when that is itself a shim), writing pages with `parameters`; as
/// the default VFS when `make_default` is set.
/// Registering a name again keeps the first registration.
void register_vfs(const char* name, const CipherParameters& parameters, bool make_default);

/// Makes the layer the default of every connection opened from then on:
/// the default shim and the SQL function `sqlcipher_export` on every new
/// connection (the wiping allocator is already in place, memory.hpp). Runs
/// once; open_plain and open_keyed call it.
void install();

}  // namespace local_storage::cipher
