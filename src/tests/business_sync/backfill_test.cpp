// The back-fills of records never journalled: which records are candidates
// (journalled project, unknown entity, not held back), the re-attribution
// written back, what is skipped and stays a candidate, and that a record
// handed over in one round is no candidate in the next.
#include "tests/business_sync/fixture.hpp"

#include "decharges_batterie/decharges_batterie.hpp"
#include "sync/backfill.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace backfill_test {

using namespace business_sync_testing;
using nlohmann::json;
using sync_protocol::Operation;
namespace fvc = sync_protocol::fiche_vie_cable;

// Must equal the account that bind() records: the tests expect createdBy to be rewritten to this
// value, and a payload that already carries it to stay as stored.
const std::string account = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";  // the fixture's binding

// Rows are written straight into the business tables, past the journal, which is what makes them
// candidates. The project they default to is bound and journalled before each test, so a row is
// left out only for a reason the test itself sets up.
class BackFill : public Journal {
 protected:
  BackFill() {
    bind();
    journal_project(project_);
  }
  // The project becomes known through a base state and not through an outbox operation, so the
  // journal is still empty afterwards and journalled() and count() start from zero.
  void journal_project(const std::string& project) {
    add_base(journal::project_payload(db_, project), project, 1, project);
    grant(project);
  }
  std::string uuid() { return common::Uuid::v4().to_string(); }

  // The id is stored as repere as well, so sheets with distinct ids also differ there.
  void add_maintenance(const std::string& id, const std::string& payload, const std::string& updated_at,
                       std::optional<std::string> project = std::nullopt) {
    db_.execute(
        "INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
        "VALUES(?1,?2,'poste-1','batterie-scp',?1,1,?3,?4)",
        id, project.value_or(project_), payload, updated_at);
  }
  // The test date is the same in each row, so updated_at is the one date that can order the
  // hand-over.
  void add_battery(const std::string& id, const std::string& payload, const std::string& updated_at,
                   std::optional<std::string> project = std::nullopt) {
    db_.execute(
        "INSERT INTO battery_tests(id,project_id,test_date,revision,payload,updated_at) "
        "VALUES(?1,?2,'2024-06-10',1,?3,?4)",
        id, project.value_or(project_), payload, updated_at);
  }
  void add_work_sheet(const std::string& id, const std::string& payload, const std::string& updated_at) {
    db_.execute(
        "INSERT INTO fiches_travail(id,project_id,doc_type,sheet_date,revision,payload,updated_at) "
        "VALUES(?1,?2,'fiche','2024-05-02',1,?3,?4)",
        id, project_, payload, updated_at);
  }
  // The name and updated_at columns are taken from the sheet itself, so they agree with the
  // payload.
  void add_cable(const std::string& id, const fvc::FicheVieCable& sheet, const std::string& project) {
    db_.execute("INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,?5)", id,
                project, sheet.name, common::to_text(sheet), sheet.updated_at);
  }
  // The row must exist, since the optional is dereferenced unchecked. The table name is joined
  // into the SQL because a name cannot be bound as a parameter; pass literals only.
  std::string payload_of(const std::string& table, const std::string& id) {
    return *db_.query_optional_text("SELECT payload FROM " + table + " WHERE id=?1", id);
  }
  // The kind and entity of each operation from `from`.
  std::vector<std::string> journalled(std::size_t from = 0) {
    std::vector<std::string> out;
    const auto all = operations();
    // Passing the number of operations already journalled leaves just the new ones; a start past
    // the end gives an empty list.
    for (std::size_t i = from; i < all.size(); ++i)
      out.push_back(std::string(all[i].payload.kind()) + " " + all[i].entity_id.to_string());
    return out;
  }
  // Counts operations of every status, accepted and superseded ones included.
  std::int64_t count() { return scalar("SELECT count(*) FROM sync_outbox"); }
};

using Lines = std::vector<std::string>;

// Synchronised projects are walked in id order, which random ids make any order.
Lines sorted(Lines lines) {
  std::ranges::sort(lines);
  return lines;
}

