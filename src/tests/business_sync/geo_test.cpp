// Shared geo plans and management documents journalled after the chunks of
// the files they cite: which chunks, in what order, each after which
// operation; chunk names; and what a failing builder leaves behind.
#include "tests/business_sync/fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

namespace geo_journal_test {

using namespace business_sync_testing;
using nlohmann::json;
using sync_protocol::Operation;
namespace geo = sync_protocol::geo;

// Keeps the bytes next to the row's id, so a plan or a version can cite the original hash even
// after a test has damaged the stored row.
struct Stored {
  std::string id;
  std::vector<std::uint8_t> bytes;
};

class GeoJournal : public Journal {
 protected:
  GeoJournal() { bind(); }

  Stored store(std::size_t size, std::uint8_t seed = 7, const std::string& name = "plan.pdf") {
    auto bytes = file_bytes(size, seed);
    return {add_source(bytes, name), bytes};
  }
  // Uses the fixed plan_id, so two calls describe two saves of one record. The hash comes from the
  // bytes in memory, not from the row. An empty file is cited with size 1 but with the hash of no
  // bytes.
  json plan(const std::vector<Stored>& sources, bool shared = true) {
    json plan = json::parse(R"({"schema":1,"siteId":null,"centre":"","name":"Situation","revision":0,
        "archived":false,"objects":[],"coverage":[],"warnings":[],"layers":["track"],"locked":[],"author":"A B",
        "updatedAt":"2024-01-01T00:00:00Z"})");
    plan["id"] = plan_id;
    plan["projectId"] = project_;
    plan["shared"] = shared;
    plan["sources"] = json::array();
    for (const Stored& s : sources)
      plan["sources"].push_back({{"id", s.id}, {"name", "plan.pdf"}, {"kind", "pdf"}, {"size", std::max<std::size_t>(s.bytes.size(), 1)},
                                 {"hash", sha256_of(s.bytes)}});
    return plan;
  }
  // (kind, chunk index or -1) of each operation, and whether each depends on the one before.
  std::vector<std::string> shape(std::size_t from = 0) {
    std::vector<std::string> out;
    const auto all = operations();
    // The comparison is with the row just before in the whole journal, even when from skips rows:
    // in shape(5) the first line says whether row 5 follows row 4. An operation that depends on an
    // older row gets no suffix, the same as one without a dependency.
    for (std::size_t i = from; i < all.size(); ++i) {
      std::string line(all[i].payload.kind());
      if (const auto* chunk = all[i].payload.get_if<geo::GeoSource>()) line += " " + std::to_string(chunk->index);
      if (i > 0 && all[i].dependency == all[i - 1].operation_id) line += " after previous";
      out.push_back(line);
    }
    return out;
  }

  const std::string plan_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string document_id = "5c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
};

using Shape = std::vector<std::string>;

