// The journal repairs of management documents and their files: a purged
// file still used here given a new identity, an incomplete document's files
// queued again, and the retirement of what the server can never accept
// (purged files nothing cites, documents deleted here before any accepted
// state, documents whose deletion the server accepted), with the unsent
// operations behind them moved.
#include "tests/business_sync/fixture.hpp"

#include "geo/sources.hpp"
#include "management/documents.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace document_repairs_test {

using namespace business_sync_testing;
using sync_protocol::Operation;
using sync_protocol::Payload;
namespace geo = sync_protocol::geo;
namespace pd = sync_protocol::project_document;

// A fixture of its own for each case of a table.
template <class Fixture>
struct Fresh final : Fixture {
  using Fixture::Fixture;
  // GoogleTest leaves TestBody pure virtual, so a fixture class cannot be created as a plain local
  // variable. This empty body makes it possible, and the inherited constructors let a case pass
  // its own database path.
  void TestBody() override {}
};

// The areas' writes the synchronisation run passes to the repair.
const journal::PurgedSourceWrites area_writes{::geo::insert_source, management::rewrite_payload};

// The repairs act on the code inside this receipt, not on the rejected status alone. Further down,
// the same status with another code, a numeric code, broken JSON or no receipt is not taken for a
// purge.
const std::string purged_receipt = R"({"code":"source_purged","status":"rejected"})";

// Shared base of the fixtures below. Its helpers write rows straight into the journal and the
// local tables, so a case can set up a state, such as a refused chunk with its receipt, without
// running a synchronisation.
class DocumentRepairs : public Journal {
 public:
  // Setup happens in the constructor and not in SetUp, because the framework does not run the
  // fixtures created as local variables, and the derived constructors already write rows in their
  // own bodies.
  explicit DocumentRepairs(const std::string& database = ":memory:") : Journal(database) { bind(); }

  // The cases build a fresh journal each and arrange it from outside.
  using Journal::add_base;
  using Journal::add_project;
  using Journal::db_;
  using Journal::project_;
  using Journal::set_status;
  using Journal::status_of;

  /// The chunk operations of `bytes` under `source`, each after the one
  /// before, every one with `status` and `receipt`.
  std::vector<Operation> journal_file(const std::string& source, const std::vector<std::uint8_t>& bytes,
                                      const std::string& status, const std::optional<std::string>& receipt,
                                      std::optional<std::string> project = std::nullopt) {
    // The hash covers the whole file, not one chunk. Each call builds its own chain whose first
    // chunk depends on nothing, so calling it again for the same source gives separate rows that
    // can hold different statuses.
    const geo::SourceFile file{*common::Uuid::parse(source), "plan.pdf", sha256_of(bytes), "pdf"};
    std::vector<Operation> chunks;
    std::optional<common::Uuid> previous;
    for (geo::GeoSource& chunk : geo::cut_source(file, bytes)) {
      // The entity has to be taken before the next line moves the chunk into the payload.
      const common::Uuid entity = chunk.entity();
      Operation operation = operation_of(Payload{std::move(chunk)}, entity);
      if (project) operation.project_id = *common::Uuid::parse(*project);
      operation.dependency = previous;
      previous = operation.operation_id;
      chunks.push_back(append_raw(operation, status));
      // append_raw is given the status but no receipt, so this second write is what attaches the
      // server's answer to the row.
      set_status(chunks.back(), status, receipt);
    }
    return chunks;
  }

  void store_document(const std::string& id, pd::ProjectDocument document, bool deleted = false,
                      std::optional<std::string> project = std::nullopt) {
    // The document is taken by value, so the flag reaches the stored row while the caller's copy
    // stays as it was. A case can therefore store a deleted document and still journal operations
    // whose payload is not deleted.
    document.deleted = deleted;
    // Revision 7 is a fixed marker: the new identity case checks that it is still 7 once the
    // payload has been rewritten.
    db_.execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,7,?3,'t')", id,
                project.value_or(project_), common::to_text(document));
  }

  // Pass the entity when several operations must concern the same document, as a creation and its
  // update do. The receipt is written by a separate set_status, and is left alone when none is
  // given.
  Operation journal_record(Payload payload, const std::string& status, std::optional<common::Uuid> dependency,
                           std::optional<common::Uuid> entity = std::nullopt,
                           const std::optional<std::string>& receipt = std::nullopt) {
    Operation operation = operation_of(std::move(payload), entity);
    operation.dependency = dependency;
    append_raw(operation, status);
    if (receipt) set_status(operation, status, receipt);
    return operation;
  }

  Operation operation_by_id(const common::Uuid& id) {
    return common::from_text<Operation>(
        *db_.query_optional_text("SELECT request_json FROM sync_outbox WHERE operation_id=?1", id.to_string()));
  }

  /// The rows appended after the first `rows` of the journal.
  std::vector<Operation> appended_after(std::size_t kept) {
    std::vector<Operation> all = operations();
    // `kept` has to be a row count taken earlier from this same journal, since a larger number
    // would move the start beyond the end. It works because the repairs mark old rows superseded
    // in place and append their replacements.
    return {all.begin() + static_cast<std::ptrdiff_t>(kept), all.end()};
  }

  std::string dump() {
    std::string out;
    // A null receipt would turn the whole concatenation null, and group_concat skips nulls, so
    // without coalesce such a row would vanish from the text. An empty table gives null as well,
    // which value_or turns into an empty line.
    for (const char* sql : {"SELECT group_concat(operation_id||status||coalesce(receipt_json,''),'|') FROM sync_outbox",
                            "SELECT group_concat(id||payload,'|') FROM project_documents",
                            "SELECT group_concat(id,'|') FROM geo_sources"})
      out += db_.query_optional_text(sql).value_or("") + "\n";
    return out;
  }

  std::size_t rows() { return static_cast<std::size_t>(scalar("SELECT count(*) FROM sync_outbox")); }
};

