// The journal repairs after the server's answers: unused notebook start acts
// retired with every trace (and their dependants copied behind the first
// real dependency), refused start attempts closed by the accepted start,
// and the unsent operations of an entity relinked after a rejection.
#include "tests/business_sync/fixture.hpp"

#include "cahier_vt/cahier_vt.hpp"

#include "startup/database.hpp"
#include "tests/database/fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/geo.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace repairs_test {

using namespace business_sync_testing;
using sync_protocol::Operation;
using sync_protocol::Payload;
namespace cc = sync_protocol::cahier_collaboration;
namespace cv = sync_protocol::cahier_vt;

// The notebook that the act helpers use by default and that Activations inserts in its
// constructor, so a test that names no notebook works on a stored one.
const std::string notebook = "0f8fad5b-d9cb-469f-a165-70867728cafe";

// Title and update time are parameters because the closing of refused starts treats them
// differently: a different title makes another snapshot, a different update time does not.
cv::CahierVt snapshot(const std::string& title = "Poste de Lyon", const std::string& updated = "2024-03-01T08:00:00Z") {
  cv::CahierVt record;
  record.state = "preparation";
  record.header.title = title;
  record.updated_at = updated;
  return record;
}

// Wraps any action in an event with fixed author and time. `cahier` is dereferenced after parsing
// without a check, so it must be valid UUID text.
cc::Received act(cc::Action::Content content, const std::string& cahier = notebook) {
  cc::Received out;
  // A new id each time: two acts with the same content remain separate events, and journal_act
  // uses this id as the entity.
  out.event.id = common::Uuid::v4();
  out.event.cahier_id = *common::Uuid::parse(cahier);
  out.event.actor = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  out.event.actor_name = "Jean DUPONT";
  out.event.at = "2025-03-04T09:00:00Z";
  out.event.action.content = std::move(content);
  return out;
}
// The notebook state is captured inside the act itself, so a test changes what a start has seen by
// passing another snapshot, not by editing the stored notebook.
cc::Received start_act(const cv::CahierVt& captured = snapshot(), const std::string& cahier = notebook) {
  return act(cc::Start{cc::Boxed<cv::CahierVt>(captured)}, cahier);
}
// Serves wherever a test needs an act that is not a start.
cc::Received withdraw_act(const std::string& cahier = notebook) {
  return act(cc::Withdraw{common::Uuid::v4(), "Doublon"}, cahier);
}

// The helpers are public because the case tables call them through a reference from lambdas
// outside the class. The outbox row of an act and its local row are written by separate helpers,
// so a test can have one without the other.
class Activations : public Journal {
 public:
  // The database is a parameter so that a derived fixture can keep its journal on disk; by default
  // it lives in memory and ends with the test.
  explicit Activations(const std::string& database = ":memory:") : Journal(database) {
    bind();
    add_notebook(notebook);
  }
  void add_notebook(const std::string& id) {
    db_.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,'{}','t')", id,
                project_);
  }
  Operation journal_act(const cc::Received& received, const std::string& status = "pending",
                        std::optional<common::Uuid> dependency = std::nullopt) {
    // The entity of a journalled act is its event id. Rows in the bases and conflicts tables that
    // belong to the act are found by that id.
    Operation operation = operation_of(Payload{received}, received.event.id);
    operation.dependency = dependency;
    return append_raw(operation, status);
  }
  // Writes the act to the notebook's own table and nothing to the outbox. A non-zero `from_server`
  // marks it as received, which by itself is enough to keep a start.
  void local_act(const cc::Received& received, int from_server = 0) {
    db_.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,?5)",
                received.event.id.to_string(), project_, received.event.cahier_id.to_string(),
                common::to_text(received), from_server);
  }
  // A sheet is never a candidate for retirement by the start repair, so what happens to it comes
  // from its dependency alone. The dependency is set after operation_of and before the row is
  // written.
  Operation dependant(std::optional<common::Uuid> dependency, const std::string& status = "blocked") {
    Operation operation = operation_of(sheet());
    operation.dependency = dependency;
    return append_raw(operation, status);
  }
  // Table and column names are pasted into the SQL because they cannot be bound as parameters; the
  // id is bound.
  std::int64_t rows_of(const std::string& table, const std::string& column, const std::string& id) {
    return db_.query_int("SELECT count(*) FROM " + table + " WHERE " + column + "=?1", id);
  }
};

