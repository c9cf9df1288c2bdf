// The ITE sheet commands of a workstation bound to a central account, with a
// live central session against the central service double: every change
// queued, a deletion soft, and the removals of history refused, even once
// the local session is locked.
#include "tests/cloud/central_session_fixture.hpp"
#include "tests/ite/reference_zone.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace ite_sheets_central_test {

using nlohmann::json;

constexpr const char* project = "3d1c2b4a-5e6f-4071-8293-a4b5c6d7e8f9";
constexpr const char* history_kept =
    "Forbidden: L’historique synchronisé est conservé. Terminez ou archivez le chantier sans supprimer ses versions.";

class CentralIteSheets : public central_session::CentralSession {
 protected:
  CentralIteSheets() {
    const std::int64_t now = project_access::now();
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-5','active','{}','u','t','t')",
          project);
      store.connection.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'agent')", project, now - 10,
                               now + 3600);
    });
  }
};

TEST_F(CentralIteSheets, QueuesEveryChangeDeletesSoftlyAndKeepsTheHistory) {
  json inputs = ite_testing::reference_zone();
  inputs["projectId"] = project;
  json sheet;
  ASSERT_EQ(refusal("save_ite_sheet", {{"id", nullptr}, {"revision", nullptr}, {"inputs", inputs}, {"snapshot", true}},
                    &sheet),
            "");
  const std::string id = sheet["id"];
  ASSERT_EQ(refusal("set_ite_completed", {{"id", id}, {"revision", 1}, {"completed", true}}), "");
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='sheet'"), 2);

  const json version = {{"projectId", project}, {"id", id}, {"version", 1}};
  EXPECT_EQ(refusal("delete_ite_version", version), history_kept);
  EXPECT_EQ(refusal("reset_ite_project", {{"projectId", project}}), history_kept);
  // The local session ends (lock_session would lock the central access too, refused first by the gate).
  const auto session = state_->with_store("", [](shell::Store& store) { return std::exchange(store.session, {}); });
  EXPECT_EQ(refusal("delete_ite_version", version), history_kept) << "asked before the session";
  EXPECT_EQ(refusal("delete_ite_sheet", {{"projectId", project}, {"id", id}, {"revision", 2}}),
            "Session: Session verrouillée. Connectez-vous pour continuer.");
  state_->with_store("", [&](shell::Store& store) { store.session = session; });

  ASSERT_EQ(refusal("delete_ite_sheet", {{"projectId", project}, {"id", id}, {"revision", 2}}), "");
  EXPECT_EQ(count("SELECT count(*) FROM ite_sheets WHERE deleted_at IS NOT NULL AND revision=3"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM ite_versions"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='sheet' AND instr(request_json,'\"deleted\":true')>0"),
            1);
  EXPECT_EQ(refusal("get_ite_sheet", {{"id", id}}), "Validation: Fiche introuvable.");
  EXPECT_TRUE(doubles_.requests().empty()) << "nothing of this reaches the central service";
}

}  // namespace ite_sheets_central_test