// ---- Purged sources given a new identity

class PurgedFileIdentity : public DocumentRepairs {
 public:
  // A file of 262,145 bytes, both chunks refused as purged, that the active
  // document D cites, with D's unsent update P behind nothing and a sheet F
  // behind P.
  explicit PurgedFileIdentity(const std::string& database = ":memory:") : DocumentRepairs(database) {
    // The order matters: the document cites the id returned here, and the chunks and the update
    // are built from that id and that document. The members with initialisers, such as bytes and
    // document_id, are ready before this body runs.
    source = add_source(bytes, "plan.pdf");
    document = document_of({version_of("v1", source, bytes)});
    store_document(document_id, document);
    chunks = journal_file(source, bytes, "rejected", purged_receipt);
    // The update carries the document's own id as its entity, which ties the operation to the row
    // stored above. It depends on nothing, so whatever the repair puts in front of it is plain to
    // see.
    update = journal_record(Payload{document}, "pending", std::nullopt, *common::Uuid::parse(document_id));
    follower = journal_record(sheet(), "blocked", update.operation_id);
  }
  // One byte more than a full chunk of 262,144, hence two chunks of 262,144 and 1 bytes. This is
  // the smallest file that shows both the chaining of chunks and the handling of a short last one.
  const std::vector<std::uint8_t> bytes = file_bytes(262'145);
  const std::string document_id = "5d0c1b2a-3e4f-4a5b-8c6d-7e8f9a0b1c2d";
  std::string source;
  pd::ProjectDocument document;
  std::vector<Operation> chunks;
  Operation update;
  Operation follower;
};

// Follows one repair from end to end: the old rows are superseded, new ones are appended in
// sending order (file, document, then what waited for the document), and the local tables are
// moved to the new id.
TEST_F(PurgedFileIdentity, AStillUsedFileIsStoredQueuedAndCitedAgainUnderANewIdentity) {
  // An operation of another project naming the file is not this project's.
  const std::string elsewhere = add_project();
  Operation foreign = operation_of(Payload{document}, *common::Uuid::parse(document_id));
  foreign.project_id = *common::Uuid::parse(elsewhere);
  append_raw(foreign);
  // Counted after the foreign operation is added, so that the rows read later are those appended
  // by the repair.
  const std::size_t before = rows();

  EXPECT_EQ(journal::repair_purged_document_sources(db_, area_writes), 1u);  // once, though both chunks were refused

  for (const Operation& chunk : chunks) EXPECT_EQ(status_of(chunk), "superseded");
  EXPECT_EQ(status_of(update), "superseded");
  EXPECT_EQ(status_of(follower), "superseded");
  EXPECT_EQ(status_of(foreign), "pending");
  const std::vector<Operation> added = appended_after(before);
  ASSERT_EQ(added.size(), 4u);  // two chunks, the update, the sheet
  const auto* first = added[0].payload.get_if<geo::GeoSource>();
  const auto* second = added[1].payload.get_if<geo::GeoSource>();
  ASSERT_TRUE(first && second);
  const common::Uuid renamed = first->source_id;
  EXPECT_NE(renamed.to_string(), source);
  EXPECT_EQ(second->source_id, renamed);
  EXPECT_EQ(first->bytes()->size(), 262'144u);
  EXPECT_EQ(second->bytes()->size(), 1u);
  EXPECT_EQ(second->index, 1u);
  // A chunk's entity is derived from the source id and the chunk's index, so a new source id gives
  // both chunks new entities as well. Keeping the old entities would tie the new rows to the
  // purged file.
  EXPECT_EQ(added[0].entity_id, geo::GeoSource::entity_of(renamed, 0));
  EXPECT_EQ(added[1].entity_id, geo::GeoSource::entity_of(renamed, 1));
  EXPECT_EQ(added[0].dependency, std::nullopt);
  EXPECT_EQ(added[1].dependency, added[0].operation_id);
  const auto* moved = added[2].payload.get_if<pd::ProjectDocument>();
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->versions.at(0).source_id, renamed);
  // The document waits for the last chunk, which waits for the first, so the document cannot go
  // out before the file it cites.
  EXPECT_EQ(added[2].dependency, added[1].operation_id);
  // The file changes identity but the document does not: its entity stays the same, and just the
  // source id inside its version is replaced.
  EXPECT_EQ(added[2].entity_id, update.entity_id);
  EXPECT_EQ(added[3].dependency, added[2].operation_id);
  // The sheet's content has nothing to do with the file. It is appended again because its
  // dependency pointed at the superseded update and must now point at the replacement.
  EXPECT_EQ(added[3].payload, follower.payload);
  for (const Operation& operation : added) EXPECT_EQ(status_of(operation), "pending");

  // The local copy under the new identity, and the document pointing at it.
  EXPECT_EQ(db_.query_int("SELECT count(*) FROM geo_sources WHERE id=?1 AND bytes=(SELECT bytes FROM geo_sources "
                          "WHERE id=?2)",
                          renamed.to_string(), source),
            1);
  const auto stored = common::from_text<pd::ProjectDocument>(
      *db_.query_optional_text("SELECT payload FROM project_documents WHERE id=?1", document_id));
  EXPECT_EQ(stored.versions.at(0).source_id, renamed);
  // Pointing the document at the new source is a local rewrite, not a state accepted by the
  // server, so the stored revision must not move.
  EXPECT_EQ(scalar("SELECT revision FROM project_documents"), 7);

  // The refused chunks are superseded by now, yet the old id still counts as purged, so the answer
  // cannot rest on the rejected status. The new id has no such receipt, and a second run finds
  // nothing left to do.
  EXPECT_TRUE(journal::source_purged(db_, *common::Uuid::parse(source)));
  EXPECT_FALSE(journal::source_purged(db_, renamed));
  EXPECT_EQ(journal::repair_purged_document_sources(db_, area_writes), 0u);
}

// Each case takes away one condition of the repair: an active document using the file, no accepted
// state or unsent plan naming it, and a local copy to send again. The journal must then stay
// exactly as it was.
TEST_F(PurgedFileIdentity, AFileStillNamedByTheServerOrWithoutACopyStaysRefused) {
  const std::vector<std::pair<const char*, std::function<void(PurgedFileIdentity&)>>> cases = {
      {"only a deleted document uses it",
       [](PurgedFileIdentity& t) {
         // json('true') writes a JSON boolean; a plain 'true' would be stored as a string.
         t.db_.execute("UPDATE project_documents SET payload=json_set(payload,'$.deleted',json('true'))");
       }},
      {"an accepted version names it",
       [](PurgedFileIdentity& t) { t.add_base(Payload{t.document}, t.document_id, 3); }},
      {"an unsent plan names it",
       [](PurgedFileIdentity& t) {
         t.journal_record(geo::GeoPlan{nlohmann::json{{"sources", {{{"id", t.source}}}}}}, "blocked", std::nullopt);
       }},
      {"no local copy", [](PurgedFileIdentity& t) { t.db_.execute("DELETE FROM geo_sources"); }},
  };
  for (const auto& [what, arrange] : cases) {
    SCOPED_TRACE(what);
    // A new fixture for each case keeps one arrangement from leaking into the next. The dump is
    // taken after the arrangement, so it is the repair's own effect that is compared.
    Fresh<PurgedFileIdentity> t;
    arrange(t);
    const std::string before = t.dump();
    EXPECT_EQ(journal::repair_purged_document_sources(t.db_, area_writes), 0u);
    EXPECT_EQ(t.dump(), before);
  }
}

// A missing copy is passed over quietly, but a copy that disagrees with the refused chunk is an
// error, because sending it would put other content under the document's citation. The second case
// keeps the length, so comparing sizes would not be enough to catch it.
TEST_F(PurgedFileIdentity, ALocalCopyThatDiffersFromTheRefusedChunkStopsTheRepair) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"one byte short", "UPDATE geo_sources SET bytes=substr(bytes,1,length(bytes)-1)"},
      {"one byte changed", "UPDATE geo_sources SET bytes=zeroblob(length(bytes))"},
  };
  for (const auto& [what, corrupt] : cases) {
    SCOPED_TRACE(what);
    Fresh<PurgedFileIdentity> t;
    t.db_.execute(corrupt);
    EXPECT_EQ(error_of([&] { journal::repair_purged_document_sources(t.db_, area_writes); }), invalid_error());
  }
}

