// The builders of sheet, cable and mission records: the entity each travels
// under, which earlier operations they retire, the open conflicts a
// deletion clears, the work sheet's scan journalled as chunks before it, and
// what an unbound workstation and every fault leave behind.
#include "tests/business_sync/fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <set>

namespace records_test {

using namespace business_sync_testing;
using nlohmann::json;
using sync_protocol::Operation;

// Parsed from text, so a field that the record type cannot read would fail here and not in a test.
// The author must be a UUID: putting the display name "Alice" there is what the refusal test
// relies on.
sync_protocol::mission::MissionSaisie entry() {
  return common::from_text<sync_protocol::mission::MissionSaisie>(
      R"({"missionId":"0f8fad5b-d9cb-469f-a165-70867728950e","cahierId":"9a4e2f6c-0000-4000-8000-000000000001",)"
      R"("author":"22222222-2222-4222-8222-222222222222","authorName":"Alice",)"
      R"("fiche":{"id":"F1","kind":"unit","template":1,"templateTitle":"T","identification":"I"},)"
      R"("updatedAt":"2025-03-04T09:00:00Z"})");
}

// The entity is passed to the builder separately and matches no id inside entry(), so a row found
// under it got it from this argument.
const std::string entry_entity = "4e5f6a7b-8c9d-4e0f-a1b2-c3d4e5f6a7b8";

// Adds to the journal fixture a way to plant past operations and to count rows. The cable type and
// work sheet fixtures below build on it.
class RecordBuilders : public Journal {
 protected:
  // An earlier operation of `payload` under `entity` left in `status`.
  Operation earlier(sync_protocol::Payload payload, const std::string& entity, const std::string& status) {
    // Writes the row directly, not through a builder under test, so it can hold a status that a
    // builder would not give. The parse result is dereferenced unchecked: `entity` must be valid
    // UUID text.
    return append_raw(operation_of(std::move(payload), *common::Uuid::parse(entity)), status);
  }
  // The condition is pasted into the SQL as it stands; "1" is true for each row and so counts the
  // whole outbox.
  std::int64_t count(const std::string& where) {
    return scalar("SELECT count(*) FROM sync_outbox WHERE " + where);
  }
};

// Retiring a rejected operation does not depend on the binding, but journalling the new one does.
// The same call is therefore made twice, before and after bind().
TEST_F(RecordBuilders, AMissionEntryRetiresItsRejectedOperationsEvenUnbound) {
  const Operation rejected = earlier(entry(), entry_entity, "rejected");
  const Operation conflict = earlier(entry(), entry_entity, "conflict");
  // Same entity and status as the first row but another kind, which shows that the entity alone
  // does not select what is retired.
  const Operation other_kind = earlier(sheet(), entry_entity, "rejected");
  journal::mission_saisie(db_, project_, entry_entity, entry());
  EXPECT_EQ(status_of(rejected), "superseded");
  EXPECT_EQ(count("1"), 3) << "not bound: nothing journalled";

  // The unbound call has already superseded this row. It goes back to rejected so that the bound
  // call has something to retire again.
  set_status(rejected, "rejected");
  bind();
  journal::mission_saisie(db_, project_, entry_entity, entry());
  EXPECT_EQ(status_of(rejected), "superseded");
  EXPECT_EQ(status_of(conflict), "conflict") << "an entry has no deletion";
  EXPECT_EQ(status_of(other_kind), "rejected");
  const Operation journalled = operations().back();
  EXPECT_EQ(journalled.payload, sync_protocol::Payload(entry()));
  EXPECT_EQ(journalled.entity_id.to_string(), entry_entity);
  // The conflict is the second of the three rows planted. The newer rejected row of the other kind
  // is passed over, so the dependency is chosen by kind as well as by entity.
  EXPECT_EQ(journalled.dependency, conflict.operation_id) << "the default rule: its own unsettled operation";
}

// Two separate refusals: a payload whose author is no UUID, and a sound payload under an entity id
// that is no UUID.
TEST_F(RecordBuilders, AMissionEntryTheCheckRefusesWritesNothing) {
  bind();
  auto bad = entry();
  bad.author = "Alice";
  // Stays open until after the count, so the zero below comes from the builders writing nothing
  // and not from this transaction being undone.
  sqlite::Transaction transaction(db_);
  EXPECT_EQ(error_of([&] { journal::mission_saisie(db_, project_, entry_entity, bad); }), invalid_error());
  EXPECT_EQ(error_of([&] { journal::mission_saisie(db_, project_, "entry-1", entry()); }), invalid_error());
  EXPECT_EQ(count("1"), 0);
}

namespace bt = sync_protocol::battery_test;
namespace fm = sync_protocol::fiche_maintenance;
namespace ft = sync_protocol::fiche_travail;
namespace fvc = sync_protocol::fiche_vie_cable;

// Shared by the four marked kinds. Their rows differ by kind alone, which is what makes the tests
// sensitive to a query that forgets to filter on it.
const std::string record_entity = "6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d";

// One builder of a kind with a deletion mark: a live record and its deletion.
struct MarkedKind {
  const char* kind;
  // What a save must journal: the save test compares the new operation's payload with this value,
  // so it has to equal the record that `build` passes for false.
  sync_protocol::Payload live;
  std::function<void(sqlite::Connection&, const std::string&, bool)> build;  // project, deleted
};

// A deletion takes two forms here. Battery tests and work sheets are built with a null document
// and the mark set, while maintenance and cable sheets derive theirs from the live record through
// tombstone(). Adding a kind here puts it through both the unbound test and the save and deletion
// test.
std::vector<MarkedKind> marked_kinds() {
  return {
      {"battery_test", bt::BatteryTest{battery_document(), false},
       [](sqlite::Connection& db, const std::string& project, bool deleted) {
         journal::battery_test(db, project, record_entity,
                               deleted ? bt::BatteryTest{nullptr, true} : bt::BatteryTest{battery_document(), false});
       }},
      {"fiche_maintenance", fm::FicheMaintenance{maintenance_document(), false},
       [](sqlite::Connection& db, const std::string& project, bool deleted) {
         const fm::FicheMaintenance live{maintenance_document(), false};
         journal::fiche_maintenance(db, project, record_entity, deleted ? live.tombstone() : live);
       }},
      {"fiche_vie_cable", cable_sheet(),
       [](sqlite::Connection& db, const std::string& project, bool deleted) {
         journal::fiche_vie_cable(db, project, record_entity, deleted ? cable_sheet().tombstone() : cable_sheet());
       }},
      {"fiche_travail", ft::FicheTravail{work_sheet_document(), false},
       [](sqlite::Connection& db, const std::string& project, bool deleted) {
         journal::fiche_travail(db, project, record_entity,
                                deleted ? ft::FicheTravail{nullptr, true} : ft::FicheTravail{work_sheet_document(), false});
       }},
  };
}

// Without a binding neither saves nor deletions add a row or retire one. This differs from mission
// entries, which retire their rejected operations even then.
TEST_F(RecordBuilders, AnUnboundWorkstationLeavesTheJournalUntouched) {
  // Of the first kind in the table and under the shared entity, so a bound save would supersede
  // it.
  const Operation rejected = earlier(bt::BatteryTest{battery_document(), false}, record_entity, "rejected");
  for (const MarkedKind& k : marked_kinds()) {
    k.build(db_, project_, false);
    k.build(db_, project_, true);
  }
  // The project text is no UUID, yet no error is expected: unbound, the settings builders return
  // without refusing it. Once bound, cable_settings answers such an id with the invalid data
  // error.
  journal::maintenance_settings(db_, "not a project", maintenance_settings_of());
  journal::cable_settings(db_, "not a project", cable_settings_of());
  // Gives the project a base row, so that a missing base is not what keeps cable_type silent.
  db_.execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project',?1,'{}')", project_);
  journal::cable_type(db_, cable_type_of("t-1"));
  // The one row is the rejected operation planted at the start.
  EXPECT_EQ(count("1"), 1);
  EXPECT_EQ(status_of(rejected), "rejected");
}

TEST_F(RecordBuilders, ASaveRetiresRejectedOperationsADeletionAlsoConflictsAndTheirOpenRows) {
  bind();
  for (const MarkedKind& k : marked_kinds()) {
    SCOPED_TRACE(k.kind);
    // The rounds share one database and one entity. Clearing the conflicts and superseding old
    // operations keeps an earlier kind's rows out of this round's counts and dependencies.
    db_.execute("DELETE FROM sync_conflicts");
    db_.execute("UPDATE sync_outbox SET status='superseded'");
    const Operation rejected = earlier(k.live, record_entity, "rejected");
    const Operation conflict = earlier(k.live, record_entity, "conflict");
    const Operation other_kind = earlier(sheet(), record_entity, "rejected");
    // A null `resolved_by` is stored as SQL NULL and stands for an open conflict; a name makes it
    // a resolved one.
    const auto conflict_row = [&](const Operation& operation, const char* resolved_by) {
      db_.execute(
          "INSERT INTO sync_conflicts(operation_id,entity_id,local_json,resolved_by,reason) VALUES(?1,?2,?3,?4,'r')",
          operation.operation_id.to_string(), record_entity, common::to_text(operation),
          resolved_by == nullptr ? std::nullopt : std::optional<std::string>(resolved_by));
    };
    // Three rows, one for each outcome: open and of this kind, which a deletion clears; resolved;
    // and open but of another kind. The last two must survive.
    conflict_row(conflict, nullptr);
    conflict_row(rejected, "u-1");
    conflict_row(other_kind, nullptr);

    // A save retires the rejected operation, leaves the conflict and its row alone, and queues
    // itself behind that conflict.
    k.build(db_, project_, false);
    EXPECT_EQ(status_of(rejected), "superseded");
    EXPECT_EQ(status_of(conflict), "conflict");
    EXPECT_EQ(scalar("SELECT count(*) FROM sync_conflicts"), 3);
    EXPECT_EQ(operations().back().payload, k.live);
    EXPECT_EQ(operations().back().dependency, conflict.operation_id);

    // Kept because this save depends on the conflict: once the deletion retires the conflict, the
    // save has to be retired too or it would wait on a superseded operation.
    const Operation live = operations().back();
    k.build(db_, project_, true);
    EXPECT_EQ(status_of(conflict), "superseded");
    EXPECT_EQ(status_of(live), "superseded") << "the save waiting on the retired conflict goes with it";
    EXPECT_EQ(status_of(other_kind), "rejected");
    EXPECT_EQ(*db_.query_optional_text("SELECT group_concat(operation_id) FROM sync_conflicts ORDER BY operation_id"),
              std::min(rejected.operation_id.to_string(), other_kind.operation_id.to_string()) + "," +
                  std::max(rejected.operation_id.to_string(), other_kind.operation_id.to_string()))
        << "the open conflict of the kind is cleared, the resolved one and the other kind's stay";
    const Operation deletion = operations().back();
    // The kind is compared and not the payload, because MarkedKind holds no deleted form to
    // compare with.
    EXPECT_EQ(deletion.payload.kind(), k.kind);
    EXPECT_EQ(deletion.entity_id.to_string(), record_entity);
    // By now the rejected, conflicting and live operations of this kind are all superseded, so
    // nothing unsettled is left to wait for.
    EXPECT_EQ(deletion.dependency, std::nullopt) << "the deletion goes alone";
    // The save has been superseded as well, which leaves the deletion as the single pending row of
    // the kind.
    EXPECT_EQ(count("kind='" + std::string(k.kind) + "' AND status='pending'"), 1);
  }
}

TEST_F(RecordBuilders, SettingsTravelUnderTheProjectXoredWithTheirName) {
  // XOR with sixteen zero bytes gives the name itself: 6d 61 69 6e is "main", and the whole value
  // spells "maintenance-sett". Names are cut at sixteen bytes and no version bits are forced into
  // the result.
  const common::Uuid nil;
  EXPECT_EQ(journal::maintenance_settings_entity(nil).to_string(), "6d61696e-7465-6e61-6e63-652d73657474");
  EXPECT_EQ(journal::cable_settings_entity(nil).to_string(), "6361626c-652d-7365-7474-696e67732d76");
  const common::Uuid project = *common::Uuid::parse(project_);
  const common::Uuid maintenance = journal::maintenance_settings_entity(project);
  const common::Uuid cable = journal::cable_settings_entity(project);
  for (std::size_t i = 0; i < 16; ++i) {
    // XOR with the project a second time takes it out again and leaves the byte of the name,
    // whatever the project id is.
    EXPECT_EQ(maintenance.bytes()[i] ^ project.bytes()[i], "maintenance-sett"[i]);
    EXPECT_EQ(cable.bytes()[i] ^ project.bytes()[i], "cable-settings-v"[i]);
  }

  bind();
  // One settings kind starts from a rejected operation and the other from a conflict, so a single
  // pair of calls covers both rules.
  const Operation rejected = earlier(maintenance_settings_of(), maintenance.to_string(), "rejected");
  const Operation conflict = earlier(cable_settings_of(), cable.to_string(), "conflict");
  journal::maintenance_settings(db_, project_, maintenance_settings_of());
  journal::cable_settings(db_, project_, cable_settings_of());
  const auto all = operations();
  // Two planted rows followed by one for each builder call; indexes 2 and 3 below are the new ones
  // in call order.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(status_of(rejected), "superseded");
  EXPECT_EQ(status_of(conflict), "conflict") << "settings never retire a conflict";
  EXPECT_EQ(all[2].entity_id, maintenance);
  EXPECT_EQ(all[2].payload, sync_protocol::Payload(maintenance_settings_of()));
  EXPECT_EQ(all[3].entity_id, cable);
  EXPECT_EQ(all[3].dependency, conflict.operation_id);

  EXPECT_EQ(error_of([&] { journal::cable_settings(db_, "projet-1", cable_settings_of()); }), invalid_error());
  auto refused = cable_settings_of();
  // A station of 121 characters is enough for the check to refuse the settings.
  refused.station = std::string(121, 'x');
  EXPECT_EQ(error_of([&] { journal::cable_settings(db_, project_, refused); }), invalid_error());
  // Still the four rows from before: neither refused call left anything.
  EXPECT_EQ(count("1"), 4);
}

class CableTypes : public RecordBuilders {
 protected:
  // The three projects each get a base and a grant, so being archived is the one thing that sets
  // the third apart when a cable type is sent out.
  CableTypes() {
    bind();
    second_ = add_project();
    const std::string archived = add_project("archived");  // journalled but not synchronised
    for (const std::string& id : {project_, second_, archived}) {
      add_base(journal::project_payload(db_, id), id, 1, id);
      grant(id);
    }
  }
  // The entity is computed from the project and the type together, so tests have to ask for it
  // project by project.
  std::string entity_in(const std::string& project, const std::string& type) {
    return fvc::type_entity(*common::Uuid::parse(project), type).to_string();
  }
  std::string second_;
};

TEST_F(CableTypes, OnceInEverySynchronisedProjectUnderItsEntityThere) {
  journal::cable_type(db_, cable_type_of("t-1"));
  auto all = operations();
  ASSERT_EQ(all.size(), 2u);
  // Two operations and a set of two projects together prove one operation per project, without
  // relying on the order in which projects are visited.
  std::set<std::string> entities;
  for (const Operation& operation : all) {
    EXPECT_EQ(operation.entity_id.to_string(), entity_in(operation.project_id.to_string(), "t-1"));
    EXPECT_EQ(operation.payload, sync_protocol::Payload(cable_type_of("t-1")));
    entities.insert(operation.project_id.to_string());
  }
  EXPECT_EQ(entities, (std::set<std::string>{project_, second_}));

  // The leading space makes the check fail. cable_type then journals nothing and raises no error,
  // unlike the builders above that take a single project.
  auto padded = cable_type_of(" t-2");
  journal::cable_type(db_, padded);  // fails its check: nowhere
  EXPECT_EQ(count("1"), 2);
  // With no base left, no project counts as synchronised, so even a sound type goes nowhere.
  db_.execute("DELETE FROM sync_bases");
  journal::cable_type(db_, cable_type_of("t-3"));
  EXPECT_EQ(count("1"), 2) << "no synchronised project";
}

TEST_F(CableTypes, NeverRevivedWhereDeletedCentrallyAndDeletedOnlyWhereKnown) {
  auto deleted = cable_type_of("t-1");
  deleted.deleted = true;
  // The first project's base says the type is deleted, while the second project has no base for
  // it. Saving the type must therefore reach the second project alone.
  add_base(deleted, entity_in(project_, "t-1"), 4);
  journal::cable_type(db_, cable_type_of("t-1"));
  auto all = operations();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].project_id.to_string(), second_);

  // A deletion where the type has only a retired operation journals nothing there.
  set_status(all[0], "superseded");
  // The first project's base is already a deletion and the second has just a superseded operation,
  // so neither needs one.
  journal::cable_type(db_, deleted);
  EXPECT_EQ(count("1"), 1);
  // Where it has an operation in conflict, that operation is retired and the deletion journalled.
  set_status(all[0], "conflict");
  journal::cable_type(db_, deleted);
  all = operations();
  // The added row belongs to the second project; the first still gets none.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(status_of(all[0]), "superseded");
  EXPECT_EQ(all[1].payload, sync_protocol::Payload(deleted));
  EXPECT_EQ(all[1].entity_id.to_string(), entity_in(second_, "t-1"));
  // The variant for one named project does report an id that is no UUID.
  EXPECT_EQ(error_of([&] { journal::cable_type_for(db_, "projet-1", cable_type_of("t-1")); }), invalid_error());
}

