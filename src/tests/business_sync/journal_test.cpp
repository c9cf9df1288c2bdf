// The generic enqueue and the checked append: binding, base, dependency on
// the entity and the project fallback, an explicit dependency, the two size
// limits, the payload check, and what faults leave behind.
#include "tests/business_sync/fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <functional>

namespace journal_test {

using namespace business_sync_testing;
using sync_protocol::Operation;
using sync_protocol::Payload;

// The constructor binds the workstation before each test, because enqueue_after writes no row
// while the journal is unbound. A test that needs the unbound state must derive from Journal
// directly.
class Enqueue : public Journal {
 protected:
  Enqueue() { bind(); }

  // Returns the row just journalled, relying on operations() to list it last. When enqueue_after
  // throws, the read is never reached, so error_of receives the fault of the enqueue itself.
  Operation enqueue(const Payload& payload, const std::string& entity,
                    std::optional<common::Uuid> dependency = std::nullopt) {
    journal::enqueue_after(db_, project_, entity, payload, dependency);
    return operations().back();
  }
};

const std::string entity = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";

// Built on Journal rather than Enqueue, so bind() has not run and both calls must return without
// an error or a row.
TEST_F(Journal, AnUnboundWorkstationJournalsNothing) {
  journal::enqueue_after(db_, project_, entity, sheet(""));  // not even checked
  journal::enqueue_project(db_, project_);
  EXPECT_FALSE(journal::bound(db_));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(Enqueue, TheBaseIsTheAcceptedStateTextUnchanged) {
  const Operation first = enqueue(sheet(), entity);
  EXPECT_EQ(first.schema, 1u);
  EXPECT_EQ(first.base_revision, 0);
  EXPECT_EQ(first.organization_id.to_string(), organization);
  EXPECT_EQ(first.project_id.to_string(), project_);
  EXPECT_EQ(first.entity_id.to_string(), entity);
  EXPECT_EQ(first.resolves, std::nullopt);
  // One count checks several columns of the single row at once. In LIKE each underscore stands for
  // exactly one character, so the date and time must have that shape, while the final % leaves the
  // end of the text free.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE base_json IS NULL AND status='pending' AND kind='sheet' "
                   "AND created_at LIKE '____-__-__T__:__:__%'"),
            1);
  // The row's request is the operation's own compact text.
  EXPECT_EQ(*db_.query_optional_text("SELECT request_json FROM sync_outbox"), common::to_text(first));

  // The accepted state holds another text than the sheet being enqueued, so a base wrongly taken
  // from the new payload would show. The comparison below is on the raw text: parsing the state
  // and writing it again with any difference would fail.
  add_base(sheet("Acceptée"), entity, 7);
  const std::string state = *db_.query_optional_text("SELECT state_json FROM sync_bases");
  const Operation second = enqueue(sheet(), entity);
  EXPECT_EQ(second.base_revision, 7);
  EXPECT_EQ(*db_.query_optional_text("SELECT base_json FROM sync_outbox WHERE sequence=2"), state);

  // A base of another kind under the same entity is no base of this one.
  const Operation other = enqueue(journal::project_payload(db_, project_), entity);
  // The base is looked up by kind and entity together: the sheet's base at revision 7 is ignored
  // and the project operation starts from 0.
  EXPECT_EQ(other.base_revision, 0);

  // This is well-formed JSON but not a complete state, so the enqueue must fail on reading the
  // base. The count stays at the three rows written above.
  db_.execute("UPDATE sync_bases SET state_json='{\"revision\":3}'");
  EXPECT_EQ(error_of([&] { enqueue(sheet(), entity); }), invalid_error());
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 3);
}

