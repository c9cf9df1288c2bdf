// The sealed export and its verification, the plain online backup, the logical digest.
#include "local_storage/cipher/export.hpp"

#include "common/hash.hpp"
#include "local_storage/cipher/database_copy.hpp"
#include "local_storage/cipher/keyed.hpp"
#include "local_storage/error.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace local_storage::cipher {
namespace {

constexpr int backup_step_pages = 128;
constexpr auto backup_pause = std::chrono::milliseconds(10);

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  append_u64(out, size);
  out.insert(out.end(), bytes, bytes + size);
}

// The outer SHA-256 of the digest, fed as the stream is built.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw local_storage::fail();
  }
  void update(const std::vector<std::uint8_t>& bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) throw local_storage::fail();
  }
  Digest finish() {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1) throw local_storage::fail();
    return digest;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

void append_column(std::vector<std::uint8_t>& out, sqlite3_stmt* row, int column) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL: out.push_back(0x00); break;
    case SQLITE_INTEGER:
      out.push_back(0x01);
      append_u64(out, static_cast<std::uint64_t>(sqlite3_column_int64(row, column)));
      break;
    case SQLITE_FLOAT:
      out.push_back(0x02);
      append_u64(out, std::bit_cast<std::uint64_t>(sqlite3_column_double(row, column)));
      break;
    case SQLITE_TEXT: {
      out.push_back(0x03);
      const unsigned char* text = sqlite3_column_text(row, column);
      append_bytes(out, text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
      break;
    }
    default: {
      out.push_back(0x04);
      const void* blob = sqlite3_column_blob(row, column);
      append_bytes(out, blob, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
      break;
    }
  }
}

// The row count and the sorted row digests of one table.
std::vector<std::uint8_t> table_part(sqlite::Connection& connection, const std::string& name) {
  sqlite::Statement rows = connection.prepare("SELECT * FROM " + quoted_identifier(name));
  const int columns = rows.column_count();
  std::vector<common::Sha256Digest> digests;
  std::vector<std::uint8_t> row;
  while (rows.step()) {
    row.clear();
    for (int column = 0; column < columns; ++column) append_column(row, rows.handle(), column);
    if (sqlite3_errcode(connection.handle()) == SQLITE_NOMEM) throw local_storage::fail();
    digests.push_back(common::sha256(row));
  }
  std::sort(digests.begin(), digests.end());
  std::vector<std::uint8_t> part;
  part.reserve(8 + 32 * digests.size());
  append_u64(part, digests.size());
  for (const common::Sha256Digest& digest : digests) part.insert(part.end(), digest.begin(), digest.end());
  return part;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) length = 1, point = lead;
    else if ((lead & 0xe0) == 0xc0) length = 2, point = lead & 0x1f;
    else if ((lead & 0xf0) == 0xe0) length = 3, point = lead & 0x0f;
    else if ((lead & 0xf8) == 0xf0) length = 4, point = lead & 0x07;
    else return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = point << 6 | (next & 0x3f);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

// The attached file's name as a URI carrying the key, since ATTACH drops
// its KEY clause: file: and the path with every byte outside the unreserved
// set percent-encoded, then ?key=<raw-key text>.
memory::SecretBytes keyed_uri(const std::string& path, const memory::SecretBytes& key_text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0x0f];
    }
  }
  const std::string head = (path.starts_with("/") ? "file://" : "file:") + encoded + "?key=";
  memory::SecretBytes uri(head.size() + key_text.size());
  std::copy(head.begin(), head.end(), uri.data());
  std::copy(key_text.bytes().begin(), key_text.bytes().end(), uri.data() + head.size());
  return uri;
}

// Runs SQL whose parameters are secret texts, bound without a copy.
void run_with_secrets(sqlite::Connection& connection, const char* sql, const memory::SecretBytes& first,
                      const memory::SecretBytes& second) {
  sqlite::Statement statement = connection.prepare(sql);
  sqlite::check(connection.handle(), sqlite3_bind_text(statement.handle(), 1, first.c_str(),
                                                       static_cast<int>(first.size()), SQLITE_STATIC));
  sqlite::check(connection.handle(), sqlite3_bind_text(statement.handle(), 2, second.c_str(),
                                                       static_cast<int>(second.size()), SQLITE_STATIC));
  statement.run();
}

