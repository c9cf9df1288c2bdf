#include "fixtures.hpp"

#include "local_storage/connection.hpp"
#include "local_storage/history_storage.hpp"

#include <zlib.h>

#include <functional>

namespace history_storage_test {

using namespace storage_test;
using history_storage::pack;
using history_storage::unpack;

constexpr std::string_view invalid = history_storage::invalid_message;

std::uint64_t declared_length(const Bytes& blob) {
  std::uint64_t value = 0;
  for (int i = 16; i >= 9; --i) value = (value << 8) | blob[static_cast<std::size_t>(i)];
  return value;
}

void set_declared_length(Bytes& blob, std::uint64_t value) {
  for (int i = 9; i < 17; ++i, value >>= 8) blob[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
}

Bytes zlib_stream(const Bytes& document) {
  uLongf size = compressBound(static_cast<uLong>(document.size()));
  Bytes stream(size);
  EXPECT_EQ(compress2(stream.data(), &size, document.data(), static_cast<uLong>(document.size()), 9), Z_OK);
  stream.resize(size);
  return stream;
}

// A blob made by hand: `declared` and the digest of `digest_of` in the header, `payload` after it.
Bytes blob_of(std::uint8_t flag, std::uint64_t declared, const Bytes& digest_of, const Bytes& payload) {
  Bytes blob = bytes_of("CVSHIST1");
  blob.push_back(flag);
  blob.resize(17);
  set_declared_length(blob, declared);
  const auto digest = common::sha256(digest_of);
  blob.insert(blob.end(), digest.begin(), digest.end());
  blob.insert(blob.end(), payload.begin(), payload.end());
  return blob;
}

std::string json_text() {
  std::string text = R"({"plan":"Poste d’aiguillage de Lérouville","sections":[)";
  for (int i = 0; i < 80; ++i) text += R"({"voie":)" + std::to_string(i) + R"(,"état":"vérifié","repère":"PK 12+345"},)";
  return text + "{}]}";
}

TEST(HistoryBlob, StoresAsItIsWhatDoesNotShrinkAndCompressesTheRest) {
  const Bytes empty = pack({});
  ASSERT_EQ(empty.size(), 49u);
  EXPECT_EQ(std::string(empty.begin(), empty.begin() + 8), "CVSHIST1");
  EXPECT_EQ(empty[8], 0);
  EXPECT_EQ(declared_length(empty), 0u);
  const auto empty_digest = common::sha256(std::string_view());
  EXPECT_TRUE(std::equal(empty_digest.begin(), empty_digest.end(), empty.begin() + 17));
  EXPECT_TRUE(unpack(empty).empty());

  const Bytes noise = random_bytes(10000);
  const Bytes stored = pack(noise);
  EXPECT_EQ(stored[8], 0);
  EXPECT_EQ(stored.size(), noise.size() + 49);
  EXPECT_EQ(unpack(stored), noise);

  const Bytes json = bytes_of(json_text());
  const Bytes compressed = pack(json);
  EXPECT_EQ(compressed[8], 1);
  EXPECT_EQ(declared_length(compressed), json.size());
  EXPECT_LT(compressed.size(), json.size());
  EXPECT_EQ(unpack(compressed), json);
}

TEST(HistoryBlob, DocumentsUpTo256MiBArePacked) {
  Bytes document(history_storage::max_document_size + 1, 'a');
  try {
    pack(document);
    FAIL() << "oversized document packed";
  } catch (const history_storage::Error& error) {
    EXPECT_EQ(error.what(), invalid);
  }
  document.pop_back();
  EXPECT_EQ(declared_length(pack(document)), history_storage::max_document_size);
}

TEST(HistoryBlob, DamagedBlobsAreRefused) {
  const Bytes json = bytes_of(json_text());
  const Bytes compressed = pack(json);
  const Bytes stored = pack(random_bytes(300));
  const Bytes stream = zlib_stream(json);

  struct Case {
    const char* name;
    std::function<Bytes()> make;
    bool decompressor_error;
  };
  const Case cases[] = {
      {"48 bytes", [&] { return Bytes(compressed.begin(), compressed.begin() + 48); }, false},
      {"empty", [&] { return Bytes(); }, false},
      {"other magic",
       [&] {
         Bytes b = compressed;
         b[7] = '2';
         return b;
       },
       false},
      {"flag 2",
       [&] {
         Bytes b = stored;
         b[8] = 2;
         return b;
       },
       false},
      {"length above 256 MiB",
       [&] {
         Bytes b = stored;
         set_declared_length(b, history_storage::max_document_size + 1);
         return b;
       },
       false},
      {"length with the top bit set",
       [&] {
         Bytes b = stored;
         set_declared_length(b, (std::uint64_t{1} << 63) | 300);
         return b;
       },
       false},
      {"stored payload one byte short", [&] { return Bytes(stored.begin(), stored.end() - 1); }, false},
      {"stored payload one byte long",
       [&] {
         Bytes b = stored;
         b.push_back(0);
         return b;
       },
       false},
      {"stored payload byte changed",
       [&] {
         Bytes b = stored;
         b[100] ^= 1;
         return b;
       },
       false},
      {"digest changed",
       [&] {
         Bytes b = compressed;
         b[20] ^= 1;
         return b;
       },
       false},
      {"bytes after the zlib stream",
       [&] {
         Bytes b = compressed;
         b.push_back(0);
         return b;
       },
       false},
      {"stream inflating to more than declared", [&] { return blob_of(1, 10, Bytes(json.begin(), json.begin() + 10), stream); },
       false},
      {"stream inflating to less than declared", [&] { return blob_of(1, json.size() + 1, json, stream); }, false},
      {"stream cut short", [&] { return blob_of(1, json.size(), json, Bytes(stream.begin(), stream.end() - 6)); }, true},
      {"stream corrupt",
       [&] {
         Bytes broken = stream;
         broken[0] = 0x79;  // header check fails
         return blob_of(1, json.size(), json, broken);
       },
       true},
  };
  for (const Case& c : cases) {
    try {
      unpack(c.make());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const history_storage::Error& error) {
      if (c.decompressor_error)
        EXPECT_NE(error.what(), invalid) << c.name;
      else
        EXPECT_EQ(error.what(), invalid) << c.name;
    }
  }
  // Any other encoder's valid stream is read.
  EXPECT_EQ(unpack(blob_of(1, json.size(), json, stream)), json);
}

TEST(HistoryBlob, AnyChangedPayloadByteIsRefused) {
  const Bytes compressed = pack(bytes_of(json_text()));
  for (std::size_t position = 49; position < compressed.size(); ++position) {
    Bytes altered = compressed;
    altered[position] ^= 0x04;
    EXPECT_THROW(unpack(altered), history_storage::Error) << position;
  }
}

class HistoryFunctions : public testing::Test {
 protected:
  sqlite::Connection db = local_storage::raw_connection(":memory:");

  // The error text and extended code of a statement that must fail.
  std::pair<std::string, int> failure(std::string_view sql) {
    try {
      db.prepare(sql).step();
    } catch (const sqlite::Error& error) {
      return {error.what(), error.code()};
    }
    return {"no error", 0};
  }
};

TEST_F(HistoryFunctions, RoundTripThroughSqlKeepsTextAndGivesBlobs) {
  const std::string text = json_text();
  auto row = db.prepare(
      "SELECT typeof(history_pack(?1)), typeof(history_unpack(history_pack(?1))), "
      "CAST(history_unpack(history_pack(?1)) AS TEXT), history_unpack(history_pack(?2)), "
      "typeof(history_unpack(history_pack('')))");
  row.bind(1, text);
  const Bytes blob = random_bytes(5000);
  row.bind(2, blob);
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.column_text(0), "blob");
  EXPECT_EQ(row.column_text(1), "blob");
  EXPECT_EQ(row.column_text(2), text);
  EXPECT_EQ(row.column_blob(3), blob);
  EXPECT_EQ(row.column_text(4), "blob");
}

TEST_F(HistoryFunctions, NullGivesNullAndNumbersOrDamageFailTheStatement) {
  auto row = db.prepare("SELECT history_pack(NULL) IS NULL, history_unpack(NULL) IS NULL");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.column_int(0), 1);
  EXPECT_EQ(row.column_int(1), 1);