TEST_F(Enqueue, EachOperationFollowsTheNewestUnsettledOneOfItsEntity) {
  const Operation first = enqueue(sheet(), entity);
  EXPECT_EQ(first.dependency, std::nullopt);
  const Operation second = enqueue(sheet(), entity);
  EXPECT_EQ(second.dependency, first.operation_id);
  // The third operation follows the second and not the first, so the operations of one entity form
  // a chain.
  EXPECT_EQ(enqueue(sheet(), entity).dependency, second.operation_id);

  // Settled or not by status: every status but accepted and superseded chains.
  for (const char* status : {"blocked", "conflict", "quarantined", "rejected", "accepted", "superseded"}) {
    // A new entity for each status keeps the rows of earlier rounds out of the look-up. No project
    // operation is journalled in this test, so a settled predecessor leaves no dependency at all.
    const std::string fresh = common::Uuid::v4().to_string();
    const Operation earlier = enqueue(sheet(), fresh);
    set_status(earlier, status);
    // The conversion to string_view compares the characters; comparing the const char* values
    // directly would compare addresses.
    const bool unsettled = std::string_view(status) != "accepted" && std::string_view(status) != "superseded";
    EXPECT_EQ(enqueue(sheet(), fresh).dependency,
              unsettled ? std::optional(earlier.operation_id) : std::nullopt)
        << status;
  }
}

TEST_F(Enqueue, NineKindsFallBackOnTheProjectsPendingOrBlockedOperation) {
  const Operation project = enqueue(journal::project_payload(db_, project_), project_);
  // A sheet (one of the nine) follows the project...
  EXPECT_EQ(enqueue(sheet(), entity).dependency, project.operation_id);
  // ...a chunk (one of the twelve others) does not.
  const auto bytes = file_bytes(10);
  const sync_protocol::geo::SourceFile file{common::Uuid::v4(), "a.pdf", sha256_of(bytes), "pdf"};
  EXPECT_EQ(enqueue(*sync_protocol::geo::cut_chunk(file, bytes, 0), common::Uuid::v4().to_string()).dependency,
            std::nullopt);
  set_status(project, "blocked");
  // The entity must be new here: under the first one, the sheet enqueued above would be found
  // before the project fallback is tried.
  EXPECT_EQ(enqueue(sheet(), common::Uuid::v4().to_string()).dependency, project.operation_id);
  // A project operation in conflict does not count for the fallback.
  set_status(project, "conflict");
  EXPECT_EQ(enqueue(sheet(), common::Uuid::v4().to_string()).dependency, std::nullopt);
}

// The dependency among rows of other entities, kinds and statuses laid
// between those of the entity: the newest unsettled one of the entity and
// kind, else (for the nine kinds) the project's newest pending or blocked one.
TEST_F(Enqueue, TheNewestUnsettledOperationAmongInterleavedOnes) {
  const std::string a = common::Uuid::v4().to_string();
  const std::string b = common::Uuid::v4().to_string();
  const Payload project = journal::project_payload(db_, project_);
  // Appends each row with a chosen status, without going through the look-ups under test. The
  // order of the calls is the order of the journal, which decides what counts as newest.
  const auto row = [&](const Payload& payload, const std::string& of, const std::string& status) {
    return append_raw(operation_of(payload, *common::Uuid::parse(of)), status).operation_id;
  };
  const Payload maintenance = sync_protocol::fiche_maintenance::FicheMaintenance{maintenance_document(), false};
  const common::Uuid a_pending = row(sheet(), a, "pending");
  row(sheet(), b, "pending");
  const common::Uuid project_blocked = row(project, project_, "blocked");
  row(sheet(), a, "accepted");
  const common::Uuid a_maintenance_quarantined = row(maintenance, a, "quarantined");
  row(sheet(), a, "superseded");
  const common::Uuid b_rejected = row(sheet(), b, "rejected");
  row(project, project_, "conflict");
  row(maintenance, b, "accepted");
  struct Case {
    const char* name;
    Payload payload;
    std::string entity;
    std::optional<common::Uuid> dependency;
  };
  // For the sheets of a, the superseded and accepted rows are passed over and the older pending
  // one is found. For maintenance of b, the only row is accepted, so the project decides: its
  // newest row is in conflict and the blocked one before it is taken.
  const Case cases[] = {
      {"settled rows after the unsettled one", sheet(), a, a_pending},
      {"a rejected one, newest of its entity", sheet(), b, b_rejected},
      {"the same entity under another kind", maintenance, a, a_maintenance_quarantined},
      {"none of its own: the project's blocked one, not its conflict", maintenance, b, project_blocked},
      {"a fresh entity of the nine kinds", sheet(), common::Uuid::v4().to_string(), project_blocked},
  };
  for (const Case& c : cases) {
    // Each case sees the same nine rows, whatever the order of the cases. ROLLBACK TO undoes the
    // enqueue but leaves the savepoint open, hence the RELEASE after it.
    db_.execute("SAVEPOINT lookup");
    EXPECT_EQ(enqueue(c.payload, c.entity).dependency, c.dependency) << c.name;
    db_.execute("ROLLBACK TO lookup");
    db_.execute("RELEASE lookup");
  }
}

