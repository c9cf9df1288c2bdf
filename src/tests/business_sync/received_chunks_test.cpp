// Received geo source chunks against the verified local file: the match of
// one chunk (the short last slice included), the refusal of a contradicting
// chunk, and the clean-up that deletes a file's chunks all together or not
// at all, logged once.
#include "geo/received_chunks.hpp"
#include "tests/business_sync/fixture.hpp"
#include "tests/database/fixture.hpp"

#include "common/record.hpp"

#include <cstdlib>
#include <fstream>

namespace received_chunks_test {

using namespace business_sync_testing;
using sync_protocol::geo::GeoSource;

// Holds one stored file and the chunks cut from it, which are not in the chunk table until a test
// calls store. The members' order matters: bytes_ is initialised first because add_source reads
// it, and the chunks are cut last because they need the id it returns.
class ReceivedChunks : public Journal {
 protected:
  // A stored file of 2 chunks and 1 byte (262,145 bytes) and its chunks.
  explicit ReceivedChunks(const std::string& database = ":memory:")
      : Journal(database), bytes_(file_bytes(262'145)), source_(add_source(bytes_)) {
    // The id, name, hash and kind given here must agree with the stored file's row, or no chunk
    // would match it.
    chunks_ = sync_protocol::geo::cut_source({*common::Uuid::parse(source_), "plan.pdf", sha256_of(bytes_), "pdf"},
                                             bytes_);
  }
  void store(const GeoSource& chunk, std::optional<std::int64_t> row_index = std::nullopt,
             const std::optional<std::string>& project = std::nullopt) {
    // The project is only a column of the row, so the same chunk can be stored under another
    // project without changing its payload.
    db_.execute("INSERT INTO geo_source_chunks(project_id,source_id,chunk_index,payload) VALUES(?1,?2,?3,?4)",
                project.value_or(project_), chunk.source_id.to_string(),
                row_index.value_or(static_cast<std::int64_t>(chunk.index)), common::to_text(chunk));
  }
  // The coalesce gives 0 for an empty table, where sum alone gives NULL. length() counts
  // characters, which equal bytes here because these payloads are plain ASCII.
  std::int64_t payload_bytes() { return scalar("SELECT coalesce(sum(length(payload)),0) FROM geo_source_chunks"); }
  std::int64_t chunk_rows() { return scalar("SELECT count(*) FROM geo_source_chunks"); }

  std::vector<std::uint8_t> bytes_;
  std::string source_;
  std::vector<GeoSource> chunks_;
};

TEST_F(ReceivedChunks, AChunkMatchesOnlyTheExactSliceOfTheVerifiedFile) {
  const auto file = received_chunks::File::load(db_, project_, source_);
  ASSERT_TRUE(file);
  // The 262,145 bytes give one slice of 262,144 bytes and one of a single byte.
  ASSERT_EQ(chunks_.size(), 2u);
  EXPECT_TRUE(file->matches(chunks_[0]));
  EXPECT_TRUE(file->matches(chunks_[1])) << "the last slice is 1 byte long";
  struct Case {
    const char* what;
    std::function<void(GeoSource&)> change;
  };
  // Each case alters one field of the last chunk, so each refusal points to one comparison. "AA=A"
  // has a character after its padding, which base64 forbids. "Bw==" is the byte 7 and "CA==" the
  // byte 8: the choice between them makes sure that the new byte differs from the real one,
  // whatever that is.
  const std::vector<Case> cases = {
      {"another name", [](GeoSource& c) { c.name = "autre.pdf"; }},
      {"another kind", [](GeoSource& c) { c.kind = "png"; }},
      {"another hash", [](GeoSource& c) { c.hash = std::string(64, 'a'); }},
      {"another size", [](GeoSource& c) { c.size += 1; }},
      {"data of another slice", [&](GeoSource& c) { c.data = chunks_[0].data; }},
      {"data that is no base64", [](GeoSource& c) { c.data = "AA=A"; }},
      {"one byte changed", [](GeoSource& c) { c.data = c.data == "Bw==" ? "CA==" : "Bw=="; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one change from hiding the effect of the next.
    GeoSource changed = chunks_[1];
    c.change(changed);
    EXPECT_FALSE(file->matches(changed)) << c.what;
  }
  // The chunk's own check still applies when the file would match it byte for byte.
  received_chunks::File refused_name = *file;
  refused_name.name = "plans/plan.pdf";
  GeoSource same_slice = chunks_[1];
  same_slice.name = refused_name.name;
  EXPECT_FALSE(refused_name.matches(same_slice)) << "a name with a slash";
  // A file is found by project and id together: an unknown id gives nothing, and neither does a
  // known id under another project.
  EXPECT_FALSE(received_chunks::File::load(db_, project_, common::Uuid::v4().to_string()));
  EXPECT_FALSE(received_chunks::File::load(db_, add_project(), source_)) << "another project's file";
}

TEST_F(ReceivedChunks, AReceivedChunkThatContradictsTheVerifiedFileIsRefused) {
  // No chunk row is stored in this test, so the answer comes from the local file alone: true for a
  // matching chunk, an error for a differing one, false when no verified file has that id.
  EXPECT_TRUE(received_chunks::already_received(db_, project_, chunks_[1]));
  GeoSource other = chunks_[1];
  other.name = "autre.pdf";
  EXPECT_EQ(error_of([&] { received_chunks::already_received(db_, project_, other); }),
            domain::AppError::validation("Morceau reçu différent du fichier local vérifié."));
  GeoSource unknown = chunks_[0];
  unknown.source_id = common::Uuid::v4();
  EXPECT_FALSE(received_chunks::already_received(db_, project_, unknown));
  // A stored file whose bytes no longer hash to its SHA-256 counts as absent.
  db_.execute("UPDATE geo_sources SET bytes=zeroblob(262145)");
  // The zeroes have the same length as the old bytes, so the size still agrees and only the hash
  // can tell. The chunk that raised the error above now gives false, since there is no verified
  // file left to contradict.
  EXPECT_FALSE(received_chunks::File::load(db_, project_, source_));
  EXPECT_FALSE(received_chunks::already_received(db_, project_, other));
}

TEST_F(ReceivedChunks, TheChunksOfAFileGoAllTogetherOrNotAtAll) {
  for (const GeoSource& chunk : chunks_) store(chunk);
  const std::int64_t stored = payload_bytes();
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  const std::vector<Case> spoilt = {
      {"a row under another index", [&] { db_.execute("UPDATE geo_source_chunks SET chunk_index=7 WHERE chunk_index=1"); }},
      {"a byte of data changed",
       [&] {
         GeoSource changed = chunks_[0];
         // Swapping 'A' and 'B' always changes the character and keeps the text valid base64 of
         // the same length, so it is the comparison of the bytes that must catch it.
         changed.data[10] = changed.data[10] == 'A' ? 'B' : 'A';
         db_.execute("UPDATE geo_source_chunks SET payload=?1 WHERE chunk_index=0", common::to_text(changed));
       }},
      {"a payload that does not read", [&] { db_.execute("UPDATE geo_source_chunks SET payload='{' WHERE chunk_index=0"); }},
      {"the file altered", [&] { db_.execute("UPDATE geo_sources SET bytes=zeroblob(262145)"); }},
  };
  for (const Case& c : spoilt) {
    SCOPED_TRACE(c.what);
    // Never committed, so the end of each pass restores both good chunks and the file before the
    // next case spoils them.
    sqlite::Transaction transaction(db_);
    c.spoil();
    // Zero bytes freed and two rows left: the chunk that is still good must stay along with the
    // spoilt one.
    EXPECT_EQ(received_chunks::clean_source(db_, project_, source_), 0);
    EXPECT_EQ(received_chunks::clean(db_), 0);
    EXPECT_EQ(chunk_rows(), 2);
  }  // rolled back
  // The same call now succeeds on the restored rows, which shows that the spoiling alone held it
  // back.
  EXPECT_EQ(received_chunks::clean_source(db_, project_, source_), stored);
  EXPECT_EQ(chunk_rows(), 0);
  EXPECT_EQ(received_chunks::clean_source(db_, project_, source_), 0) << "nothing left";
}

TEST_F(ReceivedChunks, CleaningEverySourceLogsTheBytesFreed) {
  const database_testing::LogCapture log(received_chunks::log_target);
  EXPECT_EQ(received_chunks::clean(db_), 0);
  EXPECT_TRUE(log.messages().empty()) << "no chunk, no line";

  for (const GeoSource& chunk : chunks_) store(chunk);
  // Measured before the two extra rows go in, so it is the exact amount that the cleaning may
  // free.
  const std::int64_t stored = payload_bytes();
  // Chunks of a file not stored here, and of this file under another project, stay.
  GeoSource foreign = chunks_[0];
  foreign.source_id = common::Uuid::v4();
  store(foreign);
  store(chunks_[0], std::nullopt, add_project());
  // Four rows are stored and two go; the bytes returned count only those two.
  EXPECT_EQ(received_chunks::clean(db_), stored);
  EXPECT_EQ(chunk_rows(), 2);
  // One line covers the whole cleaning, not one per chunk, and the earlier empty run added none.
  // The comparison is on text, so the order of the keys counts too.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{R"({"bytes":)" + std::to_string(stored) + R"(,"event":"geo_received_chunks_cleaned"})"});
}

TEST_F(ReceivedChunks, ADatabaseFaultIsTheStorageError) {
  for (const GeoSource& chunk : chunks_) store(chunk);
  // With the table gone the SQL itself fails, and both entry points must report that as the
  // storage error instead of returning 0 bytes freed.
  db_.execute("DROP TABLE geo_source_chunks");
  EXPECT_EQ(error_of([&] { received_chunks::clean(db_); }), storage_error());
  EXPECT_EQ(error_of([&] { received_chunks::clean_source(db_, project_, source_); }), storage_error());
}

}  // namespace received_chunks_test

namespace received_chunks_test {

// The program's side of outside/check_repairs.py, skipped unless it names a
// folder in CORVANTILE_REPAIRS_DIR: the 262,145-byte file with its two
// chunks, copied to chunks-before.sqlite, then cleaned; the bytes freed go
// to chunks-freed.txt.
std::string chunks_database() {
  // Read while the fixture is being built, before the test can skip, so without the variable the
  // database stays in memory and no file is created.
  const char* folder = std::getenv("CORVANTILE_REPAIRS_DIR");
  return folder == nullptr ? ":memory:" : (std::filesystem::path(folder) / "chunks.sqlite").string();
}

// Reuses the file and chunks of the parent fixture on another database; the parent's own tests are
// not run again for it.
class ChunksOutside : public ReceivedChunks {
 protected:
  ChunksOutside() : ReceivedChunks(chunks_database()) {}
};

TEST_F(ChunksOutside, CleansTheChunksOfTheStoredFile) {
  const char* folder = std::getenv("CORVANTILE_REPAIRS_DIR");
  if (folder == nullptr) GTEST_SKIP() << "run by check_repairs.py";
  for (const GeoSource& chunk : chunks_) store(chunk);
  // The copy must come after the chunks are stored and before they are cleaned. SQLite refuses
  // VACUUM INTO inside a transaction or onto a file that already has content, so the folder must
  // not hold an earlier copy.
  db_.execute("VACUUM INTO '" + (std::filesystem::path(folder) / "chunks-before.sqlite").string() + "'");
  std::ofstream(std::filesystem::path(folder) / "chunks-freed.txt") << received_chunks::clean(db_);
}

}  // namespace received_chunks_test
