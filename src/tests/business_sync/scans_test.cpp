// The shared scans: the whole journal, the purged source uploads among it,
// the sources a document cites, and the stored chunks of a received source.
#include "tests/business_sync/fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

namespace scans_test {

using namespace business_sync_testing;
using sync_protocol::Operation;
namespace geo = sync_protocol::geo;

// Rows go straight into the database through the Journal fixture's helpers and are read back with
// the journal functions, so each test controls the exact status, receipt and payload that a scan
// meets.
class Scans : public Journal {
 protected:
  // Without an explicit source each call draws a fresh id, so two chunks of the same bytes belong
  // to different sources. Pass the source to get another chunk of the same one. The result of
  // cut_chunk is dereferenced unchecked, so the index must lie within the bytes.
  geo::GeoSource chunk(const std::vector<std::uint8_t>& bytes, std::uint64_t index = 0,
                       common::Uuid source = common::Uuid::v4()) {
    return *geo::cut_chunk({source, "plan.pdf", sha256_of(bytes), "pdf"}, bytes, index);
  }
  // The operation is appended first and then given its status and receipt; std::nullopt stands for
  // an upload without a receipt.
  Operation upload(const geo::GeoSource& chunk, const std::string& status, const std::optional<std::string>& receipt) {
    const Operation operation = append_raw(operation_of(chunk, chunk.entity()));
    set_status(operation, status, receipt);
    return operation;
  }
};

TEST_F(Scans, TheJournalInOrderOrNothingWhenOneRequestDoesNotRead) {
  EXPECT_TRUE(journal::entries(db_).empty());
  const Operation first = append_raw(operation_of(sheet()));
  const Operation second = operation_of(sheet());
  // Inserted directly because this row needs a base; the one written by append_raw reads back with
  // none.
  journal::insert_operation(db_, second, "{\"b\":1}");
  set_status(second, "accepted", std::string("{\"r\":2}"));
  const auto entries = journal::entries(db_);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].operation, first);
  EXPECT_EQ(entries[0].base, std::nullopt);
  EXPECT_EQ(entries[0].status, "pending");
  EXPECT_EQ(entries[1].operation, second);
  EXPECT_EQ(entries[1].base, "{\"b\":1}");
  EXPECT_EQ(entries[1].receipt, "{\"r\":2}");

  // The request lacks its closing brace. Although the row is already accepted and two good rows
  // precede it, the scan throws instead of returning the readable part.
  db_.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
              "VALUES('x','e','p','sheet','{\"schema\":1','accepted','t')");
  EXPECT_EQ(error_of([&] { journal::entries(db_); }), invalid_error());
}

TEST_F(Scans, OnlyRejectedChunkUploadsWithThePurgedCodeArePurged) {
  const auto bytes = file_bytes(10);
  const geo::GeoSource purged = chunk(bytes);
  const common::Uuid other_project = *common::Uuid::parse(add_project());
  upload(purged, "rejected", R"({"code":"source_purged","status":"rejected"})");
  upload(chunk(bytes, 0, purged.source_id), "rejected", R"({"code":"source_purged"})");  // the same triple again
  // From here each upload has its own source, so one let through by mistake would add a triple to
  // the result and break the comparison.
  upload(chunk(bytes), "superseded", R"({"code":"source_purged"})");
  upload(chunk(bytes), "rejected", R"({"code":"source_incomplete"})");
  upload(chunk(bytes), "rejected", "pas du JSON");
  upload(chunk(bytes), "rejected", std::nullopt);
  // The code is an array holding the right word; only a plain string counts.
  upload(chunk(bytes), "rejected", R"({"code":["source_purged"]})");
  // The project is changed before the append, so the stored request itself names the other
  // project.
  Operation elsewhere = operation_of(chunk(bytes));
  elsewhere.project_id = other_project;
  set_status(append_raw(elsewhere), "rejected", std::string(R"({"code":"source_purged"})"));
  // Status and receipt both match here, but the payload is a sheet and carries no source to
  // report.
  const Operation sheet_rejected = append_raw(operation_of(sheet()));
  set_status(sheet_rejected, "rejected", std::string(R"({"code":"source_purged"})"));

  const auto found = journal::purged_source_uploads(journal::entries(db_));
  const auto* far = elsewhere.payload.get_if<geo::GeoSource>();
  ASSERT_NE(far, nullptr);
  // Of the nine operations three qualify, and two of those share organization, project and source,
  // which leaves two triples in the set.
  const std::set<journal::PurgedUpload> expected{
      {*common::Uuid::parse(organization), *common::Uuid::parse(project_), purged.source_id},
      {*common::Uuid::parse(organization), other_project, far->source_id},
  };
  EXPECT_EQ(found, expected);
}

TEST(CitedSources, OneOrTwoPerVersion) {
  const auto bytes = file_bytes(10);
  const auto text = file_bytes(5, 3);
  const std::string id = common::Uuid::v4().to_string();
  // The versions cite 2, 1 and 2 sources, 5 in all. They share one id, so the count is of
  // citations and not of distinct sources.
  const auto document = document_of({version_of("v1", id, bytes, id, text), version_of("v2", id, bytes),
                                     version_of("v3", id, bytes, id, text)});
  EXPECT_EQ(journal::cited_source_count(document.versions), 5u);
  EXPECT_EQ(journal::cited_source_count({}), 0u);
}

TEST_F(Scans, ReceivedChunksInIndexOrder) {
  // Two blocks of 262,144 bytes and one byte more, 524,289 in all, which the three chunks cover.
  const auto bytes = file_bytes(262'144 * 2 + 1);
  const common::Uuid source = common::Uuid::v4();
  EXPECT_TRUE(journal::received_chunks(db_, project_, source.to_string()).empty());
  // Stored as 2, 0, 1 so that insertion order cannot pass for index order.
  for (std::uint64_t index : {2, 0, 1}) {
    db_.execute("INSERT INTO geo_source_chunks(project_id,source_id,chunk_index,payload) VALUES(?1,?2,?3,?4)",
                project_, source.to_string(), static_cast<std::int64_t>(index),
                common::to_text(chunk(bytes, index, source)));
  }
  const auto chunks = journal::received_chunks(db_, project_, source.to_string());
  ASSERT_EQ(chunks.size(), 3u);
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(chunks[i], chunk(bytes, i, source));
  EXPECT_TRUE(geo::complete_source(chunks));
  // The same source id under another project finds nothing: the lookup needs both.
  EXPECT_TRUE(journal::received_chunks(db_, add_project(), source.to_string()).empty());

  // Still valid JSON, but sourceId is now a number. One chunk that does not read makes the whole
  // call throw, rather than return the other two.
  db_.execute("UPDATE geo_source_chunks SET payload='{\"sourceId\":1}' WHERE chunk_index=1");
  EXPECT_EQ(error_of([&] { journal::received_chunks(db_, project_, source.to_string()); }), invalid_error());
}

}  // namespace scans_test
