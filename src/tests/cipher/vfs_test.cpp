// The VFS shim: keying, the page format's parameters, the pragmas, the
// encrypted journal and WAL after a crash, attached databases, shims over
// other lower VFSes.
#include "local_storage/cipher/keyed.hpp"
#include "local_storage/cipher/page_codec.hpp"
#include "local_storage/cipher/vfs.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vfs_test {

using namespace cipher_test;
namespace cipher = local_storage::cipher;

constexpr const char* other_key_pragma =
    "PRAGMA key = \"x'1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100'\"";

std::string head_of(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  return {bytes.begin(), bytes.begin() + std::min<std::size_t>(16, bytes.size())};
}

int primary_code(const sqlite::Error& error) { return error.code() & 0xff; }

// Rows of about 100 bytes each, numbered from 1.
void fill(sqlite::Connection& db, int rows, const std::string& prefix) {
  db.execute_batch("CREATE TABLE IF NOT EXISTS t(n INTEGER PRIMARY KEY, v TEXT)");
  db.execute_batch("BEGIN");
  for (int n = 1; n <= rows; ++n) db.execute("INSERT INTO t VALUES (?, ?)", n, prefix + std::to_string(n) + std::string(90, '.'));
  db.execute_batch("COMMIT");
}

TEST(CipherVfs, KeyedDatabaseReadsBackOnlyWithItsKey) {
  ScratchDirectory dir;
  const fs::path path = dir / "db.sqlite";
  {
    auto db = open_with_pragma_key(path);
    db.execute_batch("CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('alpha'), ('beta');");
  }
  EXPECT_NE(head_of(path), cipher::sqlite_magic);
  {
    auto db = open_with_pragma_key(path);
    // Memory-mapped pages would hand SQLite the ciphertext.
    db.execute_batch("PRAGMA mmap_size = 1048576");
    EXPECT_EQ(db.query_optional_text("SELECT group_concat(v) FROM t"), "alpha,beta");
  }
  struct Case {
    const char* name;
    const char* key;
  };
  for (const Case& c : {Case{"without a key", nullptr}, Case{"with another key", other_key_pragma}}) {
    auto db = cipher::open_plain(path);
    if (c.key != nullptr) db.execute_batch(c.key);
    try {
      db.query_int("SELECT count(*) FROM t");
      ADD_FAILURE() << c.name << ": read";
    } catch (const sqlite::Error& error) {
      EXPECT_EQ(primary_code(error), SQLITE_NOTADB) << c.name;
    }
  }
}

TEST(CipherVfs, NewKeyedFileTakesTheLayersPageSizeAndReserve) {
  // Registered while the default shim is the default VFS, as the program's
  // other shims are.
  cipher::install();
  cipher::register_vfs("cipher-test-v3", cipher::CipherParameters::sqlcipher3(), false);
  struct Case {
    const char* vfs;
    cipher::CipherParameters parameters;
  };
  for (const Case& c : {Case{cipher::vfs_name, cipher::CipherParameters::sqlcipher4()},
                        Case{"cipher-test-v3", cipher::CipherParameters::sqlcipher3()}}) {
    ScratchDirectory dir;
    const fs::path path = dir / "db.sqlite";
    auto db = open_with_pragma_key(path, c.vfs);
    // SQLite takes both from the first page at the first read.
    fill(db, 300, "row-");
    EXPECT_EQ(db.query_int("PRAGMA page_size"), c.parameters.page_size) << c.vfs;
    int reserve = -1;
    sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    EXPECT_EQ(reserve, static_cast<int>(c.parameters.reserve)) << c.vfs;

    // A new page size would make pages the layer cannot read: it is ignored.
    db.execute_batch("PRAGMA page_size = 8192; VACUUM;");
    EXPECT_EQ(db.query_int("PRAGMA page_size"), c.parameters.page_size) << c.vfs;
    EXPECT_EQ(fs::file_size(path) % c.parameters.page_size, 0u) << c.vfs;
    EXPECT_EQ(db.query_optional_text("PRAGMA integrity_check"), "ok") << c.vfs;
    EXPECT_EQ(db.query_int("SELECT count(*) FROM t"), 300) << c.vfs;
  }
}