TEST_F(PurgedFileIdentity, APurgedChunkThatDoesNotReadStopsTheRepairBeforeAnyWrite) {
  // The request is valid JSON but not a complete operation, while its kind, status and receipt
  // make it a candidate for the repair.
  db_.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,"
              "created_at) VALUES('x','e',?1,'geo_source','{\"schema\":1}','rejected',?2,'t')",
              project_, purged_receipt);
  // The fixture's own file could be repaired, so an unchanged dump shows that the bad row stopped
  // that work too, instead of leaving it half done.
  const std::string before = dump();
  EXPECT_EQ(error_of([&] { journal::repair_purged_document_sources(db_, area_writes); }), invalid_error());
  EXPECT_EQ(dump(), before);
}

TEST_F(PurgedFileIdentity, AnotherRefusalIsNoPurge) {
  // The chunks stay rejected and just the code changes, which is enough to make the repair ignore
  // them.
  for (const Operation& chunk : chunks) set_status(chunk, "rejected", R"({"code":"source_incomplete"})");
  EXPECT_FALSE(journal::source_purged(db_, *common::Uuid::parse(source)));
  EXPECT_EQ(journal::repair_purged_document_sources(db_, area_writes), 0u);
}

// ---- Incomplete documents queued again

class IncompleteDocuments : public DocumentRepairs {
 public:
  // Two versions citing a file and a text extract each: 600,000, 10,
  // 262,144 and 0 bytes, the last stored under an accented 300-character
  // name; the document refused as incomplete behind X, a sheet behind it.
  explicit IncompleteDocuments(const std::string& database = ":memory:") : DocumentRepairs(database) {
    const std::string sources[4] = {common::Uuid::v4().to_string(), common::Uuid::v4().to_string(),
                                    common::Uuid::v4().to_string(), common::Uuid::v4().to_string()};
    add_source(files[0], "plans/nord/voie.pdf");
    add_source(files[1], "extrait\\1.md", "md");
    add_source(files[2], long_name);
    add_source(files[3], "vide.md", "md");
    document = document_of({version_of("v1", sources[0], files[0], sources[1], files[1]),
                            version_of("v2", sources[2], files[2], sources[3], files[3])});
    store_document(document_id, document);
    earlier = journal_record(sheet(), "accepted", std::nullopt);
    refused = journal_record(Payload{document}, "rejected", earlier.operation_id, *common::Uuid::parse(document_id),
                             R"({"code":"source_incomplete"})");
    // Waits behind the refused document, so it can be sent only once the repair has moved it
    // behind the document's replacement.
    follower = journal_record(sheet(), "blocked", refused.operation_id);
  }
  // The sizes cover the edges of cutting: 600,000 bytes take several chunks, 10 bytes take one
  // short chunk, 262,144 bytes fill exactly one, and an empty file gives none at all.
  const std::vector<std::vector<std::uint8_t>> files = {file_bytes(600'000), file_bytes(10, 3), file_bytes(262'144, 5),
                                                        {}};
  std::string long_name = [] {
    std::string name;
    // Each "é" takes two bytes in UTF-8, so the name is 600 bytes long. That makes it possible to
    // check that shortening counts bytes without cutting a character in half.
    for (int i = 0; i < 300; ++i) name += "é";
    return name;
  }();
  const std::string document_id = "5d0c1b2a-3e4f-4a5b-8c6d-7e8f9a0b1c2e";
  pd::ProjectDocument document;
  Operation earlier;
  Operation refused;
  Operation follower;
};