// Built on Journal and not on BackFill, whose constructor would bind the workstation. The project
// has its base state and holds a battery test and maintenance settings, so there is something that
// could be handed over.
TEST_F(Journal, AnUnboundWorkstationBackFillsNothing) {
  add_base(journal::project_payload(db_, project_), project_, 1);
  db_.execute(
      "INSERT INTO battery_tests(id,project_id,test_date,revision,payload,updated_at) "
      "VALUES('3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c',?1,'2024-06-10',1,?2,'t')",
      project_, battery_document().dump());
  db_.execute("INSERT INTO maintenance_settings(project_id,payload,updated_at) VALUES(?1,?2,'t')", project_,
              common::to_text(maintenance_settings_of()));
  db_.execute("UPDATE cable_types SET updated_at='t'");
  EXPECT_EQ(business_sync::enqueue_unsent_maintenance(db_), 0u);
  EXPECT_EQ(business_sync::enqueue_unsent_battery_tests(db_), 0u);
  EXPECT_EQ(business_sync::enqueue_unsent_cables(db_), 0u);
  EXPECT_EQ(business_sync::enqueue_unsent_fiches_travail(db_), 0u);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

// Five rows, one per case: two to send, one held back, one in a project not yet journalled, and
// one whose entity the journal already knows.
TEST_F(BackFill, BatteryTestsOfJournalledProjectsOnceButHeldOnes) {
  const std::string first = uuid(), second = uuid(), held = uuid(), elsewhere = uuid(), retired = uuid();
  const std::string unjournalled = add_project();
  // Inserted before the older one on purpose: the expected order follows updated_at (06-11, then
  // 06-12), not insertion.
  add_battery(second, battery_document().dump(), "2024-06-12");
  add_battery(first, battery_document().dump(), "2024-06-11");
  add_battery(held, battery_document().dump(), "2024-06-13");
  add_battery(elsewhere, battery_document().dump(), "2024-06-10", unjournalled);
  add_battery(retired, battery_document().dump(), "2024-06-10");
  // A superseded operation is enough to make its entity known, so this test is never handed over.
  // It takes index 0 of the journal, which is why the checks below start at 1.
  const Operation old = append_raw(
      operation_of(sync_protocol::battery_test::BatteryTest{battery_document(), false}, *common::Uuid::parse(retired)),
      "superseded");
  // The hold is set by id without a database handle, so it is not a column of the row; it lasts
  // here until the call with false.
  decharges_batterie::hold_sync(held, true);

  EXPECT_EQ(business_sync::enqueue_unsent_battery_tests(db_), 2u);
  EXPECT_EQ(journalled(1), (Lines{"battery_test " + first, "battery_test " + second}));
  EXPECT_EQ(operations()[1].payload,
            sync_protocol::Payload(sync_protocol::battery_test::BatteryTest{battery_document(), false}));
  EXPECT_EQ(business_sync::enqueue_unsent_battery_tests(db_), 0u) << "known in the next round";

  // Saved again without localOnly (or after a restart): no longer held.
  decharges_batterie::hold_sync(held, false);
  EXPECT_EQ(business_sync::enqueue_unsent_battery_tests(db_), 1u);
  // Index 3 follows the superseded operation and the two of the first round.
  EXPECT_EQ(journalled(3), (Lines{"battery_test " + held}));
  // A project journalled through an operation of kind project counts too.
  append_raw(operation_of(journal::project_payload(db_, unjournalled), *common::Uuid::parse(unjournalled)));
  EXPECT_EQ(business_sync::enqueue_unsent_battery_tests(db_), 1u);
  // Index 4 is the project operation just appended, so the battery test it released stands at 5.
  EXPECT_EQ(journalled(5), (Lines{"battery_test " + elsewhere}));
  // The rounds append new operations and leave the old one's status alone.
  EXPECT_EQ(status_of(old), "superseded");
}

// Two ways to fail for each kind: text that does not parse, and JSON that parses but is refused as
// a document. Neither may stop the sound row, which has the latest date and is therefore met after
// them.
TEST_F(BackFill, ADamagedBatteryTestOrWorkSheetIsSkippedAndTheOthersTravel) {
  json eleven = battery_document();
  for (int i = 0; i < 11; ++i) eleven["enregistrements"].push_back(json::object());
  const std::string damaged = uuid(), refused = uuid(), sound = uuid();
  add_battery(damaged, "{\"date\":", "2024-06-10");
  add_battery(refused, eleven.dump(), "2024-06-11");
  add_battery(sound, battery_document().dump(), "2024-06-12");
  const std::string unreadable = uuid(), older = uuid(), work = uuid();
  add_work_sheet(unreadable, "pas du JSON", "2024-05-01");
  add_work_sheet(older, R"({"docType":"fiche"})", "2024-05-02");
  add_work_sheet(work, work_sheet_document().dump(), "2024-05-03");
  // Each round runs in a transaction that is never committed, so its operations vanish at the end
  // of the loop body. The second round must then find the same candidates and give the same
  // result, which also shows that a skipped row leaves no mark outside the database.
  for (int round = 0; round < 2; ++round) {
    sqlite::Transaction transaction(db_);
    EXPECT_EQ(business_sync::enqueue_unsent_battery_tests(db_), 1u);
    EXPECT_EQ(business_sync::enqueue_unsent_fiches_travail(db_), 1u);
    EXPECT_EQ(journalled(), (Lines{"battery_test " + sound, "fiche_travail " + work}));
    // Abandoned: the skipped ones are still candidates, and so are the others.
  }
}

TEST_F(BackFill, AWorkSheetTravelsAfterItsScan) {
  // One byte more than a chunk of 262,144, so the file is cut in two.
  const auto bytes = file_bytes(262'145);
  const std::string source = add_source(bytes, "scan.pdf", "pdf");
  const std::string sheet = uuid();
  add_work_sheet(sheet, work_sheet_document(source, sha256_of(bytes)).dump(), "2024-05-02");
  // The result counts sheets, not operations: 1 here, although two chunks and the sheet are
  // appended.
  EXPECT_EQ(business_sync::enqueue_unsent_fiches_travail(db_), 1u);
  const auto all = operations();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].payload.kind(), "geo_source");
  // The sheet depends on the last chunk, so it cannot overtake the file it cites.
  EXPECT_EQ(all[2].dependency, all[1].operation_id);
  EXPECT_EQ(all[2].entity_id.to_string(), sheet);
  EXPECT_EQ(business_sync::enqueue_unsent_fiches_travail(db_), 0u);
}

