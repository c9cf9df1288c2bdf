// ITE sheets journalled from their stored rows (inputs, result, completion,
// the newest frozen version when asked, the deletion), and notebook acts
// chained behind the project's unsent notebook traffic; what an unbound
// workstation and every fault leave behind.
#include "tests/business_sync/fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

namespace ite_acts_test {

using namespace business_sync_testing;
using nlohmann::json;
using sync_protocol::Operation;
namespace cc = sync_protocol::cahier_collaboration;

const std::string sheet_id = "8c1f2e3d-4b5a-4c69-8d7e-1f2a3b4c5d6e";

// Seeds one complete sheet but leaves the database unbound; a test calls bind() when the change
// should reach the outbox.
class IteSheet : public Journal {
 protected:
  IteSheet() {
    db_.execute(
        "INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
        "project_id) VALUES(?1,'CdV 12','{\"longueur\":\"850\"}','{\"ok\":true,\"r\":[1.5]}','admin','admin',"
        "'2024-01-01T00:00:00Z','2024-01-01T00:00:00Z',?2)",
        sheet_id, project_);
  }
  // The day is built from number, so version 2 is created on 2024-02-02; number has to be a single
  // digit from 1 for the date to stay well formed.
  void add_version(int number, const std::string& id) {
    db_.execute(
        "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
        "VALUES(?1,?2,?3,'{}','null','admin',?4)",
        id, sheet_id, number, "2024-02-0" + std::to_string(number) + "T10:00:00Z");
  }
  // Reads the newest outbox row into last_ and returns a reference into it. The next call
  // overwrites last_, so a test must copy what it wants to compare across calls.
  const sync_protocol::Sheet& journalled() {
    last_ = operations().back();
    const auto* sheet = last_.payload.get_if<sync_protocol::Sheet>();
    EXPECT_NE(sheet, nullptr);
    return *sheet;
  }
  Operation last_;
};

// The last two arguments ask for the newest version and mark a deletion. Both calls name something
// absent: a version of a sheet that has none, then a sheet with no row. A bound workstation
// answers a missing version or row with a storage error, so the silence here shows that the
// binding is checked first.
TEST_F(IteSheet, AnUnboundWorkstationReadsAndJournalsNothing) {
  journal::enqueue_sheet_change(db_, sheet_id, true, false);  // no version: not read either
  journal::enqueue_sheet_change(db_, "no such sheet", false, true);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(IteSheet, TheStoredSheetWithItsNewestVersionOnlyWhenAsked) {
  bind();
  // Version 2 is inserted before version 1, so picking the row inserted last would give the wrong
  // one.
  add_version(2, "2a9d3c4b-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
  add_version(1, "1a9d3c4b-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
  journal::enqueue_sheet_change(db_, sheet_id, true, false);
  {
    // The block ends the use of this reference before the next journalled() call replaces what it
    // refers to.
    const sync_protocol::Sheet& sheet = journalled();
    EXPECT_FALSE(sheet.deleted);
    EXPECT_EQ(sheet.title, "CdV 12");
    EXPECT_EQ(sheet.inputs, (sync_protocol::TextMap{{"longueur", "850"}}));
    EXPECT_EQ(sheet.result, json::parse(R"({"ok":true,"r":[1.5]})"));
    EXPECT_EQ(sheet.completed_at, std::nullopt);
    ASSERT_TRUE(sheet.version);
    EXPECT_EQ(sheet.version->id.to_string(), "2a9d3c4b-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
    EXPECT_EQ(sheet.version->created_at, "2024-02-02T10:00:00Z");
    EXPECT_EQ(last_.entity_id.to_string(), sheet_id);
    EXPECT_EQ(last_.project_id.to_string(), project_);
  }
  // Completing freezes a version and journals it with the time.
  add_version(3, "3a9d3c4b-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
  db_.execute("UPDATE ite_sheets SET completed_at='2024-02-03T10:00:00Z'");
  // Copied now, because journalled() below replaces last_ and the dependency check needs this
  // operation's id.
  const Operation saved = last_;
  journal::enqueue_sheet_change(db_, sheet_id, true, false);
  EXPECT_EQ(journalled().completed_at, "2024-02-03T10:00:00Z");
  EXPECT_EQ(journalled().version->id.to_string(), "3a9d3c4b-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
  EXPECT_EQ(last_.dependency, saved.operation_id) << "after the sheet's own unsettled operation";
  // Reopening: no completion, no version, though the sheet has versions.
  db_.execute("UPDATE ite_sheets SET completed_at=NULL");
  journal::enqueue_sheet_change(db_, sheet_id, false, false);
  EXPECT_EQ(journalled().completed_at, std::nullopt);
  EXPECT_EQ(journalled().version, std::nullopt);
  // A deletion carries the last title, inputs and result.
  journal::enqueue_sheet_change(db_, sheet_id, false, true);
  EXPECT_TRUE(journalled().deleted);
  EXPECT_EQ(journalled().title, "CdV 12");
  EXPECT_EQ(journalled().inputs.size(), 1u);
  // Four changes leave four pending rows: a later change does not replace or supersede an earlier
  // one.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='sheet' AND status='pending'"), 4);
}

TEST_F(IteSheet, AFirstChangeFollowsTheProjectsUnsentProject) {
  bind();
  // The sheet has no operation of its own yet, so its first change falls back on the project's
  // pending one.
  const Operation project = append_raw(operation_of(journal::project_payload(db_, project_), *common::Uuid::parse(project_)));
  journal::enqueue_sheet_change(db_, sheet_id, false, false);
  EXPECT_EQ(operations().back().dependency, project.operation_id);
}

TEST_F(IteSheet, EveryFaultLeavesNothingInTheTransaction) {
  bind();
  struct Case {
    const char* what;
    const char* change;
    std::string sheet;
    bool with_version;
    domain::AppError error;
  };
  // A missing sheet, project or version is a storage error; a stored value that cannot be read or
  // that the payload check refuses is invalid. The first id differs from sheet_id only in its
  // first digit, so it is a readable UUID with no row.
  const Case cases[] = {
      {"no row", "", "9c1f2e3d-4b5a-4c69-8d7e-1f2a3b4c5d6e", false, storage_error()},
      {"no project", "UPDATE ite_sheets SET project_id=NULL", sheet_id, false, storage_error()},
      {"a version asked where there is none", "", sheet_id, true, storage_error()},
      {"a version id that is no UUID",
       "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
       "SELECT 'v1',id,1,'{}','null','admin','2024-02-01T10:00:00Z' FROM ite_sheets",
       sheet_id, true, invalid_error()},
      {"inputs that are no object", "UPDATE ite_sheets SET input_json='[]'", sheet_id, false, invalid_error()},
      {"an input that is no text", "UPDATE ite_sheets SET input_json='{\"a\":1}'", sheet_id, false, invalid_error()},
      {"a result that is no JSON", "UPDATE ite_sheets SET result_json='{'", sheet_id, false, invalid_error()},
      {"a title the payload check refuses", "UPDATE ite_sheets SET title=' '", sheet_id, false, invalid_error()},
  };
  for (const Case& c : cases) {
    // The transaction opens before the case's SQL, so leaving the loop body undoes that change too
    // and the next case starts from the intact sheet.
    sqlite::Transaction transaction(db_);
    if (*c.change != '\0') db_.execute(c.change);
    EXPECT_EQ(error_of([&] { journal::enqueue_sheet_change(db_, c.sheet, c.with_version, false); }), c.error)
        << c.what;
    // The caller abandons its transaction: the sheet is unchanged too.
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
  // Matches only if both the title and the project are as seeded, which covers the two cases that
  // overwrite them.
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_sheets WHERE title='CdV 12' AND project_id IS NOT NULL"), 1);
}

class NotebookActs : public Journal {
 protected:
  // Equal n gives an equal act, so a test can build one again for comparison. Only the last byte
  // of the event id varies: act(1) has the id 5d1e2f30-4152-4663-8475-8697a8b9ca01.
  cc::Received act(std::uint8_t n) {
    cc::Received out;
    common::Uuid::Bytes bytes{0x5d, 0x1e, 0x2f, 0x30, 0x41, 0x52, 0x46, 0x63, 0x84, 0x75, 0x86, 0x97, 0xa8, 0xb9, 0xca, n};
    out.event.id = common::Uuid(bytes);
    out.event.cahier_id = *common::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728cafe");
    out.event.actor = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    out.event.actor_name = "Jean DUPONT";
    out.event.at = "2025-03-04T09:00:00Z";
    out.event.action.content = cc::Withdraw{*common::Uuid::parse("16fd2706-8baf-433b-82eb-8c7fada847da"), "Doublon"};
    return out;
  }
  Operation raw(sync_protocol::Payload payload, const std::string& status) {
    return append_raw(operation_of(std::move(payload)), status);
  }
};

TEST_F(NotebookActs, AnUnboundWorkstationRunsOnlyTheDependencyQuery) {
  journal::cahier_vt_act(db_, project_, act(1));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
  // The query does run: an unsent notebook operation whose id does not read fails it.
  db_.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
      "VALUES('op-1','e',?1,'cahier_vt','{}','pending','2026-01-01T00:00:00Z')",
      project_);
  // The error comes although the workstation is unbound, unlike the sheet changes above, which end
  // before they read a row.
  EXPECT_EQ(error_of([&] { journal::cahier_vt_act(db_, project_, act(1)); }), invalid_error());
}

TEST_F(NotebookActs, TheActsOfOneEditChainOneAfterAnother) {
  bind();
  journal::cahier_vt_act(db_, project_, act(1));
  EXPECT_EQ(operations().back().dependency, std::nullopt) << "nothing unsent in the project";
  const auto first = operations().back();
  EXPECT_EQ(first.entity_id, act(1).event.id);
  EXPECT_EQ(first.payload, sync_protocol::Payload(act(1)));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt_act' AND entity_id=lower(entity_id)"), 1);

  // Settling the first act takes it out of the chain; the next act must then follow the blocked
  // notebook, which counts as unsent although it is not pending.
  set_status(first, "accepted");
  const Operation notebook = raw(sync_protocol::cahier_vt::CahierVt{}, "blocked");
  raw(sync_protocol::Sheet{}, "pending");  // other kinds do not count
  for (std::uint8_t n : {2, 3, 4}) journal::cahier_vt_act(db_, project_, act(n));
  const auto all = operations();
  // One act, the notebook, the sheet and three acts make six rows. The act at index 3 passes over
  // the newer sheet at index 2 and follows the notebook at index 1.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[3].dependency, notebook.operation_id);
  EXPECT_EQ(all[4].dependency, all[3].operation_id);
  EXPECT_EQ(all[5].dependency, all[4].operation_id);
}

TEST_F(NotebookActs, AnActTheCheckRefusesOrAFaultWritesNothing) {
  bind();
  cc::Received bad = act(1);
  bad.event.actor = "not an account";
  EXPECT_EQ(error_of([&] { journal::cahier_vt_act(db_, project_, bad); }), invalid_error());
  EXPECT_EQ(error_of([&] { journal::cahier_vt_act(db_, "project-1", act(1)); }), invalid_error());
  // Without this table a well-formed act fails with a storage error. The drop comes last because
  // it would affect the other calls. No transaction surrounds them, so the count of 0 shows that
  // none left a row behind.
  db_.execute("DROP TABLE sync_bases");
  EXPECT_EQ(error_of([&] { journal::cahier_vt_act(db_, project_, act(1)); }), storage_error());
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

}  // namespace ite_acts_test