TEST_F(IncompleteDocuments, EveryCitedFileIsQueuedAgainAsOneChainAndTheDocumentFollowsIt) {
  // A chunk whose entity the server already accepted is based on that state.
  const common::Uuid second_file = document.versions[0].text_source_id.value();
  const geo::SourceFile accepted_file{second_file, "extrait_1.md", sha256_of(files[1]), "md"};
  // Gives the server's side of this one chunk a state at revision 4. The other chunks have none,
  // so the test can tell a chunk based on an accepted state from one sent for the first time.
  add_base(Payload{*geo::cut_chunk(accepted_file, files[1], 0)}, geo::GeoSource::entity_of(second_file, 0).to_string(),
           4);
  const std::size_t before = rows();

  EXPECT_EQ(journal::repair_incomplete_documents(db_), 2u);  // the document and the sheet

  const std::vector<Operation> added = appended_after(before);
  // Three chunks for 600,000 bytes, one for 10, one for 262,144 and none for the empty file make
  // five; the document and the sheet make seven.
  ASSERT_EQ(added.size(), 7u);
  // Starts empty because the first chunk depends on nothing: the refused document's link to the
  // earlier accepted sheet is not passed on to the new chain. The chain also runs on across files,
  // so the first chunk of one file waits for the last chunk of the file before.
  std::optional<common::Uuid> previous;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto* chunk = added[i].payload.get_if<geo::GeoSource>();
    ASSERT_NE(chunk, nullptr);
    EXPECT_TRUE(chunk->valid());
    EXPECT_EQ(added[i].dependency, previous);
    EXPECT_EQ(added[i].entity_id, chunk->entity());
    previous = added[i].operation_id;
    names.push_back(chunk->name);
  }
  // 600,000 bytes in three chunks, then 10 and 262,144 in one each.
  EXPECT_EQ(added[2].payload.get_if<geo::GeoSource>()->bytes()->size(), 600'000u - 2 * 262'144u);
  // Both kinds of slash become underscores in the names sent, here "/" and in the next check "\".
  EXPECT_EQ(names[0], "plans_nord_voie.pdf");
  EXPECT_EQ(names[3], "extrait_1.md");
  EXPECT_EQ(names[4].size(), 254u);  // 127 "é" of two bytes each
  // 254 bytes are 127 whole characters; a cut at 255 would leave half of the next one.
  EXPECT_EQ(names[4], long_name.substr(0, 254));
  // The chunk takes the revision and the state recorded as accepted above, while a chunk without
  // an accepted state starts from revision 0.
  EXPECT_EQ(added[3].base_revision, 4);
  EXPECT_EQ(*db_.query_optional_text("SELECT base_json FROM sync_outbox WHERE operation_id=?1",
                                     added[3].operation_id.to_string()),
            *db_.query_optional_text("SELECT state_json FROM sync_bases WHERE kind='geo_source'"));
  EXPECT_EQ(added[0].base_revision, 0);

  EXPECT_EQ(added[5].payload, refused.payload);
  EXPECT_EQ(added[5].dependency, added[4].operation_id);
  EXPECT_EQ(added[6].payload, follower.payload);
  EXPECT_EQ(added[6].dependency, added[5].operation_id);
  EXPECT_EQ(status_of(refused), "superseded");
  EXPECT_EQ(status_of(follower), "superseded");
  EXPECT_EQ(status_of(earlier), "accepted");
}