  for (const char* sql : {"SELECT history_pack(1)", "SELECT history_pack(1.5)", "SELECT history_unpack(2)",
                          "SELECT history_unpack(2.5)", "SELECT history_unpack('')", "SELECT history_unpack(x'')",
                          "SELECT history_unpack(x'00112233')"}) {
    const auto [message, code] = failure(sql);
    EXPECT_EQ(message, invalid) << sql;
    EXPECT_EQ(code, SQLITE_CONSTRAINT_FUNCTION) << sql;
  }
}

TEST_F(HistoryFunctions, AreDeterministicAndInnocuous) {
  // An index expression needs a deterministic function; a view read with an
  // untrusted schema needs an innocuous one.
  db.execute_batch(
      "PRAGMA trusted_schema = OFF;"
      "CREATE TABLE t(doc TEXT);"
      "CREATE INDEX t_packed ON t(history_pack(doc));"
      "CREATE VIEW v AS SELECT CAST(history_unpack(history_pack(doc)) AS TEXT) AS doc FROM t;"
      "INSERT INTO t VALUES ('révision 1');");
  EXPECT_EQ(db.query_optional_text("SELECT doc FROM v"), "révision 1");
}

TEST(RawConnection, MemoryIsFreshEachTimeAndFilesNeedTheirFolder) {
  auto first = local_storage::raw_connection(":memory:");
  first.execute_batch("CREATE TABLE only_here(x)");
  auto second = local_storage::raw_connection(":memory:");
  EXPECT_EQ(second.query_int("SELECT count(*) FROM sqlite_master"), 0);
  EXPECT_EQ(second.query_int("SELECT length(history_pack('abc'))"), 52);

  ScratchDir dir;
  auto file = local_storage::raw_connection((dir / "db.sqlite").string());
  file.execute_batch("CREATE TABLE t(x)");
  EXPECT_TRUE(std::filesystem::exists(dir / "db.sqlite"));
  try {
    local_storage::raw_connection((dir / "absent" / "db.sqlite").string());
    FAIL() << "opened a database in a missing folder";
  } catch (const sqlite::Error& error) {
    EXPECT_EQ(error.code() & 0xff, SQLITE_CANTOPEN);
  }
}

}  // namespace history_storage_test