// Covers a foreign author, no author, the account itself, a sheet refused for its content and a
// text that is not JSON. Re-attribution and validity are separate: the refused sheet gets the new
// author and is still not journalled.
TEST_F(BackFill, MaintenanceSheetsAreReattributedToTheBoundAccount) {
  const std::string other = uuid(), missing = uuid(), own = uuid(), invalid = uuid(), unreadable = uuid();
  add_maintenance(other, maintenance_document("u-local").dump(), "2024-03-01");
  json without = maintenance_document();
  without.erase("createdBy");
  add_maintenance(missing, without.dump(), "2024-03-02");
  // The space after the brace would be lost if the payload were parsed and dumped again, so
  // comparing the text later reveals any write-back. substr(1) drops the document's own opening
  // brace.
  const std::string own_text = "{ \"typeId\":\"batterie-scp\", " + maintenance_document(account).dump().substr(1);
  add_maintenance(own, own_text, "2024-03-03");
  json refused = maintenance_document("u-local");
  // A number where text is expected: the sheet parses, so createdBy can be replaced, but it is not
  // a valid sheet to send.
  refused["typeId"] = 5;
  add_maintenance(invalid, refused.dump(), "2024-03-04");
  add_maintenance(unreadable, "pas du JSON", "2024-03-05");

  // Three of five: the refused sheet is rewritten but not counted.
  EXPECT_EQ(business_sync::enqueue_unsent_maintenance(db_), 3u);
  EXPECT_EQ(journalled(), (Lines{"fiche_maintenance " + other, "fiche_maintenance " + missing,
                                  "fiche_maintenance " + own}));
  for (const std::string& id : {other, missing, invalid})
    EXPECT_EQ(json::parse(payload_of("maintenance_sheets", id))["createdBy"], account) << id;
  EXPECT_EQ(payload_of("maintenance_sheets", own), own_text) << "already the account's: not written back";
  const auto all = operations();
  const auto* sent = all[0].payload.get_if<sync_protocol::fiche_maintenance::FicheMaintenance>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->created_by(), account);
  // The operation carries the sheet as stored after re-attribution, so the journal and the table
  // agree on the author.
  EXPECT_EQ(sent->sheet, json::parse(payload_of("maintenance_sheets", other)));
  // The invalid sheet and the unreadable one stay candidates in every later round.
  EXPECT_EQ(business_sync::enqueue_unsent_maintenance(db_), 0u);
  EXPECT_EQ(count(), 3);
}