// Queuing again needs every cited file, an active document and no purged file among those cited.
// One failing condition leaves the whole document refused, with no chunk of its other files
// queued.
TEST_F(IncompleteDocuments, AMissingCopyADeletedDocumentOrAPurgedFileLeaveTheRefusal) {
  const std::vector<std::pair<const char*, std::function<void(IncompleteDocuments&)>>> cases = {
      {"a text extract missing here",
       [](IncompleteDocuments& t) { t.db_.execute("DELETE FROM geo_sources WHERE name='vide.md'"); }},
      {"deleted here after its refusal",
       [](IncompleteDocuments& t) {
         t.db_.execute("UPDATE project_documents SET payload=json_set(payload,'$.deleted',json('true'))");
       }},
      {"a cited file refused as purged",
       [](IncompleteDocuments& t) {
         // The rows are superseded, not rejected, so the purge has to be recognised from the
         // receipt.
         t.journal_file(t.document.versions[1].source_id.to_string(), t.files[2], "superseded", purged_receipt);
       }},
  };
  for (const auto& [what, arrange] : cases) {
    SCOPED_TRACE(what);
    Fresh<IncompleteDocuments> t;
    arrange(t);
    const std::string before = t.dump();
    EXPECT_EQ(journal::repair_incomplete_documents(t.db_), 0u);
    EXPECT_EQ(t.dump(), before);
    EXPECT_EQ(t.status_of(t.refused), "rejected");
  }
}

TEST_F(IncompleteDocuments, ACopyThatDiffersFromItsCitedHashStopsTheRound) {
  // The length picks out the 10-byte extract, which is replaced by a single zero byte. The row
  // still exists, so this is a mismatch that raises an error, unlike the missing copy in the case
  // above.
  db_.execute("UPDATE geo_sources SET bytes=X'00' WHERE length(bytes)=10");
  EXPECT_EQ(error_of([&] { journal::repair_incomplete_documents(db_); }), invalid_error());
}

// ---- Retiring what can never be sent

