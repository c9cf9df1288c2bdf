// The journal lightening: the embedded bytes of settled chunks leave their
// operation, receipts, history and base only where the local file holds
// exactly them, marks keep it incremental, a failure leaves everything (the
// update guards included) as it was, and the bytes come back for a push.
#include "tests/business_sync/fixture.hpp"

#include "geo/received_chunks.hpp"
#include "journal/sync_light.hpp"

#include "common/base64.hpp"
#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lighten_test {

using namespace business_sync_testing;
using sync_protocol::Operation;
using sync_protocol::Receipt;
using sync_protocol::State;
namespace geo = sync_protocol::geo;

class Lighten : public Journal {
 protected:
  Lighten() { bind(); }

  std::vector<geo::GeoSource> chunks_of(const std::string& source, const std::vector<std::uint8_t>& bytes,
                                        const std::string& kind = "pdf") {
    return geo::cut_source({*common::Uuid::parse(source), "plan.pdf", sha256_of(bytes), kind}, bytes);
  }

  State state_of(const Operation& operation) {
    State state;
    state.entity_id = operation.entity_id;
    state.project_id = operation.project_id;
    state.revision = 1;
    state.payload = operation.payload;
    state.author_id = common::Uuid::v4();
    state.author_name = "Camille";
    state.device_id = common::Uuid::v4();
    state.operation_id = operation.operation_id;
    state.accepted_at = "2026-01-01T00:00:00Z";
    return state;
  }

  /// A chunk pushed and answered: its row with `status`, its receipt (with
  /// the accepted state) on the row and in the history, its base_json, and
  /// the state as the entity's base.
  Operation settled(const geo::GeoSource& chunk, const std::string& status = "accepted") {
    const Operation operation = operation_of(chunk, chunk.entity());
    const State state = state_of(operation);
    const std::string receipt = common::to_text(Receipt{operation.operation_id, "accepted", std::nullopt, state});
    db_.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,receipt_json,"
        "created_at) VALUES(?1,?2,?3,'geo_source',?4,?5,?6,?7,'t')",
        operation.operation_id.to_string(), operation.entity_id.to_string(), project_, common::to_text(operation),
        common::to_text(state), status, receipt);
    db_.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,'t')",
                operation.operation_id.to_string(), receipt);
    db_.execute("INSERT OR REPLACE INTO sync_bases(kind,entity_id,state_json) VALUES('geo_source',?1,?2)",
                operation.entity_id.to_string(), common::to_text(state));
    return operation;
  }

  /// A notebook photo stored here and its accepted upload.
  Operation settled_photo(const std::vector<std::uint8_t>& picture) {
    sync_protocol::cahier_vt::CahierVtPhoto photo;
    photo.cahier_id = common::Uuid::v4();
    photo.reserve_id = "r1";
    photo.name = "joint.png";
    photo.mime = "image/png";
    photo.sha256 = sha256_of(picture);
    photo.data = common::base64_encode(picture);
    const common::Uuid id = common::Uuid::v4();
    db_.execute(
        "INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
        "VALUES(?1,?2,?3,'r1','joint.png','image/png',?4,?5,'t')",
        id.to_string(), project_, photo.cahier_id.to_string(), photo.sha256, picture);
    return append_raw(operation_of(photo, id), "accepted");
  }

  std::int64_t stored_bytes() {
    return scalar(
        "SELECT (SELECT coalesce(sum(length(request_json)+coalesce(length(receipt_json),0)+"
        "coalesce(length(base_json),0)),0) FROM sync_outbox)+(SELECT coalesce(sum(length(receipt_json)),0) FROM "
        "sync_receipt_history)+(SELECT coalesce(sum(length(state_json)),0) FROM sync_bases)");
  }

  /// The SQL test of a text that still embeds bytes.
  static std::string heavy(const std::string& column) {
    return "(" + column + " LIKE '%\"data\":\"%' AND " + column + " NOT LIKE '%\"data\":\"\"%')";
  }

  /// Rows whose texts still embed bytes, over the journal, history and bases.
  std::int64_t heavy_rows() {
    return scalar("SELECT (SELECT count(*) FROM sync_outbox WHERE " + heavy("request_json") + " OR " +
                  heavy("receipt_json") + " OR " + heavy("base_json") + ")+(SELECT count(*) FROM sync_receipt_history " +
                  "WHERE " + heavy("receipt_json") + ")+(SELECT count(*) FROM sync_bases WHERE " + heavy("state_json") +
                  ")");
  }

  std::string texts() {
    std::string out;
    for (const char* sql : {"SELECT request_json||coalesce(receipt_json,'')||coalesce(base_json,'')||status FROM "
                            "sync_outbox ORDER BY sequence",
                            "SELECT receipt_json FROM sync_receipt_history ORDER BY id",
                            "SELECT state_json FROM sync_bases ORDER BY kind,entity_id",
                            "SELECT key FROM sync_light ORDER BY key"}) {
      sqlite::Statement rows = db_.prepare(sql);
      while (rows.step()) out += rows.column_text(0) + "\n";
    }
    return out;
  }

  /// The journal's two update guards, exactly as the schema creates them.
  void expect_guards() {
    EXPECT_EQ(db_.query_optional_text("SELECT sql FROM sqlite_master WHERE name='sync_operation_immutable'"),
              "CREATE TRIGGER sync_operation_immutable BEFORE UPDATE OF operation_id,entity_id,project_id,kind,"
              "request_json,base_json ON sync_outbox BEGIN SELECT RAISE(ABORT,'Immutable sync operation'); END");
    EXPECT_EQ(db_.query_optional_text("SELECT sql FROM sqlite_master WHERE name='sync_receipt_no_update'"),
              "CREATE TRIGGER sync_receipt_no_update BEFORE UPDATE ON sync_receipt_history BEGIN SELECT "
              "RAISE(ABORT,'Immutable receipt history'); END");
  }
};