std::string vfs_name_of(sqlite::Connection& db) {
  char* name = nullptr;
  sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_VFSNAME, &name);
  std::string text = name ? name : "";
  sqlite3_free(name);
  return text;
}

// A shim takes the default VFS of the moment as its lower VFS; each file
// keeps the io methods its lower VFS gave it. The dotfile VFS locks with a
// directory beside the database.
TEST(CipherVfs, ShimOverAnotherLowerVfsUsesThatVfsForEveryFile) {
  ScratchDirectory dir;
  {
    auto db = open_with_pragma_key(dir / "first.sqlite");
    fill(db, 10, "first-");
  }
  sqlite3_vfs* previous = sqlite3_vfs_find(nullptr);
  ASSERT_EQ(sqlite3_vfs_register(sqlite3_vfs_find("unix-dotfile"), 1), SQLITE_OK);
  cipher::register_vfs("cipher-test-dotfile", cipher::CipherParameters::sqlcipher4(), false);
  ASSERT_EQ(sqlite3_vfs_register(previous, 1), SQLITE_OK);

  const fs::path path = dir / "db.sqlite";
  {
    auto db = open_with_pragma_key(path, "cipher-test-dotfile");
    EXPECT_EQ(vfs_name_of(db), "cipher-test-dotfile/unix-dotfile");
    fill(db, 500, "secret-");
    db.execute_batch("BEGIN; UPDATE t SET v = 'other-' || n;");
    EXPECT_TRUE(fs::exists(dir / "db.sqlite.lock"));
    EXPECT_FALSE(contains(read_file(dir / "db.sqlite-journal"), "secret-"));
    db.execute_batch("ROLLBACK");
    EXPECT_FALSE(fs::exists(dir / "db.sqlite.lock"));
  }
  EXPECT_FALSE(contains(read_file(path), "secret-"));
  auto db = open_with_pragma_key(path);
  EXPECT_EQ(vfs_name_of(db), std::string(cipher::vfs_name) + "/unix");
  EXPECT_EQ(db.query_optional_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t WHERE v LIKE 'secret-%'"), 500);
}

TEST(CipherVfs, AnswersAndRefusesItsPragmas) {
  ScratchDirectory dir;
  const fs::path path = dir / "db.sqlite";
  {
    auto unkeyed = cipher::open_plain(path);
    EXPECT_EQ(unkeyed.query_optional_text("PRAGMA cipher_version"), std::string(cipher::cipher_version));
    for (const char* refused : {"PRAGMA key = 'a passphrase'", "PRAGMA key = \"x'0011'\"", "PRAGMA key",
                                "PRAGMA rekey = \"x'00'\"", "PRAGMA cipher_page_size = 1024",
                                "PRAGMA cipher_memory_security = sometimes"}) {
      EXPECT_THROW(unkeyed.execute_batch(refused), sqlite::Error) << refused;
    }
    EXPECT_EQ(unkeyed.query_optional_text(key_pragma), "ok");
    EXPECT_THROW(unkeyed.execute_batch(other_key_pragma), sqlite::Error) << "a second key";
    unkeyed.execute_batch("CREATE TABLE t(v)");
  }
  auto db = open_with_pragma_key(path);
  EXPECT_EQ(db.query_optional_text("PRAGMA cipher_memory_security"), "1");
  db.execute_batch("PRAGMA cipher_memory_security = OFF");
  EXPECT_EQ(db.query_optional_text("PRAGMA cipher_memory_security"), "0");
  db.execute_batch("PRAGMA cipher_memory_security = ON");
  EXPECT_EQ(db.query_optional_text("PRAGMA cipher_memory_security"), "1");

  // Pages read as plaintext in an open transaction cannot become encrypted.
  const fs::path plain_path = dir / "plain.sqlite";
  auto plain = cipher::open_plain(plain_path);
  plain.execute_batch("CREATE TABLE t(v); BEGIN; SELECT * FROM t;");
  EXPECT_THROW(plain.execute_batch(key_pragma), sqlite::Error);
  plain.execute_batch("COMMIT");
}

// A transaction interrupted after some of its pages reached the file: the
// database and its journal are copied aside as a crash would leave them.
struct Crashed {
  fs::path database;
  std::vector<std::uint8_t> before;
};

Crashed crash_during_update(const ScratchDirectory& dir, const char* also = "") {
  const fs::path path = dir / "db.sqlite";
  const fs::path crashed = dir / "crashed.sqlite";
  {
    auto db = open_with_pragma_key(path);
    fill(db, 2000, "original-");
  }
  Crashed result{crashed, read_file(path)};
  auto db = open_with_pragma_key(path);
  db.execute_batch(std::string("PRAGMA cache_size = 10; BEGIN; ") + also + "UPDATE t SET v = 'changed-' || n || v;");
  fs::copy_file(path, crashed);
  fs::copy_file(dir / "db.sqlite-journal", dir / "crashed.sqlite-journal");
  db.execute_batch("ROLLBACK");
  return result;
}

// Each connection keeps page 1 as it last saw it: a commit of another
// connection must reach it at its next transaction, page 1 included.
TEST(CipherVfs, ConnectionSeesAnotherConnectionsCommitAtItsNextTransaction) {
  ScratchDirectory dir;
  const fs::path path = dir / "db.sqlite";
  auto first = open_with_pragma_key(path);
  auto second = open_with_pragma_key(path);
  fill(first, 10, "row-");
  for (int round = 1; round <= 4; ++round) {
    sqlite::Connection& writer = round % 2 == 1 ? first : second;
    sqlite::Connection& reader = round % 2 == 1 ? second : first;
    reader.query_int("SELECT count(*) FROM t");
    writer.execute("INSERT INTO t(v) VALUES (?)", "round-" + std::to_string(round));
    writer.execute_batch("PRAGMA user_version = " + std::to_string(round));
    EXPECT_EQ(reader.query_int("SELECT count(*) FROM t"), 10 + round) << "round " << round;
    EXPECT_EQ(reader.query_int("PRAGMA user_version"), round) << "round " << round;
  }
  EXPECT_EQ(first.query_optional_text("PRAGMA integrity_check"), "ok");
}

TEST(CipherVfs, InterruptedTransactionRollsBackFromTheEncryptedJournal) {
  ScratchDirectory dir;
  const Crashed crash = crash_during_update(dir);
  const fs::path journal = dir / "crashed.sqlite-journal";
  ASSERT_NE(read_file(crash.database), crash.before) << "no page reached the file before the crash";
  EXPECT_FALSE(contains(read_file(journal), "original-")) << "journal holds plaintext";

  // A connection without the key must not replay the journal as plaintext.
  {
    auto unkeyed = cipher::open_plain(crash.database);
    EXPECT_THROW(unkeyed.query_int("SELECT count(*) FROM t"), sqlite::Error);
  }
  ASSERT_TRUE(fs::exists(journal));

  auto db = open_with_pragma_key(crash.database);
  EXPECT_EQ(db.query_optional_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t WHERE v LIKE 'original-%'"), 2000);
  EXPECT_FALSE(fs::exists(journal));
}

TEST(CipherVfs, DamagedFirstPageIsRestoredFromTheJournalWhenTheKeyComesWithTheName) {
  ScratchDirectory dir;
  // The user version lives on page 1, which the journal then holds.
  const Crashed crash = crash_during_update(dir, "PRAGMA user_version = 7;");
  flip_byte(crash.database, 1000);
  const std::string uri = "file://" + crash.database.string() +
                          "?key=x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'";
  auto db = cipher::open_plain(uri);
  EXPECT_EQ(db.query_int("PRAGMA user_version"), 0);
  EXPECT_EQ(db.query_optional_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t WHERE v LIKE 'original-%'"), 2000);
}

TEST(CipherVfs, AlteredJournalPageIsRefusedAndTheJournalKept) {
  ScratchDirectory dir;
  const Crashed crash = crash_during_update(dir);
  const fs::path journal = dir / "crashed.sqlite-journal";
  // The first record follows a header of one sector (its size at byte 20);
  // the record's page image starts 4 bytes in.
  const std::vector<std::uint8_t> head = read_file(journal);
  const std::uintmax_t sector = std::uintmax_t{head[20]} << 24 | std::uintmax_t{head[21]} << 16 |
                                std::uintmax_t{head[22]} << 8 | head[23];
  flip_byte(journal, sector + 4 + 100);
  auto db = cipher::open_plain(crash.database);
  db.execute_batch(key_pragma);
  try {
    db.query_int("SELECT count(*) FROM t");
    ADD_FAILURE() << "altered journal replayed";
  } catch (const sqlite::Error& error) {
    EXPECT_EQ(primary_code(error), SQLITE_IOERR);
  }
  EXPECT_TRUE(fs::exists(journal));
}

TEST(CipherVfs, WalFramesRecoverAfterACrashAndAnInvalidLastFrameIsDropped) {
  ScratchDirectory dir;
  const fs::path path = dir / "db.sqlite";
  auto writer = open_with_pragma_key(path);
  writer.execute_batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
  for (int n = 1; n <= 5; ++n) {
    writer.execute_batch("CREATE TABLE IF NOT EXISTS t(n INTEGER, v TEXT)");
    writer.execute("INSERT INTO t VALUES (?, ?)", n, "frame-secret-" + std::string(200, 'w'));
  }
  const std::vector<std::uint8_t> database = read_file(path);
  const std::vector<std::uint8_t> wal = read_file(dir / "db.sqlite-wal");
  ASSERT_GT(wal.size(), 32u);
  EXPECT_FALSE(contains(wal, "frame-secret-"));
  const std::size_t frame = 24 + 4096;
  ASSERT_EQ((wal.size() - 32) % frame, 0u);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> wal;
    std::int64_t last;
  };
  std::vector<std::uint8_t> torn(wal.begin(), wal.end() - 100);
  std::vector<std::uint8_t> altered = wal;
  altered[wal.size() - 2000] ^= 0x01;
  for (const Case& c : {Case{"whole", wal, 5}, Case{"torn last frame", torn, 4}, Case{"altered last frame", altered, 4}}) {
    ScratchDirectory copy;
    write_file(copy / "db.sqlite", database);
    write_file(copy / "db.sqlite-wal", c.wal);
    auto db = open_with_pragma_key(copy / "db.sqlite");
    EXPECT_EQ(db.query_optional_text("PRAGMA integrity_check"), "ok") << c.name;
    EXPECT_EQ(db.query_int("SELECT max(n) FROM t"), c.last) << c.name;
  }
}

TEST(CipherVfs, PageOneWithoutTheReservedBytesIsNeverWritten) {
  ScratchDirectory dir;
  {
    auto plain = cipher::open_plain(dir / "plain.sqlite");
    fill(plain, 50, "plain-");
  }
  auto keyed = open_with_pragma_key(dir / "keyed.sqlite");
  keyed.execute_batch("CREATE TABLE kept(v); INSERT INTO kept VALUES ('still here');");
  auto plain = cipher::open_plain(dir / "plain.sqlite");
  sqlite3_backup* backup = sqlite3_backup_init(keyed.handle(), "main", plain.handle(), "main");
  ASSERT_NE(backup, nullptr);
  const int stepped = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  EXPECT_EQ(stepped & 0xff, SQLITE_IOERR);
  EXPECT_EQ(keyed.query_optional_text("SELECT v FROM kept"), "still here");
}

TEST(CipherVfs, AttachedDatabaseIsKeyedThroughItsUri) {
  ScratchDirectory dir;
  const fs::path path = dir / "attached.sqlite";
  const std::string uri = "file://" + path.string();
  auto main = cipher::open_plain(dir / "main.sqlite");
  // KEY alone is parsed and dropped by SQLite: the key travels in the URI.
  main.execute("ATTACH DATABASE ?1 AS other KEY ?2",
               uri + "?key=x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'", "unused");
  main.execute_batch("CREATE TABLE other.t(v); INSERT INTO other.t VALUES ('attached-secret'); DETACH DATABASE other;");
  EXPECT_NE(head_of(path), cipher::sqlite_magic);
  EXPECT_FALSE(contains(read_file(path), "attached-secret"));
  EXPECT_EQ(open_with_pragma_key(path).query_optional_text("SELECT v FROM t"), "attached-secret");

  for (const std::string& wrong : {uri + "?key=x'1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100'",
                                   uri + "?key=secret"}) {
    EXPECT_THROW(main.execute("ATTACH DATABASE ?1 AS other", wrong), sqlite::Error) << wrong;
  }
}

}  // namespace vfs_test