class Retirements : public DocumentRepairs {
 public:
  explicit Retirements(const std::string& database = ":memory:") : DocumentRepairs(database) {
    source = add_source(bytes);
  }
  // 300,000 bytes give two chunks, of 262,144 and 37,856 bytes. The cases below rely on there
  // being a second one when they change its status.
  const std::vector<std::uint8_t> bytes = file_bytes(300'000);
  std::string source;
  const std::string document_id = "5d0c1b2a-3e4f-4a5b-8c6d-7e8f9a0b1c2f";
};

// None of these citations keeps a purged file: the document is deleted, the plan has already been
// accepted, or the document belongs to another project.
TEST_F(Retirements, APurgedFileNothingCitesIsRetiredWithEveryUnsentChunk) {
  const std::vector<std::pair<const char*, std::function<void(Retirements&)>>> citations = {
      {"a deleted document", [](Retirements& t) {
         t.store_document(t.document_id, document_of({version_of("v1", t.source, t.bytes)}), true);
       }},
      {"an accepted plan operation", [](Retirements& t) {
         t.journal_record(geo::GeoPlan{nlohmann::json{{"source", t.source}}}, "accepted", std::nullopt);
       }},
      {"a document of another project", [](Retirements& t) {
         t.store_document(t.document_id, document_of({version_of("v1", t.source, t.bytes)}), false, t.add_project());
       }},
  };
  for (const auto& [what, cite] : citations) {
    for (const bool unsent_too : {true, false}) {
      SCOPED_TRACE(std::string(what) + (unsent_too ? ", chunks unsent too" : ", only the refused chunks"));
      Fresh<Retirements> t;
      cite(t);
      const auto refused = t.journal_file(t.source, t.bytes, "rejected", purged_receipt);
      std::vector<Operation> unsent;
      if (unsent_too) {
        unsent = t.journal_file(t.source, t.bytes, "pending", std::nullopt);
        // With one chunk pending and the other blocked, both unsent statuses are shown to be
        // retired.
        t.set_status(unsent[1], "blocked");
      }
      // Rows of the same file that are accepted or in conflict must be left alone, even though the
      // file is purged and nothing cites it.
      const auto settled = t.journal_file(t.source, t.bytes, "accepted", std::nullopt);
      t.set_status(settled[1], "conflict");
      const std::size_t before = t.rows();
      // Two refused chunks and two unsent ones give 4, or 2 when just the refused ones exist.
      EXPECT_EQ(journal::retire_unsendable_requests(t.db_), refused.size() + unsent.size());
      for (const Operation& chunk : refused) EXPECT_EQ(t.status_of(chunk), "superseded");
      for (const Operation& chunk : unsent) EXPECT_EQ(t.status_of(chunk), "superseded");
      EXPECT_EQ(t.status_of(settled[0]), "accepted");
      EXPECT_EQ(t.status_of(settled[1]), "conflict");
      EXPECT_EQ(t.rows(), before);  // each chunk followed one retired in the same pass
      EXPECT_EQ(journal::retire_unsendable_requests(t.db_), 0u);
    }
  }
}

// Covers the two reasons to keep the rows: something active or unsent still cites the file, or the
// refusal cannot be read as a purge. An unreadable receipt is passed over here without an error,
// unlike an unreadable request.
TEST_F(Retirements, ACitedFileOrAnUnreadRefusalRetiresNothing) {
  const std::vector<std::pair<const char*, std::function<void(Retirements&)>>> cases = {
      {"cited by an active document", [](Retirements& t) {
         t.store_document(t.document_id, document_of({version_of("v1", t.source, t.bytes)}));
         t.journal_file(t.source, t.bytes, "rejected", purged_receipt);
       }},
      {"cited by an unsent plan", [](Retirements& t) {
         // A quarantined plan still counts as a citation. The id sits under other keys than in the
         // earlier plan case, so the search cannot depend on one fixed place in the plan.
         t.journal_record(geo::GeoPlan{nlohmann::json{{"layers", {{{"file", t.source}}}}}}, "quarantined", std::nullopt);
         t.journal_file(t.source, t.bytes, "rejected", purged_receipt);
       }},
      {"no receipt", [](Retirements& t) { t.journal_file(t.source, t.bytes, "rejected", std::nullopt); }},
      {"a receipt that is not JSON", [](Retirements& t) { t.journal_file(t.source, t.bytes, "rejected", "{code"); }},
      {"another code", [](Retirements& t) {
         t.journal_file(t.source, t.bytes, "rejected", R"({"code":"source_incomplete"})");
       }},
      {"a code that is no text", [](Retirements& t) { t.journal_file(t.source, t.bytes, "rejected", R"({"code":1})"); }},
      {"a document deleted here that the server knows", [](Retirements& t) {
         const auto document = document_of({version_of("v1", t.source, t.bytes)});
         t.store_document(t.document_id, document, true);
         // With an accepted state the document exists on the server, so its unsent operation must
         // stay in the journal.
         t.add_base(Payload{document}, t.document_id, 1);
         t.journal_record(Payload{document}, "pending", std::nullopt, *common::Uuid::parse(t.document_id));
       }},
  };
  for (const auto& [what, arrange] : cases) {
    SCOPED_TRACE(what);
    Fresh<Retirements> t;
    arrange(t);
    const std::string before = t.dump();
    EXPECT_EQ(journal::retire_unsendable_requests(t.db_), 0u);
    EXPECT_EQ(t.dump(), before);
  }
}

// The journal is a chain: accepted base, creation, update, b, c. The first two unsent rows are the
// document's own and leave for good; b and c have nothing to do with it and must be kept, behind
// the nearest row that remains.
TEST_F(Retirements, ADocumentDeletedBeforeAnyAcceptanceLeavesAndItsChainIsRebased) {
  const auto document = document_of({version_of("v1", source, bytes)});
  store_document(document_id, document, true);
  const common::Uuid entity = *common::Uuid::parse(document_id);
  const Operation base = journal_record(sheet(), "accepted", std::nullopt);
  const Operation creation = journal_record(Payload{document}, "pending", base.operation_id, entity);
  const Operation update = journal_record(Payload{document}, "blocked", creation.operation_id, entity);
  const Operation b = journal_record(sheet(), "blocked", update.operation_id);
  const Operation c = journal_record(sheet(), "pending", b.operation_id);
  // A refused row behind b is not waiting to be sent, so it is neither superseded nor appended
  // again.
  const Operation refused_behind = journal_record(sheet(), "rejected", b.operation_id);
  Operation foreign = operation_of(sheet());
  foreign.project_id = *common::Uuid::parse(add_project());
  // It depends on a retired row but belongs to another project, and the repair must not reach
  // across projects.
  foreign.dependency = update.operation_id;
  append_raw(foreign, "blocked");
  const std::size_t before = rows();

  // Counts the rows superseded: creation, update, b and c. The two replacements are not counted.
  EXPECT_EQ(journal::retire_unsendable_requests(db_), 4u);

  EXPECT_EQ(status_of(creation), "superseded");
  EXPECT_EQ(status_of(update), "superseded");
  EXPECT_EQ(status_of(b), "superseded");
  EXPECT_EQ(status_of(c), "superseded");
  EXPECT_EQ(status_of(refused_behind), "rejected");
  EXPECT_EQ(status_of(foreign), "blocked");
  const auto added = appended_after(before);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].payload, b.payload);
  // b waited for the update, which waited for the creation. Both are gone, so its replacement goes
  // behind what the creation itself waited for, and c follows the replacement of b.
  EXPECT_EQ(added[0].dependency, base.operation_id);
  EXPECT_EQ(added[1].payload, c.payload);
  EXPECT_EQ(added[1].dependency, added[0].operation_id);
  EXPECT_EQ(journal::retire_unsendable_requests(db_), 0u);
}