class WorkSheets : public RecordBuilders {
 protected:
  WorkSheets() { bind(); }
  // Stores the bytes as a source and returns a sheet that names it with their digest. The two
  // agree at this point; a test that wants a mismatch alters the stored row afterwards.
  ft::FicheTravail with_scan(const std::vector<std::uint8_t>& bytes, std::string* source = nullptr) {
    const std::string id = add_source(bytes, "fiche signée.pdf", "pdf");
    if (source != nullptr) *source = id;
    return {work_sheet_document(id, sha256_of(bytes)), false};
  }
  // Kind and chunk index of each operation from `from`, and whether each follows the one before.
  std::vector<std::string> shape(std::size_t from = 0) {
    std::vector<std::string> out;
    const auto all = operations();
    for (std::size_t i = from; i < all.size(); ++i) {
      std::string line(all[i].payload.kind());
      if (const auto* chunk = all[i].payload.get_if<sync_protocol::geo::GeoSource>())
        line += " " + std::to_string(chunk->index);
      // Compares with the row before even when that row lies outside the requested range, so the
      // first line of shape(5) can say "after previous" and mean row 4.
      if (i > 0 && all[i].dependency == all[i - 1].operation_id) line += " after previous";
      out.push_back(line);
    }
    return out;
  }
  // Plants the project's own operation, which the first chunk of a scan is expected to follow
  // while it is unsent.
  Operation project_operation(const std::string& status = "pending") {
    return append_raw(operation_of(journal::project_payload(db_, project_), *common::Uuid::parse(project_)),
                      status);
  }
};