// The chain is `before`, then the start, then `behind`. Once the start has gone, a copy of
// `behind` must follow `before`, and no table may still mention the start.
TEST_F(Activations, AnUnusedStartLeavesWithEveryTraceAndItsDependantFollowsWhatItFollowed) {
  const Operation before = dependant(std::nullopt, "pending");
  const cc::Received start = start_act();
  // Rejected, although not accepted by the server, is one of the statuses in which an unused start
  // can still be retired.
  const Operation activation = journal_act(start, "rejected", before.operation_id);
  local_act(start);
  add_base(Payload{start}, start.event.id.to_string(), 1);
  const std::string id = activation.operation_id.to_string();
  db_.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,'{}','t')", id);
  db_.execute("INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES(?1,?2,'{}','x')", id,
              start.event.id.to_string());
  Operation behind = operation_of(sheet());
  behind.dependency = activation.operation_id;
  // Inserted by hand because the row needs a `base_json` of its own, a recognisable value that the
  // copy must carry over unchanged.
  db_.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at) "
      "VALUES(?1,?2,?3,'sheet',?4,'{\"kept\":1}','blocked','t')",
      behind.operation_id.to_string(), behind.entity_id.to_string(), project_, common::to_text(behind));

  // The notebook's table is cleared through the function passed in; the journal tables are the
  // repair's own work.
  journal::retire_unused_vt_starts(db_, cahier_vt::erase_local_act);

  for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
           {"sync_outbox", "operation_id"}, {"sync_receipt_history", "operation_id"}, {"sync_conflicts", "operation_id"}})
    EXPECT_EQ(rows_of(table, column, id), 0) << table;
  // The base is keyed by the entity, here the event id, while the three tables in the loop are
  // keyed by the operation id.
  EXPECT_EQ(rows_of("sync_bases", "entity_id", start.event.id.to_string()), 0);
  EXPECT_EQ(rows_of("cahier_vt_acts", "id", start.event.id.to_string()), 0);
  EXPECT_EQ(status_of(before), "pending");
  // The dependant is not edited in place: its row is superseded and a copy with a new operation id
  // takes over. The copy is pending where the original was blocked.
  EXPECT_EQ(status_of(behind), "superseded");
  const Operation copy = operations().back();
  EXPECT_NE(copy.operation_id, behind.operation_id);
  EXPECT_EQ(copy.dependency, before.operation_id);
  EXPECT_EQ(copy.payload, behind.payload);
  EXPECT_EQ(status_of(copy), "pending");
  EXPECT_EQ(*db_.query_optional_text("SELECT base_json FROM sync_outbox WHERE operation_id=?1",
                                     copy.operation_id.to_string()),
            R"({"kept":1})");
  // A second pass finds nothing to do.
  const auto rows = scalar("SELECT count(*) FROM sync_outbox");
  journal::retire_unused_vt_starts(db_, cahier_vt::erase_local_act);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), rows);
}