// Only the JSON boolean true shares a plan. The value false, a missing key and the text "true" are
// each passed over without an error and without a row.
TEST_F(GeoJournal, APlanThatIsNotSharedNeverTravels) {
  const Stored file = store(10);
  for (const json& document : {plan({file}, false), [&] {
         json p = plan({file});
         p.erase("shared");
         return p;
       }(), [&] {
         json p = plan({file});
         p["shared"] = "true";
         return p;
       }()})
    journal::enqueue_geo(db_, document);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(GeoJournal, ChunksNotYetPresentThenThePlanEachAfterTheOneBefore) {
  const Operation project = operation_of(journal::project_payload(db_, project_));
  journal::insert_operation(db_, project, std::nullopt);
  // A chunk holds up to 262144 bytes: the first file fits in chunk 0, one byte more needs chunks 0
  // and 1, and an empty file has no chunk. exact is cited twice but journalled once, so the five
  // rows are the project, three chunks and the plan.
  const Stored exact = store(262'144, 1);
  const Stored over = store(262'145, 2);
  const Stored empty = store(0, 3);
  journal::enqueue_geo(db_, plan({exact, over, empty, exact}));
  EXPECT_EQ(shape(), (Shape{"project", "geo_source 0 after previous", "geo_source 0 after previous",
                            "geo_source 1 after previous", "geo_plan after previous"}));
  const auto all = operations();
  const auto* last_chunk = all[3].payload.get_if<geo::GeoSource>();
  ASSERT_NE(last_chunk, nullptr);
  // size is that of the whole file, not of the chunk. The chunk holds the one remaining byte,
  // 262145 - 262144, whose text form is four characters long, like a padded base64 group.
  EXPECT_EQ(last_chunk->size, 262'145u);
  EXPECT_EQ(last_chunk->data.size(), 4u);  // one byte
  // The chunk's entity id is derived from the source id and the index, so it can be computed again
  // without reading the journal.
  EXPECT_EQ(all[3].entity_id, geo::GeoSource::entity_of(*common::Uuid::parse(over.id), 1));
  EXPECT_EQ(all[4].entity_id.to_string(), plan_id);

  // Saved again: only the plan, after the newest unsent record operation.
  journal::enqueue_geo(db_, plan({exact, over}));
  EXPECT_EQ(shape(5), (Shape{"geo_plan after previous"}));
  // A chunk present in any status but superseded, or accepted, is not journalled again.
  set_status(all[1], "rejected");
  // Row 2 is chunk 0 of over; once superseded, it is the one chunk that must be journalled again.
  // Rows 1 and 3, rejected and accepted, still count as present.
  set_status(all[2], "superseded");
  set_status(all[3], "accepted");
  // With the project and both plans accepted, row 5 is settled, so the new chunk at row 6 does not
  // follow it.
  db_.execute("UPDATE sync_outbox SET status='accepted' WHERE kind IN('project','geo_plan')");
  journal::enqueue_geo(db_, plan({exact, over}));
  EXPECT_EQ(shape(6), (Shape{"geo_source 0", "geo_plan after previous"}));
}

TEST_F(GeoJournal, APlanWithoutSourcesFollowsTheDefaultRule) {
  // With no chunk to follow, the first plan has no dependency and the second follows the first,
  // which is still unsent.
  journal::enqueue_geo(db_, plan({}));
  EXPECT_EQ(operations().back().dependency, std::nullopt);
  journal::enqueue_geo(db_, plan({}));
  EXPECT_EQ(shape(), (Shape{"geo_plan", "geo_plan after previous"}));
}

TEST_F(GeoJournal, EveryFaultOfAPlanLeavesNothingInTheTransaction) {
  // 300000 bytes make two chunks. In the damaged case this file is cited before the bad one, so
  // the fault lies behind a source that is in order.
  const Stored good = store(300'000, 1);
  const Stored tampered = store(10, 2);
  db_.execute("UPDATE geo_sources SET bytes=x'00' WHERE id=?1", tampered.id);
  // Each change is made to a fresh copy of a valid plan, so the error can only come from that
  // change.
  const auto with = [&](auto change) {
    json p = plan({good});
    change(p);
    return p;
  };
  struct Case {
    const char* what;
    json document;
    domain::AppError error;
  };
  // A source whose row is missing is a storage error; the other faults, the damaged copy included,
  // are invalid requests.
  const Case cases[] = {
      {"a stored copy that no longer matches", plan({good, tampered}), invalid_error()},
      {"a source with no row", with([](json& p) { p["sources"].push_back({{"id", "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c"}}); }),
       storage_error()},
      {"no projectId", with([](json& p) { p.erase("projectId"); }), invalid_error()},
      {"sources not an array", with([](json& p) { p["sources"] = json::object(); }), invalid_error()},
      {"a source without id", with([](json& p) { p["sources"].push_back(json::object()); }), invalid_error()},
      {"no id", with([](json& p) { p.erase("id"); }), invalid_error()},
      {"a plan its rule refuses", with([](json& p) { p["name"] = ""; }), invalid_error()},
  };
  for (const Case& c : cases) {
    sqlite::Transaction transaction(db_);
    EXPECT_EQ(error_of([&] { journal::enqueue_geo(db_, c.document); }), c.error) << c.what;
    // The caller abandons its transaction: nothing of the change remains.
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
  // A source id that is no UUID, once its row is found.
  db_.execute("UPDATE geo_sources SET id='plan-1' WHERE id=?1", good.id);
  // The row was renamed to match the plan; otherwise the lookup would fail first, with the storage
  // error of a missing row.
  EXPECT_EQ(error_of([&] { journal::enqueue_geo(db_, with([](json& p) { p["sources"][0]["id"] = "plan-1"; })); }),
            invalid_error());
}

TEST_F(GeoJournal, ADocumentFollowsItsChunksAndTheUnsettledOnesOfAnEarlierSave) {
  const Stored file = store(262'145, 1);
  const Stored text = store(20, 2, "plan.md");
  const auto version = version_of("v1", file.id, file.bytes, text.id, text.bytes);
  journal::project_document(db_, project_, document_id, document_of({version}));
  EXPECT_EQ(shape(), (Shape{"geo_source 0", "geo_source 1 after previous", "geo_source 0 after previous",
                            "project_document after previous"}));
  const auto first = operations();
  EXPECT_EQ(first[2].payload.get_if<geo::GeoSource>()->source_id.to_string(), text.id);
  EXPECT_EQ(first[3].entity_id.to_string(), document_id);

  // Saved again while the chunks wait: no chunk; the document follows the
  // last chunk that is still unsettled, in walking order.
  set_status(first[3], "accepted");
  // Rows 0 and 1 are still pending, so the document follows row 1, although rows 2 and 3 were
  // added later.
  set_status(first[2], "accepted");
  journal::project_document(db_, project_, document_id, document_of({version}));
  EXPECT_EQ(operations().back().dependency, first[1].operation_id);
  // None unsettled: the project's newest unsent record operation, here none.
  db_.execute("UPDATE sync_outbox SET status='accepted'");
  journal::project_document(db_, project_, document_id, document_of({version}));
  EXPECT_EQ(operations().back().dependency, std::nullopt);
}

// A change of a document whose own operation is still unsettled follows
// that operation, even when it brings a new file: the service takes it on
// the state that operation makes, never on a stale base.
TEST_F(GeoJournal, ADocumentChangedBeforeItsOperationSettlesFollowsThatOperation) {
  struct Case {
    std::string status;
    bool followed;
  };
  // The first five statuses leave an operation unsettled, rejected included; accepted and
  // superseded settle it.
  const Case cases[] = {{"pending", true},   {"blocked", true},   {"conflict", true},    {"quarantined", true},
                        {"rejected", true},  {"accepted", false}, {"superseded", false}};
  std::uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string document = common::Uuid::v4().to_string();
    const Stored file = store(20, seed++);
    const Stored text = store(10, seed++, "plan.md");
    const std::size_t before = operations().size();
    journal::project_document(db_, project_, document, document_of({version_of("v1", file.id, file.bytes)}));
    const Operation first = operations().back();
    set_status(first, c.status);
    // The text read from its file: a new chunk, then the document.
    journal::project_document(db_, project_, document,
                              document_of({version_of("v1", file.id, file.bytes, text.id, text.bytes)}));
    const auto all = operations();
    // The two saves add four rows: file chunk, document, text chunk, document. The second save
    // does not repeat the file's own chunk, so before + 2 is the text's chunk.
    ASSERT_EQ(all.size(), before + 4);
    EXPECT_EQ(all[before + 2].payload.get_if<geo::GeoSource>()->source_id.to_string(), text.id);
    // Otherwise the chunk rule: the document follows the text's new chunk.
    EXPECT_EQ(all.back().dependency, c.followed ? first.operation_id : all[before + 2].operation_id);
  }
}

TEST_F(GeoJournal, EveryFaultOfADocumentLeavesNothingInTheTransaction) {
  const Stored file = store(100, 1);
  const auto version = version_of("v1", file.id, file.bytes);
  // No row has this random id. In its case the valid version comes first in the document, so the
  // fault lies behind a file that is in order.
  auto missing = version_of("v2", common::Uuid::v4().to_string(), file_bytes(5, 9));
  auto refused = document_of({version});
  refused.title = "";
  struct Case {
    const char* what;
    sync_protocol::project_document::ProjectDocument document;
    domain::AppError error;
  };
  const Case cases[] = {
      {"a cited file without row", document_of({version, missing}), storage_error()},
      {"a document its rule refuses", refused, invalid_error()},
  };
  for (const Case& c : cases) {
    sqlite::Transaction transaction(db_);
    EXPECT_EQ(error_of([&] { journal::project_document(db_, project_, document_id, c.document); }), c.error)
        << c.what;
  }
  // Overwriting the bytes leaves the recorded hash as it was. The call that follows runs outside a
  // transaction, yet the count below must still be 0.
  db_.execute("UPDATE geo_sources SET bytes=x'00'");
  EXPECT_EQ(error_of([&] { journal::project_document(db_, project_, document_id, document_of({version})); }),
            invalid_error());
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(GeoJournal, ChunkNamesAreMadeSafeForBothBuilders) {
  const std::string accented(128, 'x');
  std::string e_acute_run;
  // é takes two bytes in UTF-8, so a cut at 255 bytes of this run would fall inside a character
  // and moves back to 254, which is 127 characters. With one x in front, 1 + 127 * 2 is exactly
  // 255 and the full length is used.
  for (int i = 0; i < 200; ++i) e_acute_run += "é";  // 400 bytes
  struct Case {
    std::string stored;
    std::string carried;
  };
  // The explicit length 9 keeps the text after the NUL, where a plain literal would stop. The NUL
  // becomes an underscore, as both kinds of slash do.
  const Case cases[] = {
      {"a/b\\c", "a_b_c"},
      {std::string("nul\0x.pdf", 9), "nul_x.pdf"},
      {std::string(300, 'n'), std::string(255, 'n')},
      {e_acute_run, e_acute_run.substr(0, 254)},  // never half a character
      {"x" + e_acute_run, ("x" + e_acute_run).substr(0, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(journal::chunk_name(c.stored), c.carried) << c.stored;

  // Both builders journal such files where the stored name would be refused.
  const Stored plan_file = store(10, 1, "Plans\\2024/é" + e_acute_run);
  const Stored document_file = store(12, 2, "Offre/2024\\" + e_acute_run);
  journal::enqueue_geo(db_, plan({plan_file}));
  journal::project_document(db_, project_, document_id,
                            document_of({version_of("v1", document_file.id, document_file.bytes)}));
  for (const Operation& operation : operations())
    if (const auto* chunk = operation.payload.get_if<geo::GeoSource>()) {
      EXPECT_LE(chunk->name.size(), 255u);
      EXPECT_EQ(chunk->name.find_first_of("/\\"), std::string::npos);
    }
  // Files of 10 and 12 bytes make one chunk each. The count also shows that the loop above had
  // chunks to look at.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='geo_source'"), 2);
}

}  // namespace geo_journal_test
