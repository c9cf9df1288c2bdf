// Plain connections, and keyed ones checked as they open: key, cipher, first read, integrity.
#include "local_storage/cipher/keyed.hpp"

#include "local_storage/connection.hpp"
#include "local_storage/error.hpp"
#include "local_storage/cipher/vfs.hpp"

#include <algorithm>

namespace local_storage::cipher {
namespace {

// The page cache of a keyed connection, in KiB. A page that leaves the
// cache is decrypted again when next read, so the cache holds the working
// set rather than SQLite's default 2,000 KiB. bench_cipher_db measures 2,000
// KiB, 8, 32 and 64 MiB: at 32 MiB its 40 MiB database is decrypted once per
// connection in every workload, 64 MiB decrypts no fewer pages.
constexpr const char* keyed_cache_pragma = "PRAGMA cache_size=-32768";

// "PRAGMA key = '<raw-key text with its quotes doubled>'", built where it is wiped.
memory::SecretBytes key_pragma(memory::Key key) {
  static constexpr std::string_view head = "PRAGMA key = '";
  const memory::SecretBytes text = memory::raw_key_text(key);
  const std::size_t quotes = static_cast<std::size_t>(std::count(text.text().begin(), text.text().end(), '\''));
  memory::SecretBytes sql(head.size() + text.size() + quotes + 1);
  std::uint8_t* out = std::copy(head.begin(), head.end(), sql.data());
  for (const char c : text.text()) {
    *out++ = static_cast<std::uint8_t>(c);
    if (c == '\'') *out++ = '\'';
  }
  *out = '\'';
  return sql;
}

void run(sqlite::Connection& connection, const char* sql) {
  if (sqlite3_exec(connection.handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw sqlite::Error(sqlite3_extended_errcode(connection.handle()), sqlite3_errmsg(connection.handle()));
  }
}

}  // namespace

sqlite::Connection open_plain(const std::filesystem::path& path) {
  install();
  return sqlite::Connection::open(path.string(),
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

void key_connection(sqlite::Connection& connection, memory::Key key) {
  try {
    run(connection, key_pragma(key).c_str());
    const std::optional<std::string> version = connection.query_optional_text("PRAGMA cipher_version");
    if (!version || version->empty()) throw local_storage::fail();
    run(connection, "PRAGMA cipher_memory_security=ON; PRAGMA temp_store=MEMORY;");
    run(connection, keyed_cache_pragma);
    make_commits_durable(connection);
    connection.query_int("SELECT count(*) FROM sqlite_master");
    if (connection.query_optional_text("PRAGMA integrity_check") != "ok") throw local_storage::fail();
  } catch (const sqlite::Error&) {
    throw local_storage::fail();
  }
}

sqlite::Connection open_keyed(const std::filesystem::path& path, memory::Key key) {
  std::optional<sqlite::Connection> connection;
  try {
    connection.emplace(raw_connection(path.string()));
  } catch (const sqlite::Error& error) {
    throw domain::AppError::from(error);
  }
  key_connection(*connection, key);
  return std::move(*connection);
}

}  // namespace local_storage::cipher