// Two independent reasons keep a start: some other act shows that the notebook is in use, or the
// start's own status rules it out. The last two cases arrange no use at all, so there the status
// has to be enough.
TEST_F(Activations, AStartIsKeptOnceItsNotebookIsUsedOrItsStatusIsSettled) {
  struct Case {
    const char* what;
    std::function<void(Activations&, const std::string&)> use;  // given the notebook
    // Both the status the start is given and the one it must still have after the repair.
    std::string status;
  };
  const std::vector<Case> cases = {
      {"a pending act of another type",
       [](Activations& t, const std::string& cahier) { t.journal_act(withdraw_act(cahier)); }, "pending"},
      {"a local act of another type",
       [](Activations& t, const std::string& cahier) { t.local_act(withdraw_act(cahier)); }, "pending"},
      {"a start received from the server",
       [](Activations& t, const std::string& cahier) { t.local_act(start_act(snapshot(), cahier), 1); }, "blocked"},
      {"another start accepted",
       [](Activations& t, const std::string& cahier) { t.journal_act(start_act(snapshot(), cahier), "accepted"); },
       "superseded"},
      {"the start in conflict", [](Activations&, const std::string&) {}, "conflict"},
      {"the start quarantined", [](Activations&, const std::string&) {}, "quarantined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one journal, and the repair looks at all of it each time. A notebook per
    // case prevents one case's acts from counting as use of another's.
    const std::string cahier = common::Uuid::v4().to_string();
    add_notebook(cahier);
    const Operation activation = journal_act(start_act(snapshot(), cahier), c.status);
    // Runs after the start is journalled, so the sign of use comes later in the journal than the
    // start it protects.
    c.use(*this, cahier);
    journal::retire_unused_vt_starts(db_, cahier_vt::erase_local_act);
    EXPECT_EQ(status_of(activation), c.status);
  }
}

// Two starts in a row are retired together, so replacing a dependency once is not enough: the
// second start leads to the first, and the first to nothing.
TEST_F(Activations, AChainOfRetiredStartsCollapsesToItsFirstRealDependency) {
  const Operation first = journal_act(start_act());
  const Operation second = journal_act(start_act(), "pending", first.operation_id);
  const Operation after_second = dependant(second.operation_id);
  const Operation after_that = dependant(after_second.operation_id);
  // The same dependency in another project is not this chain.
  const std::string other_project = add_project();
  // Points at the same retired start from another project. Its dependency is left dangling on
  // purpose, to show that the repair stays inside the start's project.
  Operation elsewhere = operation_of(sheet());
  elsewhere.project_id = *common::Uuid::parse(other_project);
  elsewhere.dependency = second.operation_id;
  append_raw(elsewhere, "blocked");

  journal::retire_unused_vt_starts(db_, cahier_vt::erase_local_act);

  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt_act'"), 0);
  const std::vector<Operation> rows = operations();
  // Five rows were written; two starts leave and two copies arrive, which makes five again. Rows 0
  // to 2 are the old dependants and `elsewhere`, rows 3 and 4 the copies in their original order.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(status_of(elsewhere), "blocked") << "left alone";
  EXPECT_EQ(rows[3].dependency, std::nullopt) << "the first start followed nothing";
  EXPECT_EQ(rows[3].payload, after_second.payload);
  // The copy must point at the other copy. Keeping the old id would tie it to a superseded row.
  EXPECT_EQ(rows[4].dependency, rows[3].operation_id) << "behind the copy of what it followed";
}

TEST_F(Activations, AnUnreadableStartStopsTheRepair) {
  // The JSON has just enough for the row to be recognised as a start, and lacks the rest of an
  // operation. The repair raises an error for it and does not skip it.
  db_.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
      "VALUES('x','e',?1,'cahier_vt_act','{\"payload\":{\"data\":{\"event\":{\"action\":{\"type\":\"start\"}}}}}',"
      "'pending','t')",
      project_);
  EXPECT_EQ(error_of([&] { journal::retire_unused_vt_starts(db_, cahier_vt::erase_local_act); }), invalid_error());
}

class ActivationsOnFile : public Activations {
 protected:
  ActivationsOnFile() : Activations(path()) {}
  // Static because it is called to build the base class argument, before any member of this
  // fixture exists.
  static std::string path() {
    // The folder is made on the first call and lives until the process ends, so the file outlasts
    // the connection and can be opened a second time.
    static const database_testing::TempFolder folder;
    return (folder.path() / "corvantile.sqlite").string();
  }
};