TEST_F(Lighten, SettledChunksLoseTheirBytesEverywhereAndAPushGetsThemBack) {
  const auto bytes = file_bytes(300'000);  // a full chunk and a short last one
  const auto chunks = chunks_of(add_source(bytes), bytes);
  ASSERT_EQ(chunks.size(), 2u);
  const Operation first = settled(chunks[0]);
  const Operation last = settled(chunks[1], "superseded");
  const Operation photo_upload = settled_photo(file_bytes(2'000, 5));
  const std::int64_t before = stored_bytes();
  ASSERT_EQ(heavy_rows(), 7);

  const std::int64_t saved = sync_light::lighten(db_, received_chunks::clean);
  EXPECT_GT(saved, 0);
  EXPECT_EQ(stored_bytes(), before - saved);
  EXPECT_EQ(heavy_rows(), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_light"), 6);  // guards-v2, three operations, two bases
  expect_guards();

  // Nothing left: the second lightening changes nothing.
  const std::string lightened = texts();
  EXPECT_EQ(sync_light::lighten(db_, received_chunks::clean), 0);
  EXPECT_EQ(texts(), lightened);

  // Sent again after a restoration, each chunk carries its exact bytes.
  set_status(first, "pending", std::nullopt);
  set_status(last, "pending", std::nullopt);
  set_status(photo_upload, "pending", std::nullopt);
  const auto sent = journal::pending(db_);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], first);
  EXPECT_EQ(sent[1], last);
  EXPECT_EQ(sent[2], photo_upload);
}

TEST_F(Lighten, OnlySettledChunksThatMatchTheirLocalFileAreLightened) {
  const auto bytes = file_bytes(1000);
  const std::string source = add_source(bytes);
  struct Case {
    const char* what;
    geo::GeoSource chunk;
    std::string status;
  };
  auto other_kind = chunks_of(source, bytes, "png")[0];
  auto other_hash = chunks_of(source, file_bytes(1000, 9))[0];
  auto other_size = chunks_of(source, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1))[0];
  other_size.hash = sha256_of(bytes);
  auto wrong_data = chunks_of(source, bytes)[0];
  wrong_data.data = wrong_data.data.substr(0, wrong_data.data.size() - 4);
  std::vector<Case> cases = {
      {"another kind", other_kind, "accepted"},
      {"another hash", other_hash, "accepted"},
      {"another size", other_size, "accepted"},
      {"other bytes", wrong_data, "accepted"},
  };
  for (const char* status : {"pending", "blocked", "conflict", "quarantined", "rejected"})
    cases.push_back({status, chunks_of(source, bytes)[0], status});
  for (const Case& c : cases) {
    const Operation operation = operation_of(c.chunk, common::Uuid::v4());
    append_raw(operation, c.status);
  }
  append_raw(operation_of(sheet("Fiche")), "accepted");
  const std::string before = texts();
  EXPECT_EQ(sync_light::lighten(db_, received_chunks::clean), 0);
  // Unmarked: each is looked at again at the next lightening.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_light WHERE key LIKE 'op:%'"), 0);
  EXPECT_EQ(texts(), before);
  expect_guards();
}

TEST_F(Lighten, AChangedRowIsExaminedAgainAndAReceivedAgainReceiptStays) {
  const auto bytes = file_bytes(500);
  const auto chunk = chunks_of(add_source(bytes), bytes)[0];
  const Operation operation = settled(chunk);
  const std::string heavy_receipt = *db_.query_optional_text("SELECT receipt_json FROM sync_receipt_history");
  ASSERT_GT(sync_light::lighten(db_, received_chunks::clean), 0);

  // The same receipt received again: a second history row, with bytes.
  db_.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,'t2')",
              operation.operation_id.to_string(), heavy_receipt);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_light WHERE key LIKE 'op:%'"), 0);
  // Lightened it would equal the first row: it is kept and the operation marked.
  EXPECT_EQ(sync_light::lighten(db_, received_chunks::clean), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_receipt_history WHERE " + heavy("receipt_json")), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_light WHERE key LIKE 'op:%'"), 1);

  // A new base arrives: only that base is lightened again.
  State newer = state_of(operation);
  newer.revision = 2;
  db_.execute("UPDATE sync_bases SET state_json=?1", common::to_text(newer));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_light WHERE key LIKE 'base:%'"), 0);
  EXPECT_GT(sync_light::lighten(db_, received_chunks::clean), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_bases WHERE " + heavy("state_json")), 0);

  // A new trigger set examines everything again.
  db_.execute("DELETE FROM sync_light WHERE key='guards-v2'");
  db_.execute("INSERT INTO sync_light VALUES('op:stale')");
  EXPECT_EQ(sync_light::lighten(db_, received_chunks::clean), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_light WHERE key='op:stale'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_light"), 3);
}

TEST_F(Lighten, ABaseIsLightenedWhileThePendingOperationOfItsEntityKeepsItsBytes) {
  const auto bytes = file_bytes(700);
  const auto chunk = chunks_of(add_source(bytes), bytes)[0];
  const Operation pending = append_raw(operation_of(chunk, chunk.entity()), "pending");
  add_base(chunk, chunk.entity().to_string(), 1);
  EXPECT_GT(sync_light::lighten(db_, received_chunks::clean), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_bases WHERE state_json LIKE '%\"data\":\"\"%'"), 1);
  EXPECT_EQ(operations()[0], pending);
}

TEST_F(Lighten, AFailureLeavesTheJournalAndItsGuardsAsTheyWere) {
  const auto bytes = file_bytes(600);
  const auto chunks = chunks_of(add_source(bytes), bytes);
  settled(chunks[0]);
  const Operation broken = settled(chunks_of(add_source(file_bytes(600, 3)), file_bytes(600, 3))[0]);
  db_.execute("UPDATE sync_outbox SET receipt_json='{\"status\":' WHERE operation_id=?1",
              broken.operation_id.to_string());
  const std::string before = texts();
  EXPECT_EQ(error_of([&] { sync_light::lighten(db_, received_chunks::clean); }),
            domain::AppError::validation("Synchronisation invalide."));
  EXPECT_EQ(texts(), before);
  expect_guards();
  std::string refusal;
  try {
    db_.execute("UPDATE sync_outbox SET request_json='{}'");
  } catch (const sqlite::Error& error) {
    refusal = error.what();
  }
  EXPECT_NE(refusal.find("Immutable sync operation"), std::string::npos) << refusal;
}

}  // namespace lighten_test

namespace lighten_test {

// The program's side of outside/check_lighten.py, skipped unless it names a
// folder in CORVANTILE_LIGHTEN_DIR: a journal of two settled chunks (with
// receipts, history and bases), a settled photo and a pending chunk, copied
// to before.sqlite, lightened, copied to after.sqlite, with the bytes saved
// in saved.txt; and failed.sqlite, whose lightening failed on a receipt that
// does not read.
std::string outside_folder() {
  const char* folder = std::getenv("CORVANTILE_LIGHTEN_DIR");
  return folder == nullptr ? "" : folder;
}

class LightenOutside : public Lighten {
 protected:
  void settled_journal() {
    const auto bytes = file_bytes(300'000, 4);
    const auto chunks = chunks_of(add_source(bytes), bytes);
    for (const auto& chunk : chunks) settled(chunk);
    const auto other = file_bytes(1'000, 6);
    append_raw(operation_of(chunks_of(add_source(other), other)[0], common::Uuid::v4()), "pending");
    settled_photo(file_bytes(5'000, 8));
  }

  void copy_to(const std::string& name) {
    db_.execute("VACUUM INTO '" + (std::filesystem::path(outside_folder()) / name).string() + "'");
  }
};

TEST_F(LightenOutside, LightensASettledJournal) {
  if (outside_folder().empty()) GTEST_SKIP() << "run by check_lighten.py";
  settled_journal();
  copy_to("before.sqlite");
  std::ofstream(std::filesystem::path(outside_folder()) / "saved.txt")
      << sync_light::lighten(db_, received_chunks::clean);
  copy_to("after.sqlite");
}

TEST_F(LightenOutside, FailsOnAReceiptThatDoesNotRead) {
  if (outside_folder().empty()) GTEST_SKIP() << "run by check_lighten.py";
  settled_journal();
  db_.execute("UPDATE sync_outbox SET receipt_json='{\"status\":' WHERE sequence=(SELECT max(sequence) FROM "
              "sync_outbox WHERE kind='geo_source' AND status='accepted')");
  EXPECT_EQ(error_of([&] { sync_light::lighten(db_, received_chunks::clean); }),
            domain::AppError::validation("Synchronisation invalide."));
  copy_to("failed.sqlite");
}

}  // namespace lighten_test