// A save pays the same with thousands of operations of other entities
// waiting: its look-ups search the journal by entity and by project, and
// read no unsettled row of others.
TEST_F(Enqueue, TheLookUpsReadNoOperationOfOthers) {
  const common::Uuid own = enqueue(sheet(), entity).operation_id;
  std::int64_t waiting = 0;
  // The count is a total, not an addition: after wait(10), wait(2'000) appends 1,990 rows. One
  // transaction spares a commit for each row.
  const auto wait = [&](std::int64_t count) {
    sqlite::Transaction transaction(db_);
    for (; waiting < count; ++waiting) append_raw(operation_of(sheet()), waiting % 2 == 0 ? "pending" : "blocked");
    transaction.commit();
  };
  const auto steps_of_saves = [&] {
    const std::int64_t steps = vm_steps(db_, [&] {
      journal::enqueue_after(db_, project_, entity, sheet());
      journal::enqueue_after(db_, project_, common::Uuid::v4().to_string(), sheet());  // both find nothing
    });
    // Read outside the measured block, since listing the whole journal grows with it. The last row
    // is the save of the fresh entity, the one before it the save of the known entity.
    const auto all = operations();
    EXPECT_EQ(all.back().dependency, std::nullopt);
    return std::pair(steps, all[all.size() - 2].dependency);
  };
  wait(10);
  const auto [few, first_chain] = steps_of_saves();
  EXPECT_EQ(first_chain, own);
  wait(2'000);
  const auto [many, second_chain] = steps_of_saves();
  EXPECT_NE(second_chain, own);  // the newest one of the entity now, the save just above
  // Exact equality is required between 10 and 2,000 waiting rows: a look-up that visited even some
  // of them would add steps.
  EXPECT_EQ(many, few);
}

TEST_F(Enqueue, AnExplicitDependencyWinsButTheLookUpsStillRun) {
  const Operation first = enqueue(sheet(), entity);
  // This identifier belongs to no journalled operation, yet it is recorded as given.
  const common::Uuid chosen = common::Uuid::v4();
  EXPECT_EQ(enqueue(sheet(), entity, chosen).dependency, chosen);

  // The look-up's own fault still ends the call.
  db_.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
              "VALUES('not-a-uuid',?1,?2,'sheet','{}','pending','now')",
              entity, project_);
  EXPECT_EQ(error_of([&] { enqueue(sheet(), entity, chosen); }), invalid_error());
  (void)first;
}

TEST_F(Enqueue, IdentifiersThatAreNoUuidAreInvalidData) {
  EXPECT_EQ(error_of([&] { journal::enqueue_after(db_, "projet", entity, sheet()); }), invalid_error());
  EXPECT_EQ(error_of([&] { journal::enqueue_after(db_, project_, "fiche-1", sheet()); }), invalid_error());
  // This case comes last because the binding stays broken for every later enqueue in the test.
  db_.execute("UPDATE cloud_profile_binding SET organization_id='org'");
  EXPECT_EQ(error_of([&] { journal::enqueue_after(db_, project_, entity, sheet()); }), invalid_error());
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
  // Capital letters are accepted and come out in lower case, equal to the constant.
  EXPECT_EQ(journal::uuid("3F2A1B0C-9D8E-4F7A-8B6C-5D4E3F2A1B0C").to_string(), entity);
}