// Two starts are stored: one on the default notebook with no other act, one on a notebook with a
// local withdrawal. Opening the file must retire the first and keep the second.
TEST_F(ActivationsOnFile, EveryOpeningRetiresUnusedStarts) {
  const std::string used = "1e8fad5b-d9cb-469f-a165-70867728cafe";
  add_notebook(used);
  journal_act(start_act());
  const Operation kept = journal_act(start_act(snapshot(), used));
  local_act(withdraw_act(used));
  { const sqlite::Connection closed = std::move(db_); }
  // The block above has taken the connection and closed it, so this is a real reopening. The
  // repair is not called here; it has to run as part of the opening.
  db_ = startup::open_database(path());
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt_act'"), 1);
  EXPECT_EQ(status_of(kept), "pending");
}

TEST_F(Activations, AnAcceptedStartClosesTheRefusedAttemptsThatCapturedTheSameNotebook) {
  // The refusal code sits in the receipt, not in the status, so it is set in a second step. A
  // start is closed by its code and its captured snapshot together.
  const auto refused = [&](const cc::Received& received, const std::string& code) {
    const Operation operation = journal_act(received, "rejected");
    set_status(operation, "rejected", nlohmann::json{{"code", code}}.dump());
    return operation;
  };
  // Differs from the accepted start in its update time alone; the four attempts after it vary the
  // code, the notebook or the title.
  const Operation already = refused(start_act(snapshot("Poste de Lyon", "2025-01-01T00:00:00Z")), "vt_already_started");
  const Operation changed = refused(start_act(), "vt_snapshot_changed");
  const Operation other_code = refused(start_act(), "vt_forbidden");
  const Operation other_notebook =
      refused(start_act(snapshot(), "1e8fad5b-d9cb-469f-a165-70867728cafe"), "vt_already_started");
  const Operation different = refused(start_act(snapshot("Poste de Lille")), "vt_snapshot_changed");

  // Run first, while every attempt is still rejected, so that a repair which ignored the type of
  // the act would be noticed.
  journal::supersede_failed_vt_starts(db_, withdraw_act());
  EXPECT_EQ(status_of(already), "rejected") << "an act that is no start closes nothing";

  // The accepted start is passed as an act and has no outbox row; the comparison uses the notebook
  // and the snapshot that it carries.
  journal::supersede_failed_vt_starts(db_, start_act());
  EXPECT_EQ(status_of(already), "superseded") << "equal but for the update time";
  EXPECT_EQ(status_of(changed), "superseded");
  EXPECT_EQ(status_of(other_code), "rejected");
  EXPECT_EQ(status_of(other_notebook), "rejected");
  EXPECT_EQ(status_of(different), "rejected");
}

class Relink : public Journal {
 protected:
  Relink() { bind(); }
  // Each operation gets the same entity, whatever its payload. Passing a sheet therefore gives a
  // row that differs from the others by kind alone.
  Operation queued(std::optional<common::Uuid> dependency, const std::string& status = "blocked",
                   Payload payload = Payload{maintenance_settings_of()}) {
    Operation operation = operation_of(std::move(payload), entity_);
    operation.dependency = dependency;
    return append_raw(operation, status);
  }
  const common::Uuid entity_ = *common::Uuid::parse("3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c");
  // No outbox row has this id. A copy can take it over as its dependency without the repair
  // finding the operation itself.
  const common::Uuid earlier_ = common::Uuid::v4();  // Z, settled long ago
};