TEST_F(Retirements, AnUnsentRowThatDoesNotReadStopsTheCallBeforeAnyWrite) {
  const auto document = document_of({version_of("v1", source, bytes)});
  store_document(document_id, document, true);
  // Gives the call something to retire, so that the unchanged dump proves the error came before
  // the first write.
  journal_record(Payload{document}, "pending", std::nullopt, *common::Uuid::parse(document_id));
  // The bad row is a sheet unrelated to the document. It still stops the call, since an unsent row
  // that cannot be read might depend on one about to be retired.
  db_.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
              "VALUES('x','e',?1,'sheet','{\"schema\":1}','blocked','t')",
              project_);
  const std::string before = dump();
  EXPECT_EQ(error_of([&] { journal::retire_unsendable_requests(db_); }), invalid_error());
  EXPECT_EQ(error_of([&] { journal::retire_deleted_document_uploads(db_); }), invalid_error());
  EXPECT_EQ(dump(), before);
}

// ---- Uploads of documents whose deletion the server accepted

class DeletedUploads : public Retirements {
 public:
  // D was created with the file (accepted), then updated (pending) and
  // created again (rejected); the file's chunks refused as purged; a map
  // feature blocked behind the update. Its accepted state says deleted.
  explicit DeletedUploads(const std::string& database = ":memory:") : Retirements(database) {
    const common::Uuid entity = *common::Uuid::parse(document_id);
    const auto document = document_of({version_of("v1", source, bytes)});
    store_document(document_id, document, true);
    // The accepted state is a tombstone, which means the server already knows of the deletion.
    // This separates the fixture from the documents deleted before any acceptance.
    add_base(Payload{document.tombstone()}, document_id, 5);
    accepted = journal_record(Payload{document}, "accepted", std::nullopt, entity);
    chunks = journal_file(source, bytes, "rejected", purged_receipt);
    auto later = document;
    // The later operations no longer cite the file. What still names it is the accepted creation
    // and the deleted stored document, and neither keeps a purged file in use.
    later.versions.clear();
    later.title = "Offre révisée";
    update = journal_record(Payload{later}, "pending", accepted.operation_id, entity);
    recreated = journal_record(Payload{later}, "rejected", std::nullopt, entity);
    feature = journal_record(sheet(), "blocked", update.operation_id);
  }
  Operation accepted;
  std::vector<Operation> chunks;
  Operation update;
  Operation recreated;
  Operation feature;
};

TEST_F(DeletedUploads, TheDocumentsUnsentRowsAndItsOrphanPurgedFileAreRetired) {
  const std::size_t before = rows();
  // Two chunks, the update, the second creation and the row waiting behind the update.
  EXPECT_EQ(journal::retire_deleted_document_uploads(db_), 5u);
  EXPECT_EQ(status_of(accepted), "accepted");
  for (const Operation& chunk : chunks) EXPECT_EQ(status_of(chunk), "superseded");
  EXPECT_EQ(status_of(update), "superseded");
  // This row was refused, not waiting, yet it is retired because it belongs to the deleted
  // document.
  EXPECT_EQ(status_of(recreated), "superseded");
  EXPECT_EQ(status_of(feature), "superseded");
  const auto added = appended_after(before);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].payload, feature.payload);
  // The update it waited for is retired, so it moves behind the accepted creation, the nearest row
  // left in the chain.
  EXPECT_EQ(added[0].dependency, accepted.operation_id);
  EXPECT_EQ(journal::retire_deleted_document_uploads(db_), 0u);
}