TEST_F(Enqueue, TheSizeLimitDependsOnTheKind) {
  const auto battery = battery_with;
  const auto result_sheet = sheet_with;
  struct Case {
    const char* name;
    Payload (*make)(const std::string&);
    std::size_t bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"an ordinary operation at the limit", result_sheet, journal::request_limit, true},
      {"one byte above it", result_sheet, journal::request_limit + 1, false},
      {"a battery test far above it", battery, 5'000'000, true},
  };
  for (const Case& c : cases) {
    const Operation operation = sized(c.make, c.bytes);
    // The operation is built beforehand and inserted directly, so the size tested is the size
    // written; enqueue_after would build its own.
    const auto error = error_of([&] { journal::insert_operation(db_, operation, std::nullopt); });
    EXPECT_EQ(error, c.accepted ? std::nullopt : std::optional(invalid_error())) << c.name;
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 2);
  // The cast makes length count bytes, whereas on text SQLite counts characters.
  EXPECT_EQ(scalar("SELECT max(length(CAST(request_json AS BLOB))) FROM sync_outbox"), 5'000'000);

  // The large limit itself, on the kind test alone (a 64 MiB record is slow to build).
  EXPECT_TRUE(journal::large_kind(battery("")));
  EXPECT_TRUE(journal::large_kind(sync_protocol::cahier_vt::CahierVt{}));
  EXPECT_FALSE(journal::large_kind(result_sheet("")));
  // The same payload type falls on either side of the limit according to its content: as built it
  // is ordinary, with a Start it is large.
  sync_protocol::cahier_collaboration::Received act;
  EXPECT_FALSE(journal::large_kind(act)) << "a reserve change";
  act.event.action.content = sync_protocol::cahier_collaboration::Start{};
  EXPECT_TRUE(journal::large_kind(act));
}

TEST_F(Enqueue, ARefusedPayloadOrADatabaseFaultWritesNothing) {
  EXPECT_EQ(error_of([&] { enqueue(sheet(" "), entity); }), invalid_error());
  // Without its table the base look-up fails in the database, which must be reported as a storage
  // error, distinct from the invalid data above.
  db_.execute("DROP TABLE sync_bases");
  EXPECT_EQ(error_of([&] { enqueue(sheet(), entity); }), storage_error());
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(Enqueue, TheJournalKeepsItsRows) {
  const Operation first = enqueue(sheet(), entity);
  // Returns the database's message, or an empty text when the statement succeeds. The empty result
  // expected last therefore means that status and receipt may still change, unlike the request.
  const auto failure = [&](const std::string& sql) {
    try {
      db_.execute(sql);
    } catch (const sqlite::Error& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_NE(failure("UPDATE sync_outbox SET request_json='{}'").find("Immutable sync operation"), std::string::npos);
  EXPECT_NE(failure("DELETE FROM sync_outbox").find("Retained history"), std::string::npos);
  EXPECT_EQ(failure("UPDATE sync_outbox SET status='accepted',receipt_json='{}'"), "");
  (void)first;
}

TEST(JournalValues, JsonAndDecodeAreStrictAndOneError) {
  const sync_protocol::TextMap fields{{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(journal::json(fields), R"({"a":"1","b":"2"})");
  EXPECT_EQ(journal::decode<sync_protocol::TextMap>(R"({"a":"1"})"), (sync_protocol::TextMap{{"a", "1"}}));
  // In turn: nothing, an unclosed object, a number where a text is required, and a valid object
  // followed by extra text.
  for (const char* text : {"", "{", R"({"a":1})", R"({"a":"1"} x)"})
    EXPECT_EQ(error_of([&] { journal::decode<sync_protocol::TextMap>(text); }), invalid_error()) << text;
  EXPECT_EQ(error_of([] { journal::decode<Operation>(R"({"schema":1})"); }), invalid_error());
  // Pins the length of the shared message, so a rewording that changes it fails here.
  EXPECT_EQ(journal::invalid().message().size(), 58u);
}

}  // namespace journal_test