TEST_F(Relink, AChainBehindTheRejectedOperationFollowsWhatItFollowed) {
  add_base(Payload{maintenance_settings_of()}, entity_.to_string(), 9);
  // Read back as stored, so the copies' `base_json` can be compared as exact text.
  const std::string base = *db_.query_optional_text("SELECT state_json FROM sync_bases");
  const Operation rejected = queued(earlier_, "rejected");
  const Operation b = queued(rejected.operation_id);
  const Operation c = queued(b.operation_id);
  // Depends on the rejected operation directly, like `b`, so two branches start from the same
  // point and must both be moved.
  const Operation sibling = queued(rejected.operation_id, "pending");
  const Operation unrelated = queued(earlier_, "pending");
  // Same entity and same dependency as `sibling`; its kind is what keeps it out of the repair.
  const Operation other_kind = queued(rejected.operation_id, "pending", sheet());

  journal::relink_after_rejection(db_, rejected);

  for (const Operation& old : {b, c, sibling}) EXPECT_EQ(status_of(old), "superseded");
  for (const Operation& kept : {unrelated, other_kind}) EXPECT_EQ(status_of(kept), "pending");
  EXPECT_EQ(status_of(rejected), "rejected");
  const std::vector<Operation> rows = operations();
  // Six rows were queued and three copies added. The copies sit at 6 to 8 in the order of their
  // originals: `b`, `c`, `sibling`.
  ASSERT_EQ(rows.size(), 9u);
  const Operation &b2 = rows[6], &c2 = rows[7], &sibling2 = rows[8];
  EXPECT_EQ(b2.dependency, earlier_);
  // `c` followed `b`, not the rejected operation, so its copy follows the copy of `b`, and the
  // chain keeps its order.
  EXPECT_EQ(c2.dependency, b2.operation_id);
  EXPECT_EQ(sibling2.dependency, earlier_) << "two that depended on the rejected one both follow Z";
  for (const Operation& copy : {b2, c2, sibling2}) {
    EXPECT_EQ(status_of(copy), "pending");
    // The revision comes from the base added at the start of the test, so the copies build on the
    // latest known state.
    EXPECT_EQ(copy.base_revision, 9);
    EXPECT_EQ(*db_.query_optional_text("SELECT base_json FROM sync_outbox WHERE operation_id=?1",
                                       copy.operation_id.to_string()),
              base);
  }
  EXPECT_EQ(b2.payload, b.payload);
  EXPECT_EQ(b2.entity_id, entity_);
}

TEST_F(Relink, BehindRejectionsInARowTheCopyFollowsWhatTheFirstFollowed) {
  // Z <- A (rejected) <- B (rejected) <- C (blocked behind B), as one answer
  // leaves them when the service refuses every push of the entity.
  const Operation first = queued(earlier_, "rejected");
  const Operation second = queued(first.operation_id, "rejected");
  const Operation waiting = queued(second.operation_id);
  // The operation directly behind the first is itself rejected, not unsent, so there is nothing to
  // copy and the walk does not go on to the waiting one.
  journal::relink_after_rejection(db_, first);
  EXPECT_EQ(status_of(waiting), "blocked") << "not queued behind the first";
  // The second rejection followed the first. Its dependency cannot be used as it is, so the repair
  // steps back once more and ends at Z.
  journal::relink_after_rejection(db_, second);
  EXPECT_EQ(status_of(waiting), "superseded");
  const Operation copy = operations().back();
  EXPECT_EQ(copy.dependency, earlier_) << "a copy behind a rejected operation would wait for good";
  EXPECT_EQ(status_of(copy), "pending");
}

// "Before" is a matter of place in the journal: `rejected` and `later` are alike in kind, entity
// and status and differ only in which side of the accepted save they stand on.
TEST_F(Relink, AnAcceptedSaveRetiresTheRefusalsBeforeIt) {
  const Operation rejected = queued(std::nullopt, "rejected");
  const Operation quarantined = queued(std::nullopt, "quarantined");
  // Stands before the accepted save like the two that are retired, but is of another kind.
  const Operation other_kind = queued(std::nullopt, "rejected", sheet());
  const Operation accepted = queued(std::nullopt, "accepted");
  const Operation later = queued(std::nullopt, "rejected");
  journal::retire_refused_before(db_, accepted);
  for (const Operation& retired : {rejected, quarantined}) EXPECT_EQ(status_of(retired), "superseded");
  EXPECT_EQ(status_of(other_kind), "rejected");
  EXPECT_EQ(status_of(later), "rejected") << "a refusal after the accepted save still stands";
  EXPECT_EQ(status_of(accepted), "accepted");
}