void run(sqlite::Connection& connection, const std::string& sql) { connection.execute_batch(sql); }

}  // namespace

Digest logical_digest(sqlite::Connection& connection) {
  try {
    Sha256 outer;
    sqlite::Statement schema =
        connection.prepare("SELECT type,name,tbl_name,coalesce(sql,'') FROM sqlite_master ORDER BY type,name");
    std::vector<std::uint8_t> texts;
    while (schema.step()) {
      texts.clear();
      for (int column = 0; column < 4; ++column) {
        const unsigned char* text = sqlite3_column_text(schema.handle(), column);
        append_bytes(texts, text, static_cast<std::size_t>(sqlite3_column_bytes(schema.handle(), column)));
      }
      outer.update(texts);
      if (schema.column_text(0) == "table") outer.update(table_part(connection, schema.column_text(1)));
    }
    return outer.finish();
  } catch (const sqlite::Error&) {
    throw local_storage::fail();
  }
}

void export_db(sqlite::Connection& source, const std::filesystem::path& destination, memory::Key key) {
  const std::string path = destination.string();
  if (!is_utf8(path)) throw local_storage::fail();
  const memory::SecretBytes key_text = memory::raw_key_text(key);
  const memory::SecretBytes uri = keyed_uri(path, key_text);
  try {
    run_with_secrets(source, "ATTACH DATABASE ?1 AS sealed_backup KEY ?2", uri, key_text);
  } catch (const sqlite::Error&) {
    throw local_storage::fail();
  }

  bool failed = false;
  Digest source_digest{};
  try {
    run(source, "SAVEPOINT sealed_export");
    source_digest = logical_digest(source);
    const std::int64_t user_version = source.query_int("PRAGMA main.user_version");
    const std::int64_t application_id = source.query_int("PRAGMA main.application_id");
    run(source, "SELECT sqlcipher_export('sealed_backup')");
    run(source, "PRAGMA sealed_backup.user_version = " + std::to_string(user_version));
    run(source, "PRAGMA sealed_backup.application_id = " + std::to_string(application_id));
    run(source, "RELEASE sealed_export");
  } catch (const sqlite::Error&) {
    failed = true;
  } catch (const domain::AppError&) {
    failed = true;
  }
  if (failed) sqlite3_exec(source.handle(), "ROLLBACK TO sealed_export; RELEASE sealed_export;", nullptr, nullptr, nullptr);
  if (sqlite3_exec(source.handle(), "DETACH DATABASE sealed_backup", nullptr, nullptr, nullptr) != SQLITE_OK) {
    failed = true;
  }
  if (failed) throw local_storage::fail();

  sqlite::Connection copy = open_keyed(destination, key);
  try {
    if (copy.query_optional_text("PRAGMA integrity_check") != "ok") throw local_storage::fail();
  } catch (const sqlite::Error&) {
    throw local_storage::fail();
  }
  if (logical_digest(copy) != source_digest) throw local_storage::fail();
}

void plain_backup(sqlite::Connection& source, const std::filesystem::path& destination) {
  try {
    sqlite::Connection copy = open_plain(destination);
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
    if (backup == nullptr) throw sqlite::Error(sqlite3_extended_errcode(copy.handle()), sqlite3_errmsg(copy.handle()));
    int rc = SQLITE_OK;
    while (true) {
      rc = sqlite3_backup_step(backup, backup_step_pages);
      if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
      std::this_thread::sleep_for(backup_pause);
    }
    const int finished = sqlite3_backup_finish(backup);
    sqlite::check(copy.handle(), rc == SQLITE_DONE ? finished : rc);
  } catch (const sqlite::Error& error) {
    throw domain::AppError::from(error);
  }
}

}  // namespace local_storage::cipher
