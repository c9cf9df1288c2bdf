// Received maintenance sheets: versions written with their author, a local
// sheet on the same key renamed first, deletions and purged sheets, and the
// local purge leaving what the journal still needs.
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "tests/projects/fixture.hpp"

#include <common/uuid.hpp>

namespace fiches_maintenance_received_test {

using nlohmann::json;
namespace fm = fiches_maintenance;

class ReceivedSheets : public projects_testing::Workstation {
 protected:
  ReceivedSheets() : project_(seed_project()) {}
  // The ids are parsed and dereferenced without a check, so sheet_id has to be a well-formed UUID;
  // a short id such as the l1 of the purge test cannot pass through here.
  sync_protocol::State state(const std::string& sheet_id) {
    sync_protocol::State received;
    received.entity_id = *common::Uuid::parse(sheet_id);
    received.project_id = *common::Uuid::parse(project_);
    received.author_id = *common::Uuid::parse(projects_testing::account);
    received.author_name = "Paul DURAND";
    received.accepted_at = "2026-03-01T10:00:00+00:00";
    return received;
  }
  // The trailing false marks a version to write; a deletion is passed as an empty sheet with true.
  fm::FicheMaintenance record(const std::string& repere, const std::string& type = "bsp") {
    return {{{"typeId", type}, {"posteId", "in-1"}, {"repere", repere}, {"createdBy", "x"}, {"createdAt", "2025-01-01"}}, false};
  }
  void materialize(const std::string& sheet_id, const fm::FicheMaintenance& received) {
    state_->with_store("", [&](shell::Store& store) {
      sqlite::Transaction transaction(store.connection);
      fm::materialize(store.connection, state(sheet_id), received);
      transaction.commit();
    });
  }
  // A local sheet row at revision 3.
  void local(const std::string& id, const std::string& repere) {
    // The repere stands both in its column and in the JSON payload, and a rename has to change the
    // two. The values are positional, so they follow the table's column order.
    execute("INSERT INTO maintenance_sheets VALUES('" + id + "','" + project_ + "','in-1','bsp','" + repere +
            "',3,'{\"typeId\":\"bsp\",\"posteId\":\"in-1\",\"repere\":\"" + repere +
            "\",\"createdBy\":\"x\",\"createdAt\":\"2025-01-01\",\"updatedBy\":\"me\"}','2025-01-01T00:00:00+00:00')");
  }
  std::string text(const std::string& sql) {
    std::string value;
    state_->with_store("", [&](shell::Store& store) { value = store.connection.query_optional_text(sql).value_or(""); });
    return value;
  }
  std::string project_;
};

const std::string received_id = "11111111-2222-4333-8444-555555555555";

TEST_F(ReceivedSheets, VersionsAreWrittenWithTheirAuthorAndRaiseTheRevision) {
  materialize(received_id, record("A1"));
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheets WHERE id='" + received_id + "' AND revision=1 AND "
                   "repere='A1' AND updated_at='2026-03-01T10:00:00+00:00'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheet_history WHERE revision=1 AND saved_by='" +
                   std::string(projects_testing::account) + "' AND saved_by_name='Paul DURAND'"),
            1);
  fm::FicheMaintenance moved = record("A2", "dbc");
  // The same version received twice counts twice: the revision goes from 1 to 2 to 3, and each
  // pass adds a history row. The repere column follows the payload to A2, while type_id keeps the
  // bsp of the first version although dbc was received.
  materialize(received_id, moved);
  materialize(received_id, moved);
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheets WHERE revision=3 AND repere='A2' AND type_id='bsp'"), 1)
      << "the key columns stay as they are";
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheet_history"), 3);
  // A received version is not queued again, which would send it back to where it came from, and it
  // leaves no audit event.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action LIKE 'maintenance%'"), 0);

  fm::FicheMaintenance invalid = record("A3");
  invalid.sheet["typeId"] = "inconnu";
  // An unknown type raises no error here: the call returns and the stored row keeps its revision.
  materialize(received_id, invalid);
  EXPECT_EQ(scalar("SELECT revision FROM maintenance_sheets"), 3) << "an invalid record is left aside";
}