// The first round over four times the sheets reads about four times the
// rows: each hand-over searches the journal by entity and never reads the
// operations the round has already appended.
TEST_F(BackFill, TheFirstRoundGrowsWithTheSheetsAlone) {
  // Returns the steps of one first round over the given number of sheets. The transaction is
  // abandoned on return, so the next measurement starts again from an empty journal and table.
  const auto first_round_steps = [&](int sheets) {
    sqlite::Transaction transaction(db_);
    // The sheets already name the account, so no write-back adds to the steps. Starting at 1000
    // keeps the suffix four digits wide (1000 to 1159 for 160 sheets), so text order is numeric
    // order.
    for (int i = 0; i < sheets; ++i)
      add_maintenance(uuid(), maintenance_document(account).dump(), "2024-03-01T08:00:" + std::to_string(1000 + i));
    std::size_t handed = 0;
    // Only the back-fill is measured; the inserts above stay outside the count.
    const std::int64_t steps = vm_steps(db_, [&] { handed = business_sync::enqueue_unsent_maintenance(db_); });
    EXPECT_EQ(handed, static_cast<std::size_t>(sheets));
    return steps;  // rolled back with the sheets
  };
  const std::int64_t quarter = first_round_steps(40);
  const std::int64_t whole = first_round_steps(160);
  // Four times the sheets may cost 4.4 times the steps: 10,000 for 40 sheets would allow 44,000
  // for 160. Reading the round's own operations for each sheet would add a part that grows about
  // sixteenfold.
  EXPECT_LE(whole, quarter * 44 / 10) << quarter << " steps for 40 sheets, " << whole << " for 160";
}

// One project in each state: valid settings, settings refused for their logo hash, JSON that is an
// array and not an object, and valid settings in a project not journalled. Only the first is sent.
TEST_F(BackFill, MaintenanceSettingsOfJournalledProjectsOnce) {
  const std::string second = add_project(), third = add_project(), unjournalled = add_project();
  journal_project(second);
  journal_project(third);
  const auto store = [&](const std::string& project, const std::string& payload) {
    db_.execute("INSERT INTO maintenance_settings(project_id,payload,updated_at) VALUES(?1,?2,'t')", project, payload);
  };
  auto refused = maintenance_settings_of();
  refused.logo_hash = "nope";
  store(project_, common::to_text(maintenance_settings_of()));
  store(second, common::to_text(refused));
  store(third, "[\"pas des réglages\"]");
  store(unjournalled, common::to_text(maintenance_settings_of()));
  EXPECT_EQ(business_sync::enqueue_unsent_maintenance(db_), 1u);
  // The entity is derived from the project id, so the expected line can be computed without
  // reading it back from the journal.
  const std::string entity = journal::maintenance_settings_entity(*common::Uuid::parse(project_)).to_string();
  EXPECT_EQ(journalled(), (Lines{"maintenance_settings " + entity}));
  EXPECT_EQ(business_sync::enqueue_unsent_maintenance(db_), 0u);
}

// Adds a second live project and an archived one. The archived project is journalled like the
// others, so whatever is left out there is left out because of its state and not for want of a
// base.
class CableBackFill : public BackFill {
 protected:
  CableBackFill() {
    second_ = add_project();
    journal_project(second_);
    archived_ = add_project("archived");
    journal_project(archived_);
  }
  std::string second_, archived_;
};