// The document's own rows leave in each case, but the file's chunks are judged separately and stay
// when the file is in use or its refusal was for another reason.
TEST_F(DeletedUploads, AFileCitedElsewhereOrNeverPurgedStaysQueued) {
  const std::vector<std::pair<const char*, std::function<void(DeletedUploads&)>>> cases = {
      {"another active document", [](DeletedUploads& t) {
         t.store_document(common::Uuid::v4().to_string(), document_of({version_of("v9", t.source, t.bytes)}));
       }},
      {"a geo plan of the project", [](DeletedUploads& t) {
         // The citation is in a stored plan here, with no plan operation in the journal, so the
         // local table has to be searched too.
         t.db_.execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('p',?1,1,?2,'t')",
                       t.project_, nlohmann::json{{"sources", {{{"id", t.source}}}}}.dump());
       }},
      {"never refused as purged", [](DeletedUploads& t) {
         for (const Operation& chunk : t.chunks) t.set_status(chunk, "rejected", R"({"code":"other"})");
       }},
  };
  for (const auto& [what, arrange] : cases) {
    SCOPED_TRACE(what);
    Fresh<DeletedUploads> t;
    arrange(t);
    EXPECT_EQ(journal::retire_deleted_document_uploads(t.db_), 3u);  // the document's rows and the feature
    for (const Operation& chunk : t.chunks) EXPECT_EQ(t.status_of(chunk), "rejected");
    EXPECT_EQ(t.status_of(t.update), "superseded");
  }
}

// Retiring needs an accepted state that is deleted and belongs to the same project. Without that
// proof the server may still expect these operations, so nothing is touched, not even the purged
// chunks.
TEST_F(DeletedUploads, ADocumentTheServerHoldsAliveHereOrElsewhereIsLeft) {
  const std::vector<std::pair<const char*, std::function<void(DeletedUploads&)>>> cases = {
      {"its accepted state is not deleted", [](DeletedUploads& t) {
         t.add_base(Payload{document_of({})}, t.document_id, 6);
       }},
      {"its accepted state is of another project", [](DeletedUploads& t) {
         t.add_base(Payload{document_of({}).tombstone()}, t.document_id, 6, t.add_project());
       }},
      {"no accepted state", [](DeletedUploads& t) { t.db_.execute("DELETE FROM sync_bases"); }},
  };
  for (const auto& [what, arrange] : cases) {
    SCOPED_TRACE(what);
    Fresh<DeletedUploads> t;
    arrange(t);
    const std::string before = t.dump();
    EXPECT_EQ(journal::retire_deleted_document_uploads(t.db_), 0u);
    EXPECT_EQ(t.dump(), before);
  }
}

// The purged file here is cited by no document, so these three repairs have no reason to act on
// it. retire_unsendable_requests is left out because retiring such a file is precisely its work.
TEST_F(DocumentRepairs, AJournalWithoutDocumentsIsLeftAsItIs) {
  journal_record(sheet(), "pending", std::nullopt);
  journal_file(common::Uuid::v4().to_string(), file_bytes(5), "rejected", purged_receipt);
  const std::string before = dump();
  EXPECT_EQ(journal::retire_deleted_document_uploads(db_), 0u);
  EXPECT_EQ(journal::repair_incomplete_documents(db_), 0u);
  EXPECT_EQ(journal::repair_purged_document_sources(db_, area_writes), 0u);
  EXPECT_EQ(dump(), before);
}

// ---- The program's side of outside/check_document_repairs.py

// Skipped unless CORVANTILE_DOCUMENT_REPAIRS_DIR names a folder: each
// repaired journal is left there as a database file for sqlite3.
TEST(DocumentRepairsOutside, LeavesEachRepairedJournal) {
  const char* folder = std::getenv("CORVANTILE_DOCUMENT_REPAIRS_DIR");
  if (folder == nullptr) GTEST_SKIP() << "run by outside/check_document_repairs.py";
  // Joins each file name to the folder given. The folder has to exist beforehand, since SQLite
  // creates a database file but not the directories above it.
  const auto path = [&](const char* name) { return (std::filesystem::path(folder) / name).string(); };
  {
    // Each journal has its own block, so one fixture is destroyed before the next is built. The
    // counts are asserted again, so that a journal whose repair went differently stops the test.
    Fresh<PurgedFileIdentity> t(path("purged.sqlite"));
    ASSERT_EQ(journal::repair_purged_document_sources(t.db_, area_writes), 1u);
  }
  {
    Fresh<IncompleteDocuments> t(path("incomplete.sqlite"));
    ASSERT_EQ(journal::repair_incomplete_documents(t.db_), 2u);
  }
  {
    Fresh<DeletedUploads> t(path("deleted.sqlite"));
    ASSERT_EQ(journal::retire_deleted_document_uploads(t.db_), 5u);
  }
  {
    Fresh<Retirements> t(path("unsendable.sqlite"));
    const auto document = document_of({version_of("v1", t.source, t.bytes)});
    t.store_document(t.document_id, document, true);
    const Operation creation =
        t.journal_record(Payload{document}, "pending", std::nullopt, *common::Uuid::parse(t.document_id));
    const Operation behind = t.journal_record(sheet(), "blocked", creation.operation_id);
    t.journal_record(sheet(), "pending", behind.operation_id);
    t.journal_file(t.source, t.bytes, "rejected", purged_receipt);
    // The creation, the two sheets behind it and the two chunks of the purged file. The file is
    // retired as well because the one document citing it is deleted.
    ASSERT_EQ(journal::retire_unsendable_requests(t.db_), 5u);
  }
}

}  // namespace document_repairs_test