TEST_F(ReceivedSheets, ALocalSheetOnTheSameKeyIsRenamed) {
  const std::string l1 = common::Uuid::v4().to_string();
  const std::string l2 = common::Uuid::v4().to_string();
  const std::string l3 = common::Uuid::v4().to_string();
  bind();
  grant(project_, true, "responsable", now() - 10, now() + 3600);
  // a1 collides with the received A1 because case is ignored. The candidates a1 (doublon) and a1
  // (doublon 2) are taken by the other two sheets, again whatever their case, so the first free
  // one is number 3.
  local(l1, "a1");
  local(l2, "A1 (doublon)");
  local(l3, "A1 (doublon 2)");
  materialize(received_id, record("A1"));
  EXPECT_EQ(text("SELECT repere FROM maintenance_sheets WHERE id='" + l1 + "'"), "a1 (doublon 3)");
  EXPECT_EQ(text("SELECT json_extract(payload,'$.repere')||'|'||json_extract(payload,'$.updatedBy') FROM "
                 "maintenance_sheets WHERE id='" + l1 + "'"),
            "a1 (doublon 3)|me");
  // The rename is a new version of the local sheet: 3 becomes 4, with its own history row and its
  // own queued operation, while updatedBy in the payload still reads me.
  EXPECT_EQ(scalar("SELECT revision FROM maintenance_sheets WHERE id='" + l1 + "'"), 4);
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheet_history WHERE sheet_id='" + l1 + "' AND revision=4 AND "
                   "saved_by='synchronisation' AND saved_by_name='Synchronisation (repère déjà pris par l’équipe)'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + l1 + "' AND kind='fiche_maintenance'"), 1);
  EXPECT_EQ(text("SELECT repere FROM maintenance_sheets WHERE id='" + received_id + "'"), "A1");
}

TEST(RenameCandidates, SuffixesAndTheBaseBound) {
  // Number 1 is left out of the suffix, and the base is trimmed, then cut to 66 characters, not
  // bytes, since é takes two bytes in UTF-8. With 999 the suffix is 14 long and 66 + 14 = 80 still
  // passes; with 1000 it is 15 long and 81 is refused.
  EXPECT_EQ(fm::rename_candidate("", 1), "(doublon)");
  EXPECT_EQ(fm::rename_candidate(" C3 ", 2), "C3 (doublon 2)");
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "é";
  std::string sixty_six;
  for (int i = 0; i < 66; ++i) sixty_six += "é";
  EXPECT_EQ(fm::rename_candidate(seventy, 1), sixty_six + " (doublon)");
  EXPECT_TRUE(fm::repere_ok(fm::rename_candidate(seventy, 999)));
  EXPECT_FALSE(fm::repere_ok(fm::rename_candidate(seventy, 1000))) << "kept locally, never queued";
}

TEST_F(ReceivedSheets, DeletionsPurgeAndPurgedSheetsStayAway) {
  // The sheet was never stored here, yet its deletion leaves a marker, and the version received
  // afterwards is then ignored.
  materialize(received_id, {{}, true});
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheet_purges WHERE id='" + received_id + "'"), 1);
  materialize(received_id, record("A1"));
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheets"), 0) << "a purged sheet never comes back";

  // The purge keeps an unsent operation and the settled one it depends on.
  local("l1", "L");
  // op-3 is still to be sent and names op-1 as its dependency, so both stay although op-1 is
  // settled; op-2 is settled, nothing pending names it, and it goes.
  execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES "
          "('op-1','l1','" + project_ + "','fiche_maintenance','{}','accepted','t'),"
          "('op-2','l1','" + project_ + "','fiche_maintenance','{}','rejected','t'),"
          "('op-3','l1','" + project_ + "','fiche_maintenance','{\"dependency\":\"op-1\"}','pending','t')");
  // The database itself refuses this delete while the sheet has no purge marker, so a purge has to
  // write the marker before it clears the outbox.
  EXPECT_THROW(execute("DELETE FROM sync_outbox WHERE operation_id='op-2'"), std::exception)
      << "Retained history before the marker";
  state_->with_store("", [&](shell::Store& store) { fm::purge_local(store.connection, project_, "l1"); });
  EXPECT_EQ(text("SELECT group_concat(operation_id) FROM (SELECT operation_id FROM sync_outbox ORDER BY 1)"),
            "op-1,op-3");
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheets"), 0);
}

}  // namespace fiches_maintenance_received_test
