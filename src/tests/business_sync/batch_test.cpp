// The push batch: count and byte limits, the large operation alone, blocked
// operations, lightened bytes put back, and documents held back while the
// sources they cite are incomplete or purged.
#include "tests/business_sync/fixture.hpp"

#include "journal/sync_light.hpp"

#include "common/base64.hpp"
#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

namespace batch_test {

using namespace business_sync_testing;
using sync_protocol::Operation;
namespace geo = sync_protocol::geo;

// Tests set up a journal, ask for the next batch and play the server by changing statuses. Asking
// changes no status, so the same batch comes back until an operation is accepted or its conditions
// change.
class Batch : public Journal {
 protected:
  Batch() { bind(); }

  // Returns the operation so that a test can build, insert and keep its id in one expression.
  Operation insert(const Operation& operation) {
    journal::insert_operation(db_, operation, std::nullopt);
    return operation;
  }
  Operation small() { return insert(operation_of(sheet())); }
  std::vector<common::Uuid> batch() {
    std::vector<common::Uuid> ids;
    for (const Operation& operation : journal::pending(db_)) ids.push_back(operation.operation_id);
    return ids;
  }
  // Changes the outbox status alone and records no base state; a chunk that must count as received
  // goes through accept_chunk instead.
  void accept(const std::vector<common::Uuid>& ids) {
    for (const auto& id : ids)
      db_.execute("UPDATE sync_outbox SET status='accepted' WHERE operation_id=?1", id.to_string());
  }