TEST_F(Relink, WithoutDependencyOrBaseTheCopiesStartAfresh) {
  const Operation rejected = queued(std::nullopt, "rejected");
  queued(rejected.operation_id);
  journal::relink_after_rejection(db_, rejected);
  // The copy is the last row because the repair appends it.
  const Operation copy = operations().back();
  EXPECT_EQ(copy.dependency, std::nullopt) << "sendable at once";
  // No base is stored for the entity, so the copy starts from revision 0 and its `base_json` is
  // NULL, as the count below confirms.
  EXPECT_EQ(copy.base_revision, 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE status='pending' AND base_json IS NULL"), 1);

  // Nothing queued behind a rejection: nothing changes.
  const auto rows = scalar("SELECT count(*) FROM sync_outbox");
  // The argument is evaluated first and adds the rejected row. That row is the one extra in the
  // count: the repair itself writes none.
  journal::relink_after_rejection(db_, queued(earlier_, "rejected"));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), rows + 1);
}

TEST_F(Relink, AnUnreadableBaseOrARefusedCopyIsInvalidData) {
  const Operation rejected = queued(earlier_, "rejected");
  queued(rejected.operation_id);
  // A lone opening brace is no complete JSON. The base is read when a copy is made, which is why
  // an operation was queued behind the rejection first.
  db_.execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('maintenance_settings',?1,'{')",
              entity_.to_string());
  EXPECT_EQ(error_of([&] { journal::relink_after_rejection(db_, rejected); }), invalid_error());
  // A copy the payload check refuses (a sheet without a title).
  const Operation rejected_sheet = queued(earlier_, "rejected", sheet());
  // The unreadable base above belongs to another kind, so this error comes from the copy: a title
  // of one space fails the payload check. append_raw let the original in, but the copy has to
  // pass.
  queued(rejected_sheet.operation_id, "blocked", sheet(" "));
  EXPECT_EQ(error_of([&] { journal::relink_after_rejection(db_, rejected_sheet); }), invalid_error());
}

// ---- Documents, plans and files queued behind a refused start

class StartDependants : public Activations {
 public:
  // The cases build a fresh journal each and arrange it from outside.
  using Journal::add_project;
  using Journal::append_raw;
  using Journal::db_;
  using Journal::operation_of;
  using Journal::operations;
  using Journal::scalar;
  using Journal::status_of;

