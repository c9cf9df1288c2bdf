// Keyed connections: what a verified open hands out, and every way it refuses.
#include "local_storage/cipher/keyed.hpp"
#include "local_storage/cipher/page_codec.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace keyed_test {

using namespace cipher_test;
namespace cipher = local_storage::cipher;

void make_keyed(const fs::path& path, int rows) {
  auto db = cipher::open_keyed(path, key);
  db.execute_batch("CREATE TABLE t(a INTEGER, b TEXT); CREATE INDEX t_a ON t(a); BEGIN;");
  for (int n = 0; n < rows; ++n) db.execute("INSERT INTO t VALUES (?, ?)", n, "value " + std::to_string(n) + std::string(150, '-'));
  db.execute_batch("COMMIT");
}

TEST(KeyedConnection, OpensANewFileAsAVerifiedEncryptedDatabase) {
  ScratchDirectory dir;
  const fs::path path = dir / "new.sqlite";
  make_keyed(path, 10);
  auto db = cipher::open_keyed(path, key);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t"), 10);
  EXPECT_EQ(db.query_optional_text("PRAGMA cipher_memory_security"), "1");
  EXPECT_EQ(db.query_int("PRAGMA temp_store"), 2);
  const std::vector<std::uint8_t> bytes = read_file(path);
  EXPECT_FALSE(std::equal(cipher::sqlite_magic.begin(), cipher::sqlite_magic.end(), bytes.begin()));
  EXPECT_FALSE(contains(bytes, "value 3"));
}

TEST(KeyedConnection, RefusesWithTheSealedStorageError) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<sqlite::Connection(const fs::path&)> open;
  };
  const auto keyed_open = [](const fs::path& path) { return cipher::open_keyed(path, key); };
  const std::vector<Case> cases = {
      {"another key", [](const fs::path& path) { make_keyed(path, 20); },
       [](const fs::path& path) { return cipher::open_keyed(path, other_key); }},
      {"a plain database",
       [](const fs::path& path) {
         auto db = cipher::open_plain(path);
         db.execute_batch("CREATE TABLE t(a); INSERT INTO t VALUES (1);");
       },
       keyed_open},
      {"not a database", [](const fs::path& path) { write_file(path, std::vector<std::uint8_t>(8192, 0x5a)); },
       keyed_open},
      {"a failed integrity check",
       [](const fs::path& path) {
         make_keyed(path, 50);
         auto db = cipher::open_keyed(path, key);
         // The index's text no longer matches its content.
         db.execute_batch(
             "PRAGMA writable_schema = ON;"
             "UPDATE sqlite_master SET sql = 'CREATE INDEX t_a ON t(b)' WHERE name = 't_a';"
             "PRAGMA writable_schema = OFF;");
       },
       keyed_open},
      {"a connection without the layer", [](const fs::path& path) { make_keyed(path, 1); },
       [](const fs::path& path) {
         auto db = sqlite::Connection::open(path.string(), SQLITE_OPEN_READWRITE, "unix");
         cipher::key_connection(db, key);
         return db;
       }},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    const fs::path path = dir / "db.sqlite";
    c.make(path);
    const std::vector<std::uint8_t> before = read_file(path);
    try {
      c.open(path);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const domain::AppError& error) {
      EXPECT_TRUE(is_sealed_storage_error(error)) << c.name << ": " << error.diagnostic();
    }
    EXPECT_EQ(read_file(path), before) << c.name << ": the file changed";
  }
}

TEST(KeyedConnection, OneAlteredByteInAnyPageIsRefused) {
  ScratchDirectory dir;
  const fs::path original = dir / "original.sqlite";
  make_keyed(original, 200);
  const auto parameters = cipher::CipherParameters::sqlcipher4();
  const std::size_t page = parameters.page_size;
  const std::size_t iv = page - parameters.reserve;
  {
    auto db = cipher::open_keyed(original, key);
    // A page on the free list is never read, so none may exist here.
    ASSERT_EQ(db.query_int("PRAGMA freelist_count"), 0);
  }
  const std::vector<std::uint8_t> bytes = read_file(original);
  const std::size_t pages = bytes.size() / page;
  ASSERT_GE(pages, 8u);
  // The salt, the ciphertext's first, middle and last bytes, the IV, the HMAC.
  const std::vector<std::size_t> offsets = {3, 20, page / 2, iv - 1, iv + 5, iv + 16, page - 1};
  const fs::path altered = dir / "altered.sqlite";
  for (std::size_t index = 0; index < pages; ++index) {
    for (const std::size_t offset : offsets) {
      if (offset < 16 && index != 0) continue;
      std::vector<std::uint8_t> copy = bytes;
      copy[index * page + offset] ^= 0x80;
      write_file(altered, copy);
      try {
        cipher::open_keyed(altered, key);
        ADD_FAILURE() << "page " << index + 1 << " byte " << offset << " accepted";
      } catch (const domain::AppError& error) {
        EXPECT_TRUE(is_sealed_storage_error(error)) << error.diagnostic();
      }
    }
  }
}

TEST(KeyedConnection, AFileThatCannotBeOpenedIsTheGenericDatabaseError) {
  ScratchDirectory dir;
  try {
    cipher::open_keyed(dir / "missing" / "db.sqlite", key);
    FAIL() << "opened";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error, domain::AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  }
}

}  // namespace keyed_test