using Shape = std::vector<std::string>;

TEST_F(WorkSheets, WithoutAScanOneOperation) {
  journal::fiche_travail(db_, project_, record_entity, {work_sheet_document(), false});
  EXPECT_EQ(shape(), (Shape{"fiche_travail"}));
  EXPECT_EQ(operations()[0].dependency, std::nullopt);
}

TEST_F(WorkSheets, TheScansChunksFirstEachAfterTheOneBefore) {
  const Operation project = project_operation("blocked");
  append_raw(operation_of(sheet()));  // another kind: not where the chain starts
  std::string source;
  // 262'145 is one byte more than a chunk holds, so the scan is cut in two and the second chunk
  // has a single byte.
  journal::fiche_travail(db_, project_, record_entity, with_scan(file_bytes(262'145), &source));
  // Rows 0 and 1 are the project and the unrelated sheet. Chunk 0 does not follow row 1, hence no
  // "after previous"; its link to row 0 is checked just below.
  EXPECT_EQ(shape(2), (Shape{"geo_source 0", "geo_source 1 after previous", "fiche_travail after previous"}));
  const auto all = operations();
  EXPECT_EQ(all[2].dependency, project.operation_id);
  const auto* last = all[3].payload.get_if<sync_protocol::geo::GeoSource>();
  ASSERT_NE(last, nullptr);
  // Each chunk states the size of the whole file. Its own share is the one byte, which takes four
  // characters once encoded in `data`.
  EXPECT_EQ(last->size, 262'145u);
  EXPECT_EQ(last->data.size(), 4u);
  EXPECT_EQ(last->name, "fiche signée.pdf");
  EXPECT_EQ(all[3].entity_id, sync_protocol::geo::GeoSource::entity_of(*common::Uuid::parse(source), 1));

  // Exactly one chunk's worth: one chunk.
  journal::fiche_travail(db_, project_, "7a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d", with_scan(file_bytes(262'144, 3)));
  // Row 5 is the new scan's chunk and follows row 4, the first work sheet, which is still unsent.
  EXPECT_EQ(shape(5), (Shape{"geo_source 0 after previous", "fiche_travail after previous"}));
}

TEST_F(WorkSheets, ChunksAlreadyPresentAreNotSentAgain) {
  std::string source;
  // 2 * 262'144 + 10 bytes make chunks 0, 1 and 2, the last with ten bytes; with the sheet that is
  // four rows.
  const auto sheet_record = with_scan(file_bytes(2 * 262'144 + 10), &source);
  journal::fiche_travail(db_, project_, record_entity, sheet_record);
  auto all = operations();
  ASSERT_EQ(all.size(), 4u);
  // One status per chunk: accepted and rejected ones count as present, a superseded one does not.
  // The second save therefore sends chunk 2 again and skips 0 and 1.
  set_status(all[0], "accepted");
  set_status(all[1], "rejected");
  set_status(all[2], "superseded");
  set_status(all[3], "accepted");
  const Operation project = project_operation();
  journal::fiche_travail(db_, project_, record_entity, sheet_record);
  EXPECT_EQ(shape(5), (Shape{"geo_source 2 after previous", "fiche_travail after previous"}));
  EXPECT_EQ(operations()[5].dependency, project.operation_id);

  // An empty scan has no chunk: the sheet follows the newest unsent project, chunk or work sheet.
  journal::fiche_travail(db_, project_, "7a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d", with_scan({}));
  EXPECT_EQ(shape(7), (Shape{"fiche_travail after previous"}));
}

TEST_F(WorkSheets, AScanThatDoesNotMatchItsDigestOrIsMissingWritesNothing) {
  std::string source;
  const auto tampered = with_scan(file_bytes(300'000), &source);
  // A single zero byte replaces the 300'000 stored ones while the sheet keeps the old digest.
  db_.execute("UPDATE geo_sources SET bytes=x'00' WHERE id=?1", source);
  const ft::FicheTravail elsewhere{work_sheet_document("5f0c1a8e-3b7d-4c2a-9e61-0d4b2f8a7c13", sha256_of({})), false};
  auto refused = with_scan(file_bytes(10));
  // The scan itself is sound, so the refusal comes from the date, at a point where the chunks have
  // already been journalled.
  refused.doc["date"] = "demain";
  // A successful save would supersede this row. Finding it still rejected at the end shows that
  // retirements are undone along with the chunks.
  const Operation rejected = earlier(refused, record_entity, "rejected");
  struct Case {
    const char* what;
    ft::FicheTravail sheet;
    domain::AppError error;
  };
  const Case cases[] = {
      {"bytes that no longer match", tampered, invalid_error()},
      {"no stored scan", elsewhere, storage_error()},
      {"a sheet its check refuses, after its chunks", refused, invalid_error()},
  };
  for (const Case& c : cases) {
    // One transaction per case, never committed, so the final counts see nothing that a case wrote
    // before its error.
    sqlite::Transaction transaction(db_);
    EXPECT_EQ(error_of([&] { journal::fiche_travail(db_, project_, record_entity, c.sheet); }), c.error) << c.what;
  }
  EXPECT_EQ(count("1"), 1);
  EXPECT_EQ(status_of(rejected), "rejected");
}

}  // namespace records_test