  // The chunks of a stored file, as the file's writer cuts them.
  std::vector<geo::GeoSource> chunks_of(const std::string& source, const std::vector<std::uint8_t>& bytes) {
    return geo::cut_source({*common::Uuid::parse(source), "plan.pdf", sha256_of(bytes), "pdf"}, bytes);
  }
  // Records the chunk as an accepted state under its own entity, replacing the state recorded
  // before. Taken by value because a lightened chunk loses its data here while the caller's copy
  // must keep it.
  void accept_chunk(geo::GeoSource chunk, bool lightened = false) {
    if (lightened) chunk.data.clear();
    add_base(chunk, chunk.entity().to_string(), 1);
  }
};

// The range is half-open: 0 to 32 gives the first 32 ids, and 0 to 0 an empty list.
std::vector<common::Uuid> ids_of(const std::vector<Operation>& operations, std::size_t from, std::size_t to) {
  std::vector<common::Uuid> ids;
  for (std::size_t i = from; i < to; ++i) ids.push_back(operations[i].operation_id);
  return ids;
}

// Forty operations leave as 32 and then 8.
TEST_F(Batch, ThirtyTwoAtMostInJournalOrder) {
  EXPECT_TRUE(batch().empty());
  std::vector<Operation> inserted;
  for (int i = 0; i < 40; ++i) inserted.push_back(small());
  accept(ids_of(inserted, 0, 0));
  const auto first = batch();
  EXPECT_EQ(first, ids_of(inserted, 0, 32));
  accept(first);
  EXPECT_EQ(batch(), ids_of(inserted, 32, 40));
  accept(batch());
  EXPECT_TRUE(batch().empty());
}

TEST_F(Batch, TheByteBudgetEndsTheBatchAndKeepsTheOrder) {
  // 32 + 400,001 + 400,001 = 800,034; a third would pass 1,048,575.
  std::vector<Operation> big;
  for (int i = 0; i < 3; ++i) big.push_back(insert(sized(sheet_with, 400'000)));
  const Operation after = small();
  // The small operation would still fit, but the batch ends at the first one that does not;
  // skipping ahead would break the journal order.
  EXPECT_EQ(batch(), ids_of(big, 0, 2));
  accept(ids_of(big, 0, 2));
  EXPECT_EQ(batch(), (std::vector{big[2].operation_id, after.operation_id}));

  // At the edge: 32 + 524,272 + 524,271 is exactly the budget; one byte more is not.
  accept(batch());
  const Operation a = insert(sized(sheet_with, 524'271));
  const Operation b = insert(sized(sheet_with, 524'271));
  EXPECT_EQ(batch(), (std::vector{a.operation_id, b.operation_id}));
  accept(batch());
  const Operation c = insert(sized(sheet_with, 524'271));
  // One byte larger than its counterpart above, which takes the total to 1,048,576 and leaves this
  // operation for the next batch.
  insert(sized(sheet_with, 524'272));
  EXPECT_EQ(batch(), std::vector{c.operation_id});
}

TEST_F(Batch, ALargeOperationTravelsAlone) {
  const Operation before1 = small();
  const Operation before2 = small();
  // Larger than the whole budget, so it could never join a batch: the one before it ends early, it
  // then goes by itself, and what follows waits for its acceptance.
  const Operation notebook_sized = insert(sized(battery_with, 5'000'000));
  const Operation after = small();
  EXPECT_EQ(batch(), (std::vector{before1.operation_id, before2.operation_id}));
  accept({before1.operation_id, before2.operation_id});
  EXPECT_EQ(batch(), std::vector{notebook_sized.operation_id});
  accept({notebook_sized.operation_id});
  EXPECT_EQ(batch(), std::vector{after.operation_id});
  // A large kind at or under 1,048,512 bytes goes with the others.
  accept({after.operation_id});
  // The limit is inclusive. With the 32 bytes of envelope this makes 1,048,544, which leaves 31
  // bytes of the budget, too few for another operation.
  const Operation modest = insert(sized(battery_with, 1'048'512));
  const Operation next = small();
  EXPECT_EQ(batch(), (std::vector{modest.operation_id}));  // the next one passes the budget
  (void)next;
}

TEST_F(Batch, BlockedOperationsReturnOnceTheirDependencyIsAccepted) {
  const Operation head = small();
  Operation follower = operation_of(sheet());
  follower.dependency = head.operation_id;
  insert(follower);
  // A pending operation after a pending one goes in the same batch, after it.
  EXPECT_EQ(batch(), (std::vector{head.operation_id, follower.operation_id}));
  // Set by hand, as insertion alone leaves it pending, which the check above relies on.
  set_status(follower, "blocked");
  for (const char* status : {"pending", "rejected"}) {
    set_status(head, status);
    // A blocked follower does not ride along with its pending head, unlike a pending one; with the
    // head rejected, nothing at all is left to send.
    EXPECT_EQ(batch(), std::string_view(status) == "pending" ? std::vector{head.operation_id}
                                                             : std::vector<common::Uuid>{})
        << status;
  }
  set_status(head, "accepted");
  EXPECT_EQ(batch(), std::vector{follower.operation_id});
  // A blocked operation without dependency never comes back here.
  const Operation loose = small();
  set_status(loose, "blocked");
  EXPECT_EQ(batch(), std::vector{follower.operation_id});
}

// Pending and blocked operations alternate, so collecting one group after the other would give the
// wrong order.
TEST_F(Batch, PendingAndReturningBlockedOperationsGoTogetherInJournalOrder) {
  const Operation head = small();
  accept({head.operation_id});
  std::vector<common::Uuid> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back(small().operation_id);
    Operation follower = operation_of(sheet());
    follower.dependency = head.operation_id;
    set_status(insert(follower), "blocked");
    expected.push_back(follower.operation_id);
  }
  EXPECT_EQ(batch(), expected);
}

TEST_F(Batch, LightenedBytesArePutBackOrTheOperationWaits) {
  // Cut into 262,144 and 37,856 bytes.
  const auto bytes = file_bytes(300'000);
  const std::string source = add_source(bytes);
  const auto chunks = chunks_of(source, bytes);
  ASSERT_EQ(chunks.size(), 2u);
  std::vector<Operation> lightened;
  for (geo::GeoSource chunk : chunks) {
    // The chunk keeps its hash and position but not its bytes, so the batch must read them from
    // the stored file.
    chunk.data.clear();
    lightened.push_back(append_raw(operation_of(chunk, chunk.entity())));
  }
  const Operation after = small();
  const auto sent = journal::pending(db_);
  ASSERT_EQ(sent.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(*sent[i].payload.get_if<geo::GeoSource>(), chunks[i]) << "chunk " << i << " whole again";
  // The bytes are put back only in the operations returned; both journal rows stay light.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE request_json LIKE '%\"data\":\"\"%'"), 2);

  // A copy gone, or changed, leaves its chunks out and lets the rest go.
  db_.execute("UPDATE geo_sources SET bytes=zeroblob(300000)");
  // The zeroed copy has the same length, so a size check would not be enough: the content has to
  // match the hash.
  EXPECT_EQ(batch(), std::vector{after.operation_id});
  db_.execute("DELETE FROM geo_sources");
  EXPECT_EQ(batch(), std::vector{after.operation_id});
}

// The document cites one file of three chunks (262,144 twice, then 75,712 bytes). It is held while
// any chunk lacks a usable accepted state, and the small operation after it shows that a held
// document does not stop the rest.
TEST_F(Batch, DocumentsWaitForEveryChunkOfTheirSourcesToBeAccepted) {
  const auto bytes = file_bytes(600'000);  // three chunks
  const std::string source = add_source(bytes);
  const auto chunks = chunks_of(source, bytes);
  ASSERT_EQ(chunks.size(), 3u);
  const Operation document = insert(operation_of(document_of({version_of("v1", source, bytes)})));
  const Operation after = small();

  accept_chunk(chunks[0]);
  // The last chunk arrives before the middle one, so seeing the final index is no proof that the
  // file is complete.
  accept_chunk(chunks[2]);
  EXPECT_EQ(batch(), std::vector{after.operation_id}) << "chunk 1 has no accepted state";
  accept_chunk(chunks[1], true);  // lightened: the local copy decides
  EXPECT_EQ(batch(), (std::vector{document.operation_id, after.operation_id}));
  db_.execute("UPDATE geo_sources SET bytes=zeroblob(600000)");
  EXPECT_EQ(batch(), std::vector{after.operation_id}) << "the local copy no longer matches";
  // This state carries its own bytes, so the document is released even though the local copy is
  // still zeroed.
  accept_chunk(chunks[1]);
  EXPECT_EQ(batch(), (std::vector{document.operation_id, after.operation_id}));

  // A state of another project, or citing another file, does not count.
  geo::GeoSource foreign = chunks[1];
  // Same chunk, other file hash: it takes the place of the good state, and the document is held
  // again until that state is restored.
  foreign.hash = std::string(64, 'a');
  accept_chunk(foreign);
  EXPECT_EQ(batch(), std::vector{after.operation_id});
  accept_chunk(chunks[1]);

  // A purged upload of the source holds it back while that row keeps its status.
  Operation purged = append_raw(operation_of(chunks[0], chunks[0].entity()), "rejected");
  db_.execute("UPDATE sync_outbox SET receipt_json='{\"code\":\"source_purged\"}' WHERE operation_id=?1",
              purged.operation_id.to_string());
  EXPECT_EQ(batch(), std::vector{after.operation_id});
  EXPECT_TRUE(journal::source_purged(db_, chunks[0].source_id));
  // The receipt's code marks the purge, and a superseded operation still counts. The same
  // operation with the code source_incomplete does not, and the document leaves again.
  set_status(purged, "superseded", std::string(R"({"code":"source_purged"})"));
  EXPECT_TRUE(journal::source_purged(db_, chunks[0].source_id));
  set_status(purged, "rejected", std::string(R"({"code":"source_incomplete"})"));
  EXPECT_FALSE(journal::source_purged(db_, chunks[0].source_id));
  EXPECT_EQ(batch(), (std::vector{document.operation_id, after.operation_id}));
}

// The cited source exists neither here nor among the received states, so the live document is
// held; its tombstone goes all the same.
TEST_F(Batch, ADeletedDocumentGoesWithoutAnySourceCheck) {
  const auto bytes = file_bytes(10);
  const auto live = document_of({version_of("v1", common::Uuid::v4().to_string(), bytes)});
  const Operation held = insert(operation_of(live));
  const Operation deleted = insert(operation_of(live.tombstone()));
  EXPECT_EQ(batch(), std::vector{deleted.operation_id});
  (void)held;
}

TEST_F(Batch, ReceivedSourceCompleteReadsEveryChunkState) {
  // Two chunks, the second of a single byte.
  const auto bytes = file_bytes(262'145);
  const std::string source = add_source(bytes);
  const auto chunks = chunks_of(source, bytes);
  const auto complete = [&] {
    return journal::received_source_complete(db_, project_, chunks[0].source_id, chunks[0].hash);
  };
  EXPECT_FALSE(complete());
  accept_chunk(chunks[0]);
  EXPECT_FALSE(complete());
  accept_chunk(chunks[1]);
  EXPECT_TRUE(complete());
  // Completeness is per project: the same source is unknown in another one.
  EXPECT_FALSE(journal::received_source_complete(db_, add_project(), chunks[0].source_id, chunks[0].hash));
  // A chunk whose bytes do not decode to their range.
  geo::GeoSource broken = chunks[1];
  // Valid base64, but it decodes to three bytes where the second chunk covers one.
  broken.data = "AAAA";
  accept_chunk(broken);
  EXPECT_FALSE(complete());
  // A state that cannot be read as a chunk is an error and not just an incomplete source; a
  // failing query below gives a different error, so callers can tell the two apart.
  db_.execute("UPDATE sync_bases SET state_json='{}' WHERE entity_id=?1", chunks[1].entity().to_string());
  EXPECT_EQ(error_of(complete), invalid_error());
  db_.execute("DROP TABLE sync_bases");
  EXPECT_EQ(error_of(complete), storage_error());
}

// One Files object serves the three chunks (262,144 twice, then 5 bytes) and keeps what it read,
// so deleting the row does not affect it.
TEST_F(Batch, FilesChunkReadsTheStoredCopyOnce) {
  const auto bytes = file_bytes(262'144 * 2 + 5);
  const std::string source = add_source(bytes);
  const auto chunks = chunks_of(source, bytes);
  sync_light::Files files;
  for (const geo::GeoSource& chunk : chunks) {
    const auto got = files.chunk(db_, project_, chunk.entity().to_string(), chunk);
    ASSERT_TRUE(got);
    EXPECT_EQ(common::base64_encode(*got), chunk.data);
  }
  db_.execute("DELETE FROM geo_sources");
  EXPECT_TRUE(files.chunk(db_, project_, "", chunks[0])) << "kept for the whole batch";
  geo::GeoSource beyond = chunks[0];
  // The file has chunks 0 to 2, so index 3 lies past its end and yields nothing.
  beyond.index = 3;
  EXPECT_FALSE(files.chunk(db_, project_, "", beyond));
  // A new object has nothing kept and finds no row, which shows that the success above came from
  // the first object's own copy.
  EXPECT_FALSE(sync_light::Files().chunk(db_, project_, "", chunks[0]));
  // A payload that is not a file chunk gives nothing, without an error.
  EXPECT_FALSE(sync_light::Files().chunk(db_, project_, "", sheet()));
  EXPECT_FALSE(sync_light::local_source_complete(db_, project_, chunks[0].hash, bytes.size()));
}

}  // namespace batch_test