TEST_F(CableBackFill, LifeSheetsReattributedAndOnlyLiveValidOnesJournalled) {
  const std::string other = uuid(), deleted = uuid(), invalid = uuid(), own = uuid(), archived = uuid();
  add_cable(other, cable_sheet("C1", "u-local"), project_);
  // A deleted sheet is re-attributed like a live one but gets no operation.
  add_cable(deleted, cable_sheet("C2", "u-local").tombstone(), project_);
  auto refused = cable_sheet("C3", "u-local");
  refused.state = "usé";
  add_cable(invalid, refused, project_);
  // This id is not a UUID and so cannot name an entity of the journal; the sheet is absent from
  // the two handed over.
  add_cable("cable-4", cable_sheet("C4", account), project_);
  add_cable(own, cable_sheet("C5", account), second_);
  add_cable(archived, cable_sheet("C6", "u-local"), archived_);
  // Read before the round, to show afterwards that a sheet already the account's is not rewritten.
  const std::string own_text = payload_of("cable_lives", own);

  EXPECT_EQ(business_sync::enqueue_unsent_cables(db_), 2u);
  EXPECT_EQ(sorted(journalled()), sorted({"fiche_vie_cable " + other, "fiche_vie_cable " + own}));
  for (const std::string& id : {other, deleted, invalid})
    EXPECT_EQ(common::from_text<fvc::FicheVieCable>(payload_of("cable_lives", id)).created_by, account) << id;
  EXPECT_EQ(payload_of("cable_lives", own), own_text);
  EXPECT_EQ(common::from_text<fvc::FicheVieCable>(payload_of("cable_lives", archived)).created_by, "u-local")
      << "not a synchronised project";
  EXPECT_EQ(business_sync::enqueue_unsent_cables(db_), 0u);
}

// The role decides by project: an agent's settings stay unsent, a responsable's go, and so do
// those of the project with the fixture's default grant. The last round shows that the agent's
// project is passed over again, not merely delayed.
TEST_F(CableBackFill, SettingsButWhereTheAccountIsAnAgent) {
  const std::string third = add_project();
  journal_project(third);
  grant(second_, "agent");
  grant(third, "responsable");
  for (const std::string& project : {project_, second_, third})
    db_.execute("INSERT INTO cable_settings(project_id,payload,updated_at) VALUES(?1,?2,'t')", project,
                common::to_text(cable_settings_of()));
  EXPECT_EQ(business_sync::enqueue_unsent_cables(db_), 2u);
  Lines expected;
  for (const std::string& project : {project_, third})
    expected.push_back("cable_settings " +
                       journal::cable_settings_entity(*common::Uuid::parse(project)).to_string());
  EXPECT_EQ(sorted(journalled()), sorted(expected));
  EXPECT_EQ(business_sync::enqueue_unsent_cables(db_), 0u);
}

// Two rows are added to the built-in types. Only the first is sent, once for each live project:
// the id with a leading space is refused, and the archived project gets nothing, hence 2.
TEST_F(CableBackFill, TypesSavedHereOnceInEachSynchronisedProjectBuiltInOnesNever) {
  db_.execute(
      "INSERT INTO cable_types(id,name,kind,count,section_mm2,symbol,updated_at) "
      "VALUES('maison-7p','Maison 7P','paire',7,NULL,'S','2024-05-01T00:00:00Z'),"
      "(' padded','Padded','paire',7,1,'','2024-05-01T00:00:00Z')");
  EXPECT_EQ(business_sync::enqueue_unsent_cables(db_), 2u);
  Lines expected;
  // The entity combines the project and the type id, so one type saved here becomes a different
  // entity in each project.
  for (const std::string& project : {project_, second_})
    expected.push_back("cable_type " + fvc::type_entity(*common::Uuid::parse(project), "maison-7p").to_string());
  EXPECT_EQ(sorted(journalled()), sorted(expected));
  const auto all = operations();
  // Either project's copy will do, since both describe the same type; the last is simply at hand.
  const auto* type = all.back().payload.get_if<fvc::CableType>();
  ASSERT_NE(type, nullptr);
  // A NULL section must stay absent and not turn into 0.
  EXPECT_EQ(type->section_mm2, std::nullopt);
  EXPECT_EQ(type->symbol, "S");
  EXPECT_EQ(business_sync::enqueue_unsent_cables(db_), 0u);
}

}  // namespace backfill_test