  // The default act is built anew at each call, so every refused start has its own event id and
  // entity.
  Operation refused_start(const std::string& code = "vt_snapshot_changed", std::optional<common::Uuid> dependency = {},
                          const cc::Received& received = start_act()) {
    const Operation start = journal_act(received, "rejected", dependency);
    // The receipt is put together as text, so `code` has to be a plain word that needs no JSON
    // escaping.
    set_status(start, "rejected", R"({"code":")" + code + R"("})");
    return start;
  }
  // Unlike the relink helper, it leaves the choice of entity to operation_of, so what ties the
  // rows together here is the dependency.
  Operation behind(Payload payload, std::optional<common::Uuid> dependency, const std::string& status = "pending") {
    Operation operation = operation_of(std::move(payload));
    operation.dependency = dependency;
    return append_raw(operation, status);
  }
  // A single version with three bytes of content, enough for a valid document payload.
  static Payload document() {
    return document_of({version_of("v1", "6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", file_bytes(3))});
  }
  // A sound shared plan of the project, with no object or source.
  Payload plan() const {
    nlohmann::json document = nlohmann::json::parse(
        R"({"schema":1,"siteId":null,"centre":"","name":"Situation","revision":1,"archived":false,"coverage":[],)"
        R"("warnings":[],"layers":["track"],"locked":[],"shared":true,"objects":[],"sources":[]})");
    // The two ids are filled in after parsing because the project is known only once the journal
    // exists; this is also why plan() is a member while its two neighbours are static.
    document["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    document["projectId"] = project_;
    return Payload{sync_protocol::geo::GeoPlan{std::move(document)}};
  }
  static Payload file_chunk() {
    // Three bytes fit in one chunk, so the front of the cut is the whole file.
    const std::vector<std::uint8_t> bytes = file_bytes(3);
    const sync_protocol::geo::SourceFile file{*common::Uuid::parse("6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "plan.pdf",
                                              sha256_of(bytes), "pdf"};
    return Payload{sync_protocol::geo::cut_source(file, bytes).front()};
  }
};

// A journal of its own for each case of a table.
struct Fresh final : StartDependants {
  // The test class has this method as pure virtual, so a body is needed to create the object by
  // hand. googletest does not run such an object: its whole setup has to come from constructors.
  void TestBody() override {}
};

TEST_F(StartDependants, ADocumentPlanOrFileBehindARefusedStartFollowsWhatTheStartFollowedAndItsFollowersComeAlong) {
  // Each alone in a journal of its own: the only unsent row that can be freed.
  const std::vector<std::pair<const char*, std::function<Payload(const StartDependants&)>>> freed = {
      {"a document", [](const StartDependants&) { return document(); }},
      {"a plan", [](const StartDependants& t) { return t.plan(); }},
      {"a file chunk", [](const StartDependants&) { return file_chunk(); }}};
  for (const auto& [what, payload_of] : freed) {
    // With a dependency the copy must take over the start's own; without one it must end up with
    // none and be free to go.
    for (const bool with_dependency : {true, false}) {
      SCOPED_TRACE(std::string(what) + (with_dependency ? ", the start behind another" : ", the start first"));
      Fresh t;
      // An accepted operation, so what the freed copy follows is already settled.
      const Operation earlier = t.dependant(std::nullopt, "accepted");
      const std::optional<common::Uuid> start_dependency =
          with_dependency ? std::optional(earlier.operation_id) : std::nullopt;
      const Operation start = t.refused_start("vt_snapshot_changed", start_dependency);
      const Operation freed_operation = t.behind(payload_of(t), start.operation_id);
      // A sheet directly behind a refused start stays put, as the next test shows. This one moves
      // because what it follows is copied, and it would otherwise point at a superseded row.
      const Operation after = t.behind(sheet(), freed_operation.operation_id, "blocked");
      const std::size_t rows = static_cast<std::size_t>(t.scalar("SELECT count(*) FROM sync_outbox"));

      // The number returned counts the copies: the freed operation and its follower. The journal
      // goes from four rows to six.
      EXPECT_EQ(journal::repair_document_activation_dependencies(t.db_), 2u);

      const std::vector<Operation> all = t.operations();
      ASSERT_EQ(all.size(), rows + 2);
      EXPECT_EQ(all[rows].payload, freed_operation.payload);
      // Compares two optionals, so the same line covers both rounds: the earlier operation's id or
      // no dependency.
      EXPECT_EQ(all[rows].dependency, start_dependency);
      EXPECT_EQ(all[rows + 1].payload, after.payload);
      EXPECT_EQ(all[rows + 1].dependency, all[rows].operation_id);
      EXPECT_EQ(t.status_of(freed_operation), "superseded");
      EXPECT_EQ(t.status_of(after), "superseded");
      EXPECT_EQ(t.status_of(start), "rejected");
      // The originals are now superseded and the copies no longer lead to the start, so a second
      // run finds nothing.
      EXPECT_EQ(journal::repair_document_activation_dependencies(t.db_), 0u);
    }
  }
}

TEST_F(StartDependants, WhatCanStillBeAcceptedOrIsNotADocumentStaysWhereItIs) {
  // Each case changes one condition of the repair: the payload kind, the refusal code, the start's
  // status, the act's type or the project. The lambda returns the operation that must not move.
  const std::vector<std::pair<const char*, std::function<Operation(StartDependants&)>>> cases = {
      {"a sheet behind the refused start",
       [](StartDependants& t) { return t.behind(sheet(), t.refused_start().operation_id); }},
      {"another refusal code",
       [](StartDependants& t) { return t.behind(document(), t.refused_start("vt_closed").operation_id); }},
      {"a start still pending",
       [](StartDependants& t) { return t.behind(document(), t.journal_act(start_act()).operation_id); }},
      {"a refused act that is no start",
       [](StartDependants& t) {
         // The code is one that belongs to refused starts, but the act is a withdrawal, so the
         // code alone must not free the document.
         return t.behind(document(), t.refused_start("vt_already_started", {}, withdraw_act()).operation_id);
       }},
      {"a refused start of another project",
       [](StartDependants& t) {
         const Operation start = t.refused_start("vt_already_started");
         Operation document_operation = t.operation_of(document());
         // The dependency is real and the start is refused, but they lie in different projects, so
         // the link is not followed.
         document_operation.project_id = *common::Uuid::parse(t.add_project());
         document_operation.dependency = start.operation_id;
         return t.append_raw(document_operation);
       }},
  };
  for (const auto& [what, arrange] : cases) {
    SCOPED_TRACE(what);
    Fresh t;
    const Operation waiting = arrange(t);
    const auto rows = t.scalar("SELECT count(*) FROM sync_outbox");
    EXPECT_EQ(journal::repair_document_activation_dependencies(t.db_), 0u);
    // The returned zero could hide a change, so the status and the number of rows are checked as
    // well.
    EXPECT_EQ(t.status_of(waiting), "pending");
    EXPECT_EQ(t.scalar("SELECT count(*) FROM sync_outbox"), rows);
  }
}

}  // namespace repairs_test

namespace repairs_test {

// The program's side of outside/check_repairs.py, skipped unless it names a
// folder in CORVANTILE_REPAIRS_DIR: a bound database with an unused start
// act A behind P, its receipt, conflict, base and local act, and B behind
// A, copied to before.sqlite, then repaired.
std::string repairs_database() {
  const char* folder = std::getenv("CORVANTILE_REPAIRS_DIR");
  // Without the variable the fixture still has to be constructed before the test can skip itself,
  // so it falls back to memory and leaves no file behind.
  return folder == nullptr ? ":memory:" : (std::filesystem::path(folder) / "activations.sqlite").string();
}

class RepairsOutside : public Activations {
 protected:
  RepairsOutside() : Activations(repairs_database()) {}
};

TEST_F(RepairsOutside, RetiresTheUnusedStart) {
  const char* folder = std::getenv("CORVANTILE_REPAIRS_DIR");
  // The macro returns from the test body, so nothing below runs with a null folder.
  if (folder == nullptr) GTEST_SKIP() << "run by check_repairs.py";
  // P is pending and has no dependency: it is what the copy of B has to follow after the repair.
  const Operation p = dependant(std::nullopt, "pending");
  const cc::Received start = start_act();
  const Operation a = journal_act(start, "rejected", p.operation_id);
  local_act(start);
  add_base(Payload{start}, start.event.id.to_string(), 1);
  db_.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,'t')",
              a.operation_id.to_string(), R"({"code":"vt_forbidden"})");
  db_.execute("INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES(?1,?2,'{}','x')",
              a.operation_id.to_string(), start.event.id.to_string());
  dependant(a.operation_id);
  // Must come before the repair, since it is the record of the earlier state. VACUUM INTO writes a
  // complete copy of the database to a new file, and SQLite refuses a target that already has
  // content.
  db_.execute("VACUUM INTO '" + (std::filesystem::path(folder) / "before.sqlite").string() + "'");
  // Nothing is asserted after this: the repaired journal stays in activations.sqlite, beside the
  // copy, for the outside check to compare.
  journal::retire_unused_vt_starts(db_, cahier_vt::erase_local_act);
}

}  // namespace repairs_test
