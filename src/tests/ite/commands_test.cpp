// calculate_ite as the front end reaches it: through the registry, behind the
// update pause and the session check, answering the calculation's JSON form
// or its refusal.
#include "tests/ite/reference_zone.hpp"
#include "tests/projects/fixture.hpp"
#include "updates/backup.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace ite_commands_test {

using nlohmann::json;

class IteCommands : public projects_testing::Workstation {
 protected:
  projects_testing::Reply calculate(const ite::Inputs& inputs) { return invoke("calculate_ite", {{"inputs", inputs}}); }
};

TEST_F(IteCommands, AnyRoleCalculatesWithALiveSession) {
  sign_in(reader_);
  const projects_testing::Reply reply = calculate(ite_testing::reference_zone());
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["status"], "À VÉRIFIER");
  EXPECT_EQ(reply.value["table"], "Birail RE=10");
  EXPECT_EQ(reply.value["values"]["receptionConnections"], json({"L", "M", "Néant"}));

  // Problems of the inputs are inside the answer, never a refusal.
  const projects_testing::Reply empty = calculate({});
  ASSERT_FALSE(empty.failed) << empty.refusal();
  EXPECT_EQ(empty.value["issues"].size(), 11u);
}

TEST_F(IteCommands, RefusedWhilePausedLockedOrOversized) {
  {
    const auto pause = updates::backup::Pause::begin();
    EXPECT_EQ(calculate(ite_testing::reference_zone()).refusal(),
              "UpdatePaused: Mise à jour en préparation. Les écritures sont temporairement suspendues.");
  }
  ite::Inputs oversized;
  for (int i = 0; i < 91; ++i) oversized["note" + std::to_string(i)] = "x";
  EXPECT_EQ(calculate(oversized).refusal(), "Validation: Fiche trop volumineuse.");

  ASSERT_FALSE(invoke("lock_session", json::object()).failed);
  EXPECT_EQ(calculate(ite_testing::reference_zone()).refusal(),
            "Session: Session verrouillée. Connectez-vous pour continuer.");
}

}  // namespace ite_commands_test
