// project_knowledge_access through the registry: the expiry it answers in
// each mode and the refusal of a project this profile may not use.
#include "tests/projects/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace knowledge_access_test {

using nlohmann::json;

class KnowledgeAccess : public projects_testing::Workstation {
 protected:
  projects_testing::Reply access(const std::string& project) {
    return invoke("project_knowledge_access", {{"projectId", project}});
  }
  const std::string refused =
      "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
      "attente sont conservées.";
};

TEST_F(KnowledgeAccess, AloneTheExpiryIsNullEvenWithStoredAccessRows) {
  const std::string project = seed_project();
  // Rows left by an earlier binding mean nothing once the workstation works alone.
  allow_creation(true, now() - 10, now() + 500);
  EXPECT_EQ(access(project).value, json({{"expiresAt", nullptr}}));
  execute("INSERT INTO project_tombstones(project_id) VALUES('" + project + "')");
  EXPECT_EQ(access(project).refusal(), refused);
}

TEST_F(KnowledgeAccess, BoundTheGrantExpiryComesFirstThenTheGeneralState) {
  const std::string granted = seed_project("active", "P-1");
  const std::string denied = seed_project("active", "P-2");
  bind();
  allow_creation(true, now() - 10, now() + 900);
  grant(granted, true, "responsable", now() - 10, now() + 300);
  grant(denied, false, std::nullopt, now() - 10, now() + 300);
  EXPECT_EQ(access(granted).value, json({{"expiresAt", now() + 300}}));
  EXPECT_EQ(access(denied).refusal(), refused);

  // A grant whose window has closed no longer allows the project.
  grant(granted, true, "responsable", now() - 600, now() - 1);
  EXPECT_EQ(access(granted).refusal(), refused);
}

TEST_F(KnowledgeAccess, BoundWithoutGrantAPendingCreationAnswersTheGeneralExpiry) {
  const std::string project = seed_project();
  bind();
  allow_creation(true, now() - 10, now() + 900);
  // The project's creation waits in the outbox unacknowledged, so it is allowed without a grant.
  execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
          "VALUES('op-1','" + project + "','" + project +
          "','project','{\"schema\":1,\"baseRevision\":0}','pending','2024-01-01T00:00:00Z')");
  const projects_testing::Reply reply = access(project);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, json({{"expiresAt", now() + 900}}));
}

}  // namespace knowledge_access_test
